// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/helpcommands.h"
#include "platform/qtdesktopshell.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/types.h>

// Drives the Help menu's links through the real desktop shell, with an xdg-open of our own first
// on PATH: it records the address it is given, then does what the mode file tells it.
class TestDesktopLinks : public QObject {
    Q_OBJECT
public:
    explicit TestDesktopLinks(const QString &openerDir) : m_dir(openerDir) {}

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void eachItemOpensItsAddress_data();
    void eachItemOpensItsAddress();
    void failingOpenerIsSilent();
    void hangingOpenerDoesNotHoldUpTheProgram();
    void missingOpenerIsSilent();

private:
    void setMode(const QByteArray &mode);
    QStringList recorded() const;
    QString path(const char *name) const { return m_dir + QLatin1Char('/') + QLatin1String(name); }
    void expectProgramGoesOn();

    QString m_dir;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<QtDesktopShell> m_shell;
    std::unique_ptr<frmEditor> m_editor;
};

void TestDesktopLinks::init()
{
    // The script appends to its log, so a line left here would break the next comparison with a
    // single address.
    QFile::remove(path("opened.log"));
    QFile::remove(path("opener.pid"));
    // The script has no case for this word, so it logs the address and exits with 0.
    setMode("ok");
    m_fakes = std::make_unique<FakeServices>();
    m_shell = std::make_unique<QtDesktopShell>();
    Services services = m_fakes->services();
    // Only the shell is real; the other services stay fakes, so the prompter's calls can be
    // counted.
    services.shell = m_shell.get();
    m_editor = std::make_unique<frmEditor>(services);
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
}

void TestDesktopLinks::cleanup()
{
    // The editor goes first, because the services it was given point to the shell.
    m_editor.reset();
    m_shell.reset();
    m_fakes.reset();
}

void TestDesktopLinks::setMode(const QByteArray &mode)
{
    QFile file(path("mode"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(mode);
}

QStringList TestDesktopLinks::recorded() const
{
    QFile file(path("opened.log"));
    // Until the script has run there is no log, which reads as no addresses, so a polling caller
    // simply tries again.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// No message box, no other window, and the menu still works.
void TestDesktopLinks::expectProgramGoesOn()
{
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || w == m_editor.get() || w->inherits("QMenu"),
                 qPrintable(w->objectName()));
    // Triggered after the loop over the windows, which would otherwise take the About box for a
    // stray one.
    m_editor->mnuHelpItem().at(5)->trigger();
    QVERIFY(m_editor->help().aboutBox());
    QVERIFY(m_editor->isVisible());
}

// Qt Test builds these rows before init() has made an editor, so a row names its menu array and
// index instead of holding the action.
void TestDesktopLinks::eachItemOpensItsAddress_data()
{
    QTest::addColumn<QString>("array");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("address");

    QTest::newRow("Email the Author")
        << "mnuHelpItem" << 1 << QStringLiteral("mailto:" TARVIK_AUTHOR_EMAIL);
    QTest::newRow("Tarvik Homepage") << "mnuHelpItem" << 2 << QStringLiteral(TARVIK_HOMEPAGE_URL);
    QTest::newRow("first network site")
        << "mnuTarvikItem" << 0 << QStringLiteral(TARVIK_NETWORK1_URL);
    QTest::newRow("second network site")
        << "mnuTarvikItem" << 1 << QStringLiteral(TARVIK_NETWORK2_URL);
    QTest::newRow("third network site")
        << "mnuTarvikItem" << 2 << QStringLiteral(TARVIK_NETWORK3_URL);
}

void TestDesktopLinks::eachItemOpensItsAddress()
{
    QFETCH(QString, array);
    QFETCH(int, index);
    QFETCH(QString, address);

    const QList<QAction *> &items =
        array == QLatin1String("mnuHelpItem") ? m_editor->mnuHelpItem() : m_editor->mnuTarvikItem();
    items.at(index)->trigger();
    QTRY_COMPARE(recorded(), QStringList{address});
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
}

void TestDesktopLinks::failingOpenerIsSilent()
{
    setMode("fail");
    m_editor->mnuHelpItem().at(2)->trigger();
    // The script logs before it exits with 1, so once the address is here the opener is known to
    // have been started.
    QTRY_COMPARE(recorded(), QStringList{QStringLiteral(TARVIK_HOMEPAGE_URL)});
    expectProgramGoesOn();
}

void TestDesktopLinks::hangingOpenerDoesNotHoldUpTheProgram()
{
    setMode("hang");
    m_editor->mnuTarvikItem().at(0)->trigger();
    // Back in the event loop while the opener still runs.
    QTRY_VERIFY(QFile::exists(path("opener.pid")));
    // The script writes its log before its process id, so the address is already there by now.
    QTRY_COMPARE(recorded(), QStringList{QStringLiteral(TARVIK_NETWORK1_URL)});
    expectProgramGoesOn();

    QFile pidFile(path("opener.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    // Unreadable text converts to 0, and kill() with 0 would signal the test's own process group.
    // The script replaces itself with sleep through exec, so the recorded id is that of the sleep,
    // which would otherwise last a minute.
    QVERIFY(pid > 1);
    QCOMPARE(::kill(pid, SIGTERM), 0);
}

void TestDesktopLinks::missingOpenerIsSilent()
{
    // The shell found this opener once; now it is gone, as when no program takes a link.
    const QString opener = path("xdg-open");
    const QString kept = path("xdg-open.kept");
    QVERIFY(QFile::rename(opener, kept));
    m_editor->mnuHelpItem().at(1)->trigger();
    expectProgramGoesOn();
    // A check that fails inside expectProgramGoesOn() returns only from that helper, so the opener
    // is still put back for whatever runs next.
    QVERIFY(QFile::rename(kept, opener));
    QCOMPARE(recorded(), QStringList());
}

namespace {
// Writes the script and makes it executable; false if either the opening or the permissions fail.
// The address is logged ahead of the mode's case, so failing and hanging runs leave a record too.
bool writeOpener(const QString &dir)
{
    QFile script(dir + QStringLiteral("/xdg-open"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QByteArray d = QFile::encodeName(dir);
    script.write("#!/bin/sh\n"
                 // Let go of the test's output at once, so that nothing waits on this script.
                 "exec </dev/null >/dev/null 2>&1\n"
                 "printf '%s\\n' \"$1\" >>'" +
                 d + "/opened.log'\n" + "case \"$(cat '" + d + "/mode')\" in\n" +
                 "fail) exit 1 ;;\n" + "hang) echo $$ >'" + d + "/opener.pid'; exec sleep 60 ;;\n" +
                 "esac\n" + "exit 0\n");
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
}
} // namespace

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last: the directory with the script and its files outlasts
    // the application and the test.
    QTemporaryDir dir;
    if (!dir.isValid() || !writeOpener(dir.path())) {
        qCritical("cannot set up the stand-in opener");
        return 1;
    }
    // Qt looks for the opener on the first link and keeps what it found, so the stand-in must be
    // first on PATH before anything is opened; desktop settings would choose another one.
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + qgetenv("PATH"));
    for (const char *name : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);

    QApplication app(argc, argv);
    TestDesktopLinks test(dir.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktoplinks.moc"
