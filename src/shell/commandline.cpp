// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/commandline.h"

#include "documents/localfilename.h"
#include "platform/appinfo.h"

#include <QDir>

#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {
// The text ends in its own line break because answer() writes it with fputs, which adds none.
QString usage()
{
    return QStringLiteral("Usage: %1 [FILE]\n"
                          "Edit the plain-text FILE, or a new document when no FILE is given.\n"
                          "\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n")
        .arg(AppInfo::ExecutableName);
}

// Both values go into one arg() call, so a "%1" or "%2" inside the reason, which may quote a word
// the user typed, is not itself replaced.
QString refusal(const QString &reason)
{
    return QStringLiteral("%1: %2 (try '%1 --help')\n").arg(AppInfo::ExecutableName, reason);
}
} // namespace

// The first option met decides and ends the reading, while files are only counted after the loop:
// "a b --help" gives the help, and "--bogus --help" is refused.
CommandLine CommandLine::parse(const QStringList &arguments, const QString &workingDirectory)
{
    CommandLine line;
    QStringList files;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        // "-" alone is a name, as in most tools; "--" makes every later word a name.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            // An empty word lands here too, as it does not start with "-"; it is refused below.
            files << argument;
        } else if (argument == QLatin1String("--")) {
            // Only the first "--" is dropped: in "-- --", the second is a file name.
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.m_action = Action::Help;
            line.m_message = usage();
            return line;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            line.m_action = Action::Version;
            line.m_message =
                AppInfo::ExecutableName + QLatin1Char(' ') + AppInfo::Version + QLatin1Char('\n');
            return line;
        } else {
            line.m_action = Action::Refuse;
            line.m_message = refusal(QStringLiteral("unknown option '%1'").arg(argument));
            return line;
        }
    }
    if (files.size() > 1) {
        line.m_action = Action::Refuse;
        line.m_message = refusal(QStringLiteral("only one file can be opened at a time"));
        return line;
    }
    // Resolved like other names, an empty one would give the working directory itself.
    if (files.size() == 1 && files.constFirst().isEmpty()) {
        line.m_action = Action::Refuse;
        line.m_message = refusal(QStringLiteral("the file name is empty"));
        return line;
    }
    // The path is tidied as text, without looking at the disk: "../b.txt" from "/home/u/a" becomes
    // "/home/u/b.txt". Without a file the name stays empty and the action stays Run.
    if (!files.isEmpty())
        line.m_fileName = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(files.first()));
    return line;
}

CommandLine CommandLine::parse(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << LocalFileName::decode(
            QByteArrayView(argv[i], qsizetype(std::strlen(argv[i]))));
    // QDir::currentPath() would turn a folder name that is not UTF-8 into another name.
    char cwd[PATH_MAX];
    // getcwd fails when the folder was removed or its path does not fit the buffer; only then is
    // Qt asked.
    const QString workingDirectory =
        ::getcwd(cwd, sizeof cwd)
            ? LocalFileName::decode(QByteArrayView(cwd, qsizetype(std::strlen(cwd))))
            : QDir::currentPath();
    return parse(arguments, workingDirectory);
}

CommandLine::ToolkitArguments CommandLine::toolkitArguments(int argc, char *argv[])
{
    ToolkitArguments toolkit;
    toolkit.argc = argc > 0 ? 1 : 0;
    if (argc > 0)
        toolkit.argv.push_back(argv[0]);
    // The null pointer is not counted: with a program name, argc is 1 and the vector holds two
    // entries.
    toolkit.argv.push_back(nullptr);
    return toolkit;
}

int CommandLine::answer() const
{
    std::FILE *stream = m_action == Action::Refuse ? stderr : stdout;
    // As given: a word that is not UTF-8 is written back in its own bytes.
    std::fputs(LocalFileName::encode(m_message).constData(), stream);
    // Flushed here, so the text is out before the caller gets the status, however the process then
    // ends.
    std::fflush(stream);
    return exitStatus();
}
