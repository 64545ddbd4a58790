// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// What the program is asked to do by its command line: open one file, answer --help or
// --version, or refuse what it does not understand. Read before the application object exists,
// so the answers need no display.
class CommandLine {
public:
    enum class Action { Run, Help, Version, Refuse };

    // arguments without the program's name; relative file names are taken as relative to
    // workingDirectory.
    static CommandLine parse(const QStringList &arguments, const QString &workingDirectory);
    // The program's own arguments, relative to the current directory. A file name is kept as
    // the bytes it was given in, UTF-8 or not (LocalFileName).
    static CommandLine parse(int argc, char *argv[]);

    // What the toolkit is given of the command line: the program's name alone. Every word of
    // it is this program's (a file name after "--" too), and none may reach Qt as one of its
    // own options (-reverse, -platform, ...). argv ends with a null pointer, and both must
    // live as long as the application object.
    struct ToolkitArguments {
        int argc = 0;
        std::vector<char *> argv;
    };
    static ToolkitArguments toolkitArguments(int argc, char *argv[]);

    Action action() const { return m_action; }
    // The absolute name of the file to open; empty when none was given.
    const QString &fileName() const { return m_fileName; }
    // What goes to standard output (help, version) or standard error (refusal), with a final
    // line break; empty for Run.
    const QString &message() const { return m_message; }
    // The exit status for an answer that ends the program.
    int exitStatus() const { return m_action == Action::Refuse ? 2 : 0; }
    // Writes the message where it belongs and gives the exit status.
    int answer() const;

private:
    Action m_action = Action::Run;
    QString m_fileName;
    QString m_message;
};
