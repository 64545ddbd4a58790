// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/frmreplace.h"
#include "editing/searchform.h"
#include "editing/searchwindows.h"
#include "engine/accessibilityrelay.h"
#include "shell/frmeditor.h"
#include "support/editorwindows.h"
#include "support/querywatchdog.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLineEdit>
#include <QtTest>

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// What a screen reader gets over the accessibility bus: the program's own interfaces and events
// through Qt's bridge, on a bus of this test's own (a private dbus-daemon, which stands for both
// the session bus and the accessibility bus, with the one method of the accessibility service
// the bridge asks), so that nothing depends on the accessibility services of the machine.
namespace {

// The accessibility service's GetAddress, which tells the bridge where the accessibility bus is.
class AccessibilityService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    QString address;
public Q_SLOTS:
    QString GetAddress() { return address; }
};

// Signals of the program's objects as a reader receives them.
class SignalLog : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> messages;
public Q_SLOTS:
    void received(const QDBusMessage &message) { messages << message; }
};

QString busAddress;

QDBusConnection reader()
{
    return QDBusConnection(QStringLiteral("reader"));
}

QString programService()
{
    return QDBusConnection(QStringLiteral("a11y")).baseService();
}

QString pathOf(QObject *object)
{
    return QStringLiteral("/org/a11y/atspi/accessible/") +
           QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(object)));
}

// A method of an object's interface called as a reader calls it, waited for while the program
// answers on this same thread.
QList<QVariant> call(QObject *object, const char *interface, const char *method,
                     const QList<QVariant> &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        programService(), pathOf(object), QLatin1StringView(interface), QLatin1StringView(method));
    message.setArguments(arguments);
    const QDBusMessage reply = reader().call(message, QDBus::BlockWithGui, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning("%s.%s: %s", interface, method, qPrintable(reply.errorMessage()));
        return {};
    }
    return reply.arguments();
}

QVariant propertyOf(QObject *object, const char *interface, const char *name)
{
    const QList<QVariant> reply = call(object, "org.freedesktop.DBus.Properties", "Get",
                                       {QString::fromLatin1(interface), QString::fromLatin1(name)});
    return reply.isEmpty() ? QVariant() : reply.at(0).value<QDBusVariant>().variant();
}

// AT-SPI's boundary types: characters, word start and end, sentence start and end, line start
// and end.
constexpr int BoundaryTypes = 7;

} // namespace

class TestAtSpi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void readerGetsTextInCharacters_data();
    void readerGetsTextInCharacters();
    void everyQueryAtEveryOffsetAnswers_data();
    void everyQueryAtEveryOffsetAnswers();
    void changesGoOutInCharacters_data();
    void changesGoOutInCharacters();
    void effectsAreAnnounced();
    void tabAnnouncesTheFocusBeforeTheCaret_data();
    void tabAnnouncesTheFocusBeforeTheCaret();
};

void TestAtSpi::initTestCase()
{
    prepareTestEnvironment();
    QVERIFY2(!busAddress.isEmpty(), "no bus: is dbus-daemon installed?");
    // The bridge connects once the accessibility service has been seen on the session bus.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    QVERIFY(QDBusConnection::connectToBus(busAddress, QStringLiteral("reader")).isConnected());
}

void TestAtSpi::readerGetsTextInCharacters_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");

    QTest::newRow("document") << "frmEditor"
                              << "txtEdit";
    QTest::newRow("find what") << "SearchForm"
                               << "txtSearch";
    QTest::newRow("with") << "frmReplace"
                          << "ToText";
}

// "a😀b😀c word", a NUL, and what follows it: counted in characters, each of them there.
void TestAtSpi::readerGetsTextInCharacters()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    EditorWindows windows;
    const QString text =
        QStringLiteral("a\U0001F600b\U0001F600c word") + QChar(0) + QStringLiteral(" after");
    QWidget *widget = windows.text(window, box, text);
    const QString read = QStringLiteral("a\U0001F600b\U0001F600c word\u2400 after");
    QCOMPARE(propertyOf(widget, "org.a11y.atspi.Text", "CharacterCount").toInt(), 17);
    QCOMPARE(call(widget, "org.a11y.atspi.Text", "GetText", {0, -1}).value(0).toString(), read);
    QCOMPARE(call(widget, "org.a11y.atspi.Text", "GetText", {2, 4}).value(0).toString(),
             QStringLiteral("b\U0001F600"));
    const QList<QVariant> word =
        call(widget, "org.a11y.atspi.Text", "GetTextAtOffset", {8, 1u}); // word start
    QCOMPARE(word.value(0).toString(), QStringLiteral("word"));
    QCOMPARE(word.value(1).toInt(), 6);
    QCOMPARE(word.value(2).toInt(), 10);
    const QList<QVariant> after = call(widget, "org.a11y.atspi.Text", "GetTextAtOffset", {13, 1u});
    QCOMPARE(after.value(0).toString(), QStringLiteral("after"));
    QCOMPARE(after.value(1).toInt(), 12);
    // The caret after "a😀": two characters in.
    call(widget, "org.a11y.atspi.Text", "SetCaretOffset", {2});
    QCOMPARE(propertyOf(widget, "org.a11y.atspi.Text", "CaretOffset").toInt(), 2);
    call(widget, "org.a11y.atspi.EditableText", "InsertText", {1, QStringLiteral("\U0001F44D"), 2});
    QCOMPARE(call(widget, "org.a11y.atspi.Text", "GetText", {0, 3}).value(0).toString(),
             QStringLiteral("a\U0001F44D\U0001F600"));
}

