#include "shell/commandline.h"

#include "platform/appinfo.h"

#include <QDir>

#include <cstdio>

namespace {
QString usage()
{
    return QStringLiteral("Usage: %1 [FILE]\n"
                          "Edit the plain-text FILE, or a new document when no FILE is given.\n"
                          "\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n")
        .arg(AppInfo::ExecutableName);
}

QString refusal(const QString &reason)
{
    return QStringLiteral("%1: %2 (try '%1 --help')\n").arg(AppInfo::ExecutableName, reason);
}
} // namespace

CommandLine CommandLine::parse(const QStringList &arguments, const QString &workingDirectory)
{
    CommandLine line;
    QStringList files;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        // "-" alone is a name, as in most tools; "--" makes every later word a name.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            files << argument;
        } else if (argument == QLatin1String("--")) {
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
    if (files.size() == 1 && files.constFirst().isEmpty()) {
        line.m_action = Action::Refuse;
        line.m_message = refusal(QStringLiteral("the file name is empty"));
        return line;
    }
    if (!files.isEmpty())
        line.m_fileName = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(files.first()));
    return line;
}

CommandLine CommandLine::parse(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments, QDir::currentPath());
}

int CommandLine::answer() const
{
    std::FILE *stream = m_action == Action::Refuse ? stderr : stdout;
    std::fputs(m_message.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return exitStatus();
}
