// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/localfilename.h"
#include "shell/commandline.h"

#include <QtTest>

#include <climits>

#include <unistd.h>

// Checks what the command line makes of its arguments: an action with its file name, message and
// exit status, and the shortened argument list left for the toolkit. Parsing is entered in two
// ways: with a string list and a given folder, so that expected paths do not depend on where the
// test runs, and with argc and argv, so that raw bytes can be tried. Each test function runs once
// for each row of its _data function, whose column names and types must match what the test
// fetches. No application object is created.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void keepsTheBytesOfAFileName_data();
    void keepsTheBytesOfAFileName();
    void toolkitSeesNoArgument_data();
    void toolkitSeesNoArgument();
};

// Arguments are given without the program name, and relative names are resolved against the
// "/start" that parse() passes in.
void TestCommandLine::parse_data()
{
    using A = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("status");

    const QString usage = QStringLiteral("Usage: tarvik-text-editor [FILE]\n");
    const QString version = QStringLiteral("tarvik-text-editor 1.1.0\n");
    QTest::newRow("nothing") << QStringList() << A::Run << ""
                             << "" << 0;
    QTest::newRow("relative name") << QStringList{"notes.txt"} << A::Run << "/start/notes.txt"
                                   << "" << 0;
    // The result is a cleaned path: "/start/../other/a.txt" becomes "/other/a.txt".
    QTest::newRow("relative name upwards")
        << QStringList{"../other/a.txt"} << A::Run << "/other/a.txt"
        << "" << 0;
    QTest::newRow("absolute name") << QStringList{"/tmp/x y.txt"} << A::Run << "/tmp/x y.txt"
                                   << "" << 0;
    // After "--" even a known option is a file name, so this opens a file instead of printing the
    // help.
    QTest::newRow("name after --") << QStringList{"--", "--help"} << A::Run << "/start/--help"
                                   << "" << 0;
    QTest::newRow("toolkit option after --")
        << QStringList{"--", "-reverse"} << A::Run << "/start/-reverse"
        << "" << 0;
    QTest::newRow("--help") << QStringList{"--help"} << A::Help << "" << usage << 0;
    // Help wins over a file named before it, and the file name comes back empty.
    QTest::newRow("-h with a file") << QStringList{"a.txt", "-h"} << A::Help << "" << usage << 0;
    QTest::newRow("--version") << QStringList{"--version"} << A::Version << "" << version << 0;
    QTest::newRow("-v") << QStringList{"-v"} << A::Version << "" << version << 0;
    QTest::newRow("unknown long option")
        << QStringList{"--frobnicate"} << A::Refuse << ""
        << "tarvik-text-editor: unknown option '--frobnicate' (try 'tarvik-text-editor --help')\n"
        << 2;
    QTest::newRow("toolkit option")
        << QStringList{"-platform", "offscreen"} << A::Refuse << ""
        << "tarvik-text-editor: unknown option '-platform' (try 'tarvik-text-editor --help')\n"
        << 2;
    QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << A::Refuse << ""
                               << "tarvik-text-editor: only one file can be opened at a time "
                                  "(try 'tarvik-text-editor --help')\n"
                               << 2;
    // Refused rather than resolved, which would name the folder itself.
    QTest::newRow("empty name")
        << QStringList{""} << A::Refuse << ""
        << "tarvik-text-editor: the file name is empty (try 'tarvik-text-editor --help')\n"
        << 2;
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, fileName);
    QFETCH(QString, message);
    QFETCH(int, status);

    const CommandLine line = CommandLine::parse(arguments, QStringLiteral("/start"));
    QCOMPARE(line.action(), action);
    QCOMPARE(line.fileName(), fileName);
    // Help is compared by its first line only, so the text below it can change without breaking
    // the test; other messages must match in full.
    if (action == CommandLine::Action::Help)
        QVERIFY2(line.message().startsWith(message), qPrintable(line.message()));
    else
        QCOMPARE(line.message(), message);
    QCOMPARE(line.exitStatus(), status);
}

void TestCommandLine::keepsTheBytesOfAFileName_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9.txt");
    QTest::newRow("Latin-1") << QByteArray("caf\xE9.txt");
    QTest::newRow("Latin-1 folder and name") << QByteArray("/tmp/\xE9t\xE9/r\xE9sum\xE9");
    // The byte 0x80 cannot begin a UTF-8 character, and the leading dash makes the test put "--"
    // in front.
    QTest::newRow("lone continuation byte after --") << QByteArray("-\x80");
}

void TestCommandLine::keepsTheBytesOfAFileName()
{
    QFETCH(QByteArray, argument);
    QByteArray program("tarvik-text-editor");
    QByteArray end("--");
    const bool afterEnd = argument.startsWith('-');
    std::vector<char *> argv{program.data()};
    if (afterEnd)
        argv.push_back(end.data());
    // The vector holds pointers into the byte arrays, which must stay alive and unchanged until
    // parsing is done.
    argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The closing null is not counted: for "-\x80" the vector has four entries and argc is 3.
    const CommandLine line = CommandLine::parse(int(argv.size() - 1), argv.data());
    QCOMPARE(line.action(), CommandLine::Action::Run);
    char cwd[PATH_MAX];
    QVERIFY(::getcwd(cwd, sizeof cwd));
    // Built from bytes alone, so that a loss in converting to QString and back shows up as a
    // difference.
    const QByteArray expected =
        argument.startsWith('/') ? argument : QByteArray(cwd) + '/' + argument;
    QCOMPARE(LocalFileName::encode(line.fileName()), expected);
}

void TestCommandLine::toolkitSeesNoArgument_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::newRow("none") << QList<QByteArray>{};
    QTest::newRow("a file") << QList<QByteArray>{"notes.txt"};
    QTest::newRow("a file named like a toolkit option") << QList<QByteArray>{"--", "-reverse"};
    QTest::newRow("names like toolkit options with values")
        << QList<QByteArray>{"--", "-platform", "offscreen"};
}

void TestCommandLine::toolkitSeesNoArgument()
{
    QFETCH(QList<QByteArray>, arguments);
    QByteArray program("tarvik-text-editor");
    std::vector<char *> argv{program.data()};
    // Taken by reference, since pointers into a loop copy would dangle after each turn.
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const CommandLine::ToolkitArguments toolkit =
        CommandLine::toolkitArguments(int(argv.size() - 1), argv.data());
    // Whatever came in, only the program name and the closing null remain: with "--", "-platform"
    // and "offscreen", argc falls from 4 to 1.
    QCOMPARE(toolkit.argc, 1);
    QCOMPARE(toolkit.argv.size(), size_t(2));
    QCOMPARE(toolkit.argv[0], program.data());
    QCOMPARE(toolkit.argv[1], nullptr);
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