void TestAtSpi::everyQueryAtEveryOffsetAnswers_data()
{
    readerGetsTextInCharacters_data();
    QTest::newRow("word to replace") << "frmReplace"
                                     << "FromText";
}

// Every text query a reader sends, at every offset and past both ends, is answered; one that
// never returns ends the test with its name.
void TestAtSpi::everyQueryAtEveryOffsetAnswers()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    EditorWindows windows;
    QWidget *widget = windows.text(
        window, box, QStringLiteral("Hello, world! \U0001F600 我们今天去北京大学。 zzz"));
    const int count = propertyOf(widget, "org.a11y.atspi.Text", "CharacterCount").toInt();
    QVERIFY(count >= 30);
    QueryWatchdog watchdog;
    const char *const methods[] = {"GetTextAtOffset", "GetTextBeforeOffset", "GetTextAfterOffset"};
    for (int offset = -1; offset <= count + 1; ++offset) {
        for (uint type = 0; type < BoundaryTypes; ++type) {
            for (const char *method : methods) {
                watchdog.step(
                    QStringLiteral("%1: %2(%3, %4) of %5")
                        .arg(QLatin1StringView(QTest::currentDataTag()), QLatin1StringView(method))
                        .arg(offset)
                        .arg(type)
                        .arg(count));
                const QList<QVariant> answer =
                    call(widget, "org.a11y.atspi.Text", method, {offset, type});
                QCOMPARE(answer.size(), 3);
                const int start = answer.at(1).toInt();
                const int end = answer.at(2).toInt();
                QVERIFY((start == -1 && end == -1) || (0 <= start && start <= end && end <= count));
            }
        }
        watchdog.step(QStringLiteral("%1: a character, its box and a range at %2")
                          .arg(QLatin1StringView(QTest::currentDataTag()))
                          .arg(offset));
        QVERIFY(!call(widget, "org.a11y.atspi.Text", "GetCharacterAtOffset", {offset}).isEmpty());
        QVERIFY(
            !call(widget, "org.a11y.atspi.Text", "GetCharacterExtents", {offset, 0u}).isEmpty());
        QVERIFY(!call(widget, "org.a11y.atspi.Text", "GetText", {offset, offset + 2}).isEmpty());
        QVERIFY(!call(widget, "org.a11y.atspi.Text", "GetAttributes", {offset}).isEmpty());
    }
    watchdog.done();
}

void TestAtSpi::changesGoOutInCharacters_data()
{
    readerGetsTextInCharacters_data();
}

// Typing after "a😀b" is announced at character 3, one character long.
void TestAtSpi::changesGoOutInCharacters()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    EditorWindows windows;
    QWidget *widget = windows.text(window, box, QStringLiteral("a\U0001F600bc"));
    SignalLog log;
    QVERIFY(reader().connect(programService(), pathOf(widget),
                             QStringLiteral("org.a11y.atspi.Event.Object"),
                             QStringLiteral("TextChanged"), &log, SLOT(received(QDBusMessage))));
    // Through the editable text interface, as a reader types, and then Backspace.
    call(widget, "org.a11y.atspi.EditableText", "InsertText", {3, QStringLiteral("\U0001F44D"), 2});
    call(widget, "org.a11y.atspi.EditableText", "DeleteText", {1, 2});
    QTRY_COMPARE(log.messages.size(), 2);
    const auto detail = [&](int i) {
        const QList<QVariant> a = log.messages.at(i).arguments();
        return QStringLiteral("%1 %2 %3 %4")
            .arg(a.value(0).toString())
            .arg(a.value(1).toInt())
            .arg(a.value(2).toInt())
            .arg(a.value(3).value<QDBusVariant>().variant().toString());
    };
    QCOMPARE(detail(0), QStringLiteral("insert 3 1 \U0001F44D"));
    QCOMPARE(detail(1), QStringLiteral("delete 1 1 \U0001F600"));
}

// Tools > Effects changes the attributes of every character of the document: readers hear of it.
void TestAtSpi::effectsAreAnnounced()
{
    EditorWindows windows;
    QWidget *view = windows.editor.txtEdit().widget();
    SignalLog log;
    QVERIFY(reader().connect(
        programService(), pathOf(view), QStringLiteral("org.a11y.atspi.Event.Object"),
        QStringLiteral("TextAttributesChanged"), &log, SLOT(received(QDBusMessage))));
    QFont bold = view->font();
    bold.setBold(true);
    view->setFont(bold);
    QTRY_COMPARE(log.messages.size(), 1);
    const QList<QVariant> attributes = call(view, "org.a11y.atspi.Text", "GetAttributes", {0});
    QVERIFY(!attributes.isEmpty());
    const auto set = qdbus_cast<QMap<QString, QString>>(attributes.at(0));
    QCOMPARE(set.value(QStringLiteral("weight")), QStringLiteral("700"));
}

namespace {
QList<std::pair<QAccessible::Event, QString>> forwarded;
void recordForwarded(QAccessibleEvent *event)
{
    forwarded.append({event->type(), event->object() ? event->object()->objectName() : QString()});
}
} // namespace

void TestAtSpi::tabAnnouncesTheFocusBeforeTheCaret_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("to");

    QTest::newRow("tab to with") << "frmReplace"
                                 << "FromText" << false << "ToText";
    QTest::newRow("shift+tab to word to replace") << "frmReplace"
                                                  << "ToText" << true << "FromText";
    QTest::newRow("tab round to find what") << "SearchForm"
                                            << "cmdCancel" << false << "txtSearch";
}

// A line edit reached with Tab selects its text; a reader hears of the focus first and of the
// caret after, as of every other text box, or it takes the caret's move for the focus and says
// nothing.
void TestAtSpi::tabAnnouncesTheFocusBeforeTheCaret()
{
    QFETCH(QString, window);
    QFETCH(QString, from);
    QFETCH(bool, backwards);
    QFETCH(QString, to);
    EditorWindows windows;
    QWidget *owner = windows.window(window);
    QVERIFY(owner);
    // The other window away, so that this one is the active one.
    for (QWidget *other : {windows.window(QStringLiteral("SearchForm")),
                           windows.window(QStringLiteral("frmReplace"))}) {
        if (other != owner)
            other->hide();
    }
    owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(owner));
    auto *target = owner->findChild<QLineEdit *>(to);
    QVERIFY(target);
    target->setText(QStringLiteral("zzz"));
    target->deselect();
    QWidget *start = owner->findChild<QWidget *>(from);
    QVERIFY(start);
    start->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(start->hasFocus());
    forwarded.clear();
    AccessibilityRelay::setForwardObserver(recordForwarded);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QTRY_VERIFY(target->hasFocus());
    QCoreApplication::processEvents();
    AccessibilityRelay::setForwardObserver(nullptr);
    QCOMPARE(target->selectedText(), QStringLiteral("zzz"));
    qsizetype focus = -1;
    qsizetype caret = -1;
    for (qsizetype i = 0; i < forwarded.size(); ++i) {
        const auto &[type, name] = forwarded.at(i);
        if (name != to)
            continue;
        if (type == QAccessible::Focus && focus < 0)
            focus = i;
        if ((type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged) &&
            caret < 0)
            caret = i;
    }
    QVERIFY2(focus >= 0, "no focus event");
    QVERIFY2(caret >= 0, "no caret event");
    QVERIFY2(focus < caret,
             qPrintable(QStringLiteral("focus at %1, caret at %2").arg(focus).arg(caret)));
}

// Starts a private dbus-daemon that ends with this process, however it ends (a watchdog ends
// it at once): its address, or empty.
QString startBus(pid_t *daemon)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const char *temporary = std::getenv("TMPDIR");
        const QByteArray address =
            QByteArrayLiteral("--address=unix:tmpdir=") + (temporary ? temporary : "/tmp");
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                 address.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    *daemon = child;
    QByteArray line;
    char c = 0;
    while (child > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    return QString::fromLocal8Bit(line).trimmed();
}

int main(int argc, char *argv[])
{
    // A bus of the test's own, before anything of Qt looks for one.
    pid_t daemon = -1;
    busAddress = startBus(&daemon);
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toLocal8Bit());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    // The bridge comes up without asking whether a screen reader runs.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

    QApplication app(argc, argv);
    AccessibilityService service;
    service.address = busAddress;
    QDBusConnection session = QDBusConnection::sessionBus();
    session.registerObject(QStringLiteral("/org/a11y/bus"), &service,
                           QDBusConnection::ExportAllSlots);
    session.registerService(QStringLiteral("org.a11y.Bus"));

    TestAtSpi test;
    const int status = QTest::qExec(&test, argc, argv);
    if (daemon > 0) {
        ::kill(daemon, SIGTERM);
        ::waitpid(daemon, nullptr, 0);
    }
    return status;
}

#include "tst_atspi.moc"
