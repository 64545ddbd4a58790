// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/twips.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "sysinfo/frmsys.h"
#include "sysinfo/sysinfoformat.h"
#include "sysinfo/sysinfolauncher.h"
#include "sysinfo/valuelabel.h"

#include <QAccessible>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Counts the paint events a widget receives, and keeps what a label showed at each.
class PaintCounter : public QObject {
public:
    // The counter becomes a child of the widget it watches, so a test makes it with new and leaves
    // its deletion to the widget.
    explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;
    QStringList shown;

protected:
    // A filter sees the event before the widget does, so the text kept is the one about to be
    // painted. Returning false lets the widget go on to paint it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (const auto *label = qobject_cast<QLabel *>(watched))
                shown.append(label->text());
        }
        return false;
    }
};

// The labels a tick writes. Until the first tick each one shows its own object name, which
// tickFiguresWaitForTheFirstTick compares against this list.
const QStringList tickLabels = {"lblTime",          "lblDate",      "lblUsedMem",
                                "lblTotalPhys",     "lblAvailPhys", "lblTotalPageFile",
                                "lblAvailPageFile", "lblTotalVirt", "lblAvailVirt"};

} // namespace

// Drives the window through the launcher, with fake services in place of the machine's readings
// and the zoom painter. A test sets up the fakes first, then calls showWindow(), because the name,
// version, disk space and display are read once while loading. The memory figures are read at
// ticks, so those can be changed later.
class TestFrmSys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void designedRows_data();
    void designedRows();
    void designedWindow();
    void loadAnimatesBeforeShowingThenReadsOnce();
    void loadShowsTheWindowFirstWhereTheZoomNeedsIt();
    void tickFiguresWaitForTheFirstTick();
    void failedReadingsLeaveLabels_data();
    void failedReadingsLeaveLabels();
    void diskSpaceTakesTheTrimmedLetter();
    void tickWritesClockAndMemory();
    void timerTicksWhileLoaded();
    void unchangedLabelsAreNotRepainted();
    void screenReaderHearsOfTickingFiguresOnceASecond();
    void aFigureChangingAtEveryTickIsShownAtEveryTick_data();
    void aFigureChangingAtEveryTickIsShownAtEveryTick();
    void valueLabelsShowTheirTextOverTheirCaption();
    void okAnimatesOverTheShownWindowThenUnloads_data();
    void okAnimatesOverTheShownWindowThenUnloads();
    void captionsFitBeforeTheValues();
    void closeBoxUnloadsWithoutAnimation();
    void secondShowOnlyRaises();
    void secondShowRestoresAMinimisedWindow_data();
    void secondShowRestoresAMinimisedWindow();
    void showAfterUnloadLoadsAfresh();
    void resizeMovesNoControl();

private:
    frmSys *showWindow();
    // Needs a loaded window: the launcher's window() is null again after an unload.
    QLabel *label(const char *name) const
    {
        return m_launcher->window()->findChild<QLabel *>(QLatin1String(name));
    }

    std::unique_ptr<QWidget> m_owner;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<SysInfoLauncher> m_launcher;
};

void TestFrmSys::initTestCase()
{
    prepareTestEnvironment();
    // The expected texts have English day names and commas between thousands, so the tests must
    // not depend on the locale of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestFrmSys::init()
{
    m_owner = std::make_unique<QWidget>();
    m_owner->setGeometry(20, 20, 400, 300);
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get()));
    m_fakes = std::make_unique<FakeServices>();
    m_launcher = std::make_unique<SysInfoLauncher>(m_fakes->services(), m_owner.get());
}

void TestFrmSys::cleanup()
{
    // The order matters. A window still open is a child of the owner and goes with it at the
    // latest, and it works through the services of the fakes, so the fakes must go last.
    m_launcher.reset();
    m_owner.reset();
    m_fakes.reset();
}

// The load, with its zoom and one-time readings, is over when this returns. Timer1 is running from
// then on, so a test that counts ticks or paints has to stop it first.
frmSys *TestFrmSys::showWindow()
{
    m_launcher->show();
    return m_launcher->window();
}

// The rows lie 360 twips apart, from 360 for the name to 4680 for the available virtual memory.
// Names and captions are matched letter for letter, with their uneven spaces before and after the
// colon.
void TestFrmSys::designedRows_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("captionName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("valueName");

    QTest::newRow("name") << 360 << "Label1"
                          << "System Name : "
                          << "lblName";
    QTest::newRow("time") << 720 << "Label9"
                          << "System Time : "
                          << "lblTime";
    QTest::newRow("date") << 1080 << "Label8"
                          << "System Date : "
                          << "lblDate";
    QTest::newRow("version") << 1440 << "Label7"
                             << "System Version : "
                             << "lblVersion";
    QTest::newRow("space") << 1800 << "lebl6"
                           << "Free Disk Space (C): "
                           << "lblSpace";
    QTest::newRow("resolution") << 2160 << "lbl7"
                                << "Display Resolution : "
                                << "lblRes";
    QTest::newRow("load") << 2520 << "Label4"
                          << "Total Memory :"
                          << "lblUsedMem";
    QTest::newRow("total phys") << 2880 << "Label3"
                                << "Total Physical Memory:"
                                << "lblTotalPhys";
    QTest::newRow("avail phys") << 3240 << "Label2"
                                << "Available Physical Mem: "
                                << "lblAvailPhys";
    QTest::newRow("total page") << 3600 << "Label11"
                                << "Total Page File Size : "
                                << "lblTotalPageFile";
    QTest::newRow("avail page") << 3960 << "Label10"
                                << "Available Page File Size :"
                                << "lblAvailPageFile";
    QTest::newRow("total virt") << 4320 << "Label6"
                                << "Total Virtual Memory: "
                                << "lblTotalVirt";
    QTest::newRow("avail virt") << 4680 << "Label5"
                                << "Available Virtual Memory: "
                                << "lblAvailVirt";
}

void TestFrmSys::designedRows()
{
    QFETCH(int, top);
    QFETCH(QString, captionName);
    QFETCH(QString, caption);
    QFETCH(QString, valueName);

    // Made directly and never shown, so nothing is loaded and each value label still has its
    // designed text, which is its own name.
    frmSys window(m_fakes->services(), m_owner.get());
    auto *captionLabel = window.findChild<QLabel *>(captionName);
    QVERIFY(captionLabel);
    QCOMPARE(captionLabel->text(), caption);
    QCOMPARE(captionLabel->pos(), Twips::toPixels(360, top, 0, 0).topLeft());
    // A caption is as wide as its text needs, while the values below share one fixed box of 2415
    // by 255 twips.
    QCOMPARE(captionLabel->width(), captionLabel->sizeHint().width());

    auto *valueLabel = window.findChild<QLabel *>(valueName);
    QVERIFY(valueLabel);
    QCOMPARE(valueLabel->text(), valueName);
    QCOMPARE(valueLabel->geometry(), Twips::toPixels(2280, top, 2415, 255));
}

void TestFrmSys::designedWindow()
{
    frmSys *window = showWindow();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("System Info"));
    QVERIFY(window->isWindow());
    QCOMPARE(window->parentWidget(), m_owner.get());
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(window->size(), QSize(Twips::toPixelsX(4650), Twips::toPixelsY(5670)));
    QCOMPARE(window->pos(), QPoint(Twips::toPixelsX(3510), Twips::toPixelsY(1545)));

    auto *text1 = window->findChild<QLineEdit *>(QStringLiteral("text1"));
    QVERIFY(text1);
    QCOMPARE(text1->text(), QStringLiteral("c"));
    QVERIFY(text1->isHidden());

    auto *cmdEnd = window->findChild<QPushButton *>(QStringLiteral("cmdEnd"));
    QVERIFY(cmdEnd);
    QCOMPARE(cmdEnd->text(), QStringLiteral("Ok"));
    QCOMPARE(cmdEnd->geometry(), Twips::toPixels(1200, 5160, 2175, 375));
    // focusWidget() tells which control has the focus within the window even while the window is
    // not active, so this does not depend on the window manager.
    QCOMPARE(window->focusWidget(), cmdEnd);

    auto *timer = window->findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 50);
    QVERIFY(timer->isActive());
}

void TestFrmSys::loadAnimatesBeforeShowingThenReadsOnce()
{
    QList<bool> visibleAtAnimation;
    QList<int> readingsAtAnimation;
    // The hook runs when the painter begins, in the middle of the load, and notes what has
    // happened by then. The checks after showWindow() could not tell the order of the steps.
    m_fakes->painter.onBegin = [&] {
        // Looked up under the owner, as showWindow() has not returned yet. No window found counts
        // as not visible.
        const frmSys *window = m_owner->findChild<frmSys *>();
        visibleAtAnimation.append(window && window->isVisible());
        readingsAtAnimation.append(m_fakes->readings.oneTimeReadings());
    };
    frmSys *window = showWindow();

    // One entry means the zoom ran once; false means that the window was not on the screen yet.
    QCOMPARE(visibleAtAnimation, QList<bool>{false});
    QCOMPARE(readingsAtAnimation, QList<int>{0});
    QCOMPARE(m_fakes->painter.ends, 1);
    // The zoom grows: it starts less than 5 pixels wide and its last rectangle is exactly the
    // frame of the window, title bar included.
    QCOMPARE(m_fakes->painter.rectangles.size(), 300);
    QCOMPARE(m_fakes->painter.rectangles.last(), window->frameGeometry());
    QVERIFY(m_fakes->painter.rectangles.first().width() < 5);
    QCOMPARE(m_fakes->painter.fills.value(0), window->palette().color(QPalette::Window));

    QVERIFY(window->isVisible());
    QCOMPARE(label("lblName")->text(), QStringLiteral("TESTHOST"));
    QCOMPARE(label("lblVersion")->text(), QStringLiteral("6.1"));
    QCOMPARE(label("lblSpace")->text(), QStringLiteral("1,234,567 bytes"));
    // The spelling is what the window shows and is compared as it stands, here and in
    // failedReadingsLeaveLabels_data().
    QCOMPARE(label("lblRes")->text(),
             QStringLiteral("Hmmmm...could be 16,000,000 colurs, or Custom Mode"));
    QCOMPARE(m_fakes->readings.diskQueries, QList<QChar>{QChar('c')});
    // Four labels are filled by the load and four readings are counted, so reading anything twice
    // would show here.
    QCOMPARE(m_fakes->readings.oneTimeReadings(), 4);
}

void TestFrmSys::loadShowsTheWindowFirstWhereTheZoomNeedsIt()
{
    // Where the compositor alone places windows, the zoom is drawn over the shown window.
    m_fakes->painter.shownFirst = true;
    QList<bool> visibleAtAnimation;
    m_fakes->painter.onBegin = [&] {
        const frmSys *window = m_owner->findChild<frmSys *>();
        visibleAtAnimation.append(window && window->isVisible());
    };
    frmSys *window = showWindow();
    // Only the moment of showing differs from the usual load: the number of rectangles, the last
    // of them and the count of readings stay the same.
    QCOMPARE(visibleAtAnimation, QList<bool>{true});
    QCOMPARE(m_fakes->painter.windows.value(0), window);
    QCOMPARE(m_fakes->painter.rectangles.size(), 300);
    QCOMPARE(m_fakes->painter.rectangles.last(), window->frameGeometry());
    QCOMPARE(m_fakes->readings.oneTimeReadings(), 4);
}

void TestFrmSys::tickFiguresWaitForTheFirstTick()
{
    showWindow();
    // The timer fires only when events are processed, and nothing does that between the load and
    // these checks.
    for (const QString &name : tickLabels)
        QCOMPARE(label(qPrintable(name))->text(), name);
    QCOMPARE(m_fakes->readings.memoryCalls, 0);
}

void TestFrmSys::failedReadingsLeaveLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("planes");
    QTest::addColumn<QString>("nameShown");
    QTest::addColumn<QString>("spaceShown");
    QTest::addColumn<QString>("resShown");

    // A missing name empties its label, but a free space of -1 and a colour depth the window has
    // no text for leave the designed text, here the label's own name.
    QTest::newRow("no name, no drive, 1 bit with 2 planes")
        << QString() << qint64(-1) << 1 << 2 << QString() << "lblSpace"
        << "lblRes";
    // Zero is a proper reading, only -1 is a failure. One bit on each of 4 planes makes 4 bits,
    // hence 16 colours.
    QTest::newRow("full disk, 1 bit with 4 planes") << "box" << qint64(0) << 1 << 4 << "box"
                                                    << "0 bytes"
                                                    << "4-bit/16 colur mode";
    // The figure does not fit in 32 bits, so a narrower type on the way to the label would spoil
    // it.
    QTest::newRow("500 GB free, 16 bits") << "box" << qint64(500'000'000'000) << 16 << 1 << "box"
                                          << "500,000,000,000 bytes"
                                          << "16 bit/65,000 colours";
}

void TestFrmSys::failedReadingsLeaveLabels()
{
    QFETCH(QString, name);
    QFETCH(qint64, freeBytes);
    QFETCH(int, bits);
    QFETCH(int, planes);
    QFETCH(QString, nameShown);
    QFETCH(QString, spaceShown);
    QFETCH(QString, resShown);

    // Set before showWindow(), since the load reads each of these only once.
    m_fakes->readings.name = name;
    m_fakes->readings.freeBytes = freeBytes;
    m_fakes->readings.depth = {bits, planes};
    showWindow();
    QCOMPARE(label("lblName")->text(), nameShown);
    QCOMPARE(label("lblSpace")->text(), spaceShown);
    QCOMPARE(label("lblRes")->text(), resShown);
}

void TestFrmSys::diskSpaceTakesTheTrimmedLetter()
{
    frmSys *window = showWindow();
    // Forgets the query made by the load, so that the list below holds only those of DiskSpace().
    m_fakes->readings.diskQueries.clear();
    m_fakes->readings.freeBytes = 1000;
    // DiskSpace() both returns the figure and writes it to the label. The blanks around the letter
    // must be gone before the drive is queried.
    QCOMPARE(window->DiskSpace(QStringLiteral(" d ")), qint64(1000));
    QCOMPARE(m_fakes->readings.diskQueries, QList<QChar>{QChar('d')});
    QCOMPARE(label("lblSpace")->text(), QStringLiteral("1,000 bytes"));

    m_fakes->readings.freeBytes = -1;
    QCOMPARE(window->DiskSpace(QStringLiteral("x")), qint64(-1));
    // After a failure the label keeps the last good figure instead of showing -1.
    QCOMPARE(label("lblSpace")->text(), QStringLiteral("1,000 bytes"));

    // Nothing to query: a failure, not a crash.
    m_fakes->readings.diskQueries.clear();
    QCOMPARE(window->DiskSpace(QStringLiteral("   ")), qint64(-1));
    QVERIFY(m_fakes->readings.diskQueries.isEmpty());
}

void TestFrmSys::tickWritesClockAndMemory()
{
    // In the order of the fields: load, then total and available physical memory, page file and
    // virtual memory. The figures are bytes and are shown divided by 1024, without commas: 512
    // gives 0.5, 3 << 20 gives 3072, and 1 << 47 less 1536 gives 137438953472 - 1.5 =
    // 137438953470.5.
    m_fakes->readings.memory = {57,
                                quint64(16) << 30,
                                512,
                                (quint64(16) << 30) + 1024,
                                quint64(3) << 20,
                                quint64(1) << 47,
                                (quint64(1) << 47) - 1536};
    frmSys *window = showWindow();
    // Taken before the tick, so the date shown can be this day or the next one, never an earlier
    // one.
    const QDate today = QDate::currentDate();
    window->Timer1Timer();

    QCOMPARE(label("lblUsedMem")->text(), QStringLiteral("57 % used"));
    QCOMPARE(label("lblTotalPhys")->text(), QStringLiteral("16777216 KByte"));
    QCOMPARE(label("lblAvailPhys")->text(), QStringLiteral("0.5 KByte"));
    QCOMPARE(label("lblTotalPageFile")->text(), QStringLiteral("16777217 KByte"));
    QCOMPARE(label("lblAvailPageFile")->text(), QStringLiteral("3072 KByte"));
    QCOMPARE(label("lblTotalVirt")->text(), QStringLiteral("137438953472 KByte"));
    QCOMPARE(label("lblAvailVirt")->text(), QStringLiteral("137438953470.5 KByte"));

    const QLocale locale;
    // Reads the time back from the label in the format the window writes it in, so that it can be
    // compared with the clock with some tolerance.
    const QTime shown = locale.toTime(label("lblTime")->text(), SysInfoFormat::clockFormat(locale));
    QVERIFY2(shown.isValid(), qPrintable(label("lblTime")->text()));
    // The second half is for midnight: with 23:59:59 on the label and 00:00:01 on the clock,
    // secsTo() gives -86398, though only two seconds have passed.
    QVERIFY(qAbs(shown.secsTo(QTime::currentTime())) <= 2 ||
            qAbs(shown.secsTo(QTime::currentTime())) >= 86398);
    const QString date = label("lblDate")->text();
    // Midnight may pass between reading the date here and in the tick.
    QVERIFY2(date == SysInfoFormat::dateText(today, locale) ||
                 date == SysInfoFormat::dateText(today.addDays(1), locale),
             qPrintable(date));
    // The date has to name the weekday, and every English one ends in "day".
    QVERIFY(date.contains(QLatin1String("day, ")));
}

void TestFrmSys::timerTicksWhileLoaded()
{
    showWindow();
    // Here the timer itself has to do the work, while other tests call Timer1Timer(). Two calls
    // show that it repeats.
    QTRY_VERIFY(m_fakes->readings.memoryCalls >= 2);
    QCOMPARE(label("lblUsedMem")->text(), QStringLiteral("42 % used"));
    QVERIFY(label("lblTime")->text() != QLatin1String("lblTime"));
    QVERIFY(label("lblDate")->text() != QLatin1String("lblDate"));
    // However many ticks have passed, they add no one-time readings to the four of the load.
    QCOMPARE(m_fakes->readings.oneTimeReadings(), 4);
}

void TestFrmSys::unchangedLabelsAreNotRepainted()
{
    frmSys *window = showWindow();
    // A window not yet exposed gets no paint events, and the count of 0 below would then prove
    // nothing.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // From here on the test alone makes the ticks. The first one replaces the designed texts, and
    // its repaints are worked off before the counters are installed.
    window->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    window->Timer1Timer();
    QCoreApplication::processEvents();

    auto *unchanged = new PaintCounter(label("lblTotalPhys"));
    auto *changed = new PaintCounter(label("lblUsedMem"));
    // The only reading that changes, from 42 to 43; the total physical memory is written again
    // with the same text.
    m_fakes->readings.memory.memoryLoad = 43;
    window->Timer1Timer();
    // Waits for the changed label first. By then the tick's repaints have had their turn, so a
    // count of 0 for the other label means something.
    QTRY_VERIFY(changed->paints > 0);
    QCOMPARE(label("lblUsedMem")->text(), QStringLiteral("43 % used"));
    QCOMPARE(unchanged->paints, 0);
}

void TestFrmSys::screenReaderHearsOfTickingFiguresOnceASecond()
{
    frmSys *window = showWindow();
    window->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    // Fills the labels once before the spies are set up, so that the change from designed text to
    // figure is not counted.
    window->Timer1Timer();
    auto *ticking = window->findChild<ValueLabel *>(QStringLiteral("lblAvailPhys"));
    auto *steady = window->findChild<ValueLabel *>(QStringLiteral("lblTotalPhys"));
    auto *once = window->findChild<ValueLabel *>(QStringLiteral("lblName"));
    QSignalSpy tickingTold(ticking, &ValueLabel::announced);
    QSignalSpy steadyTold(steady, &ValueLabel::announced);
    QSignalSpy onceTold(once, &ValueLabel::announced);
    // Asks for the name a screen reader would be given, which may lag behind the text on the
    // screen.
    const auto name = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };

    // Twenty ticks, each with a new figure, take far less than two seconds: at most one second
    // begins among them.
    for (int tick = 1; tick <= 20; ++tick) {
        // One more page of 4096 bytes changes the text by 4 KByte at each tick, so each tick would
        // be worth an announcement if none were held back.
        m_fakes->readings.memory.availPhys += 4096;
        window->Timer1Timer();
    }
    QVERIFY(tickingTold.count() <= 1);
    QCOMPARE(steadyTold.count(), 0);
    // The reader follows the figure within about a second.
    QTRY_COMPARE((window->Timer1Timer(), name(ticking)), ticking->text());
    // At most one announcement during the twenty ticks and one for catching up.
    QVERIFY(tickingTold.count() <= 2);
    QCOMPARE(steadyTold.count(), 0);

    // A figure read once is told at once.
    m_fakes->readings.name = QStringLiteral("RENAMED");
    // Reads the name again and writes its label without a tick. This label is not held back, so
    // the count is checked without waiting.
    window->sGetComputerName();
    QCOMPARE(onceTold.count(), 1);
    QCOMPARE(name(once), QStringLiteral("RENAMED"));
}

// The figures that can differ from one tick to the next. The totals stay as they are, and
// lblTotalPhys serves as the steady label in the test.
void TestFrmSys::aFigureChangingAtEveryTickIsShownAtEveryTick_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("memory load") << "lblUsedMem";
    QTest::newRow("available physical memory") << "lblAvailPhys";
    QTest::newRow("available page file") << "lblAvailPageFile";
    QTest::newRow("available virtual memory") << "lblAvailVirt";
}

void TestFrmSys::aFigureChangingAtEveryTickIsShownAtEveryTick()
{
    QFETCH(QString, name);
    frmSys *window = showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    window->Timer1Timer();
    // Paints what the load and the first tick left over, so that the counters start at nothing.
    QCoreApplication::processEvents();

    QLabel *ticking = label(qPrintable(name));
    auto *paints = new PaintCounter(ticking);
    auto *steady = new PaintCounter(label("lblTotalPhys"));
    // Twenty ticks, a second's worth, each with new figures: each is on the screen at its tick.
    QStringList expected;
    for (int tick = 1; tick <= 20; ++tick) {
        MemoryStatus &memory = m_fakes->readings.memory;
        // The steps are large enough to change each text: the load goes from 42 to 1 and then up
        // by one, the others move by 4, 0.5 and 1 KByte.
        memory.memoryLoad = tick;
        memory.availPhys += 4096;
        memory.availPageFile += 512;
        memory.availVirtual -= 1024;
        window->Timer1Timer();
        // Qt merges repaints that are still waiting. Without processing events after each tick,
        // several figures could end in a single paint and the earlier ones would never be seen.
        QCoreApplication::processEvents();
        expected.append(ticking->text());
        // Compares the whole history, so a paint that is missing, doubled or shows an old figure
        // fails at the tick where it happens.
        QCOMPARE(paints->shown, expected);
    }
    QCOMPARE(paints->paints, 20);
    QCOMPARE(steady->paints, 0);
}

void TestFrmSys::valueLabelsShowTheirTextOverTheirCaption()
{
    frmSys *window = showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QLabel *value = label("lblAvailVirt");
    const QRgb background = window->palette().color(QPalette::Window).rgb();
    // Counts the pixels that differ from the window's background, which means those where text or
    // anything else is drawn.
    const auto inked = [&](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != background;
        }
        return count;
    };
    // The longest caption may run under its value; the value covers it.
    value->setText(QString());
    // The window is grabbed, not the label, so a caption showing through from below would be
    // counted. An empty value must leave nothing but background.
    QCOMPARE(inked(window->grab(value->geometry()).toImage()), 0);
    value->setText(QStringLiteral("8888888"));
    const int wide = inked(window->grab(value->geometry()).toImage());
    value->setText(QStringLiteral("8"));
    const int narrow = inked(window->grab(value->geometry()).toImage());
    QVERIFY(narrow > 0);
    // Seven digits against one. Three times as much is well below the sevenfold to be expected and
    // leaves room for the font's smoothing.
    QVERIFY(wide > 3 * narrow);
}

void TestFrmSys::okAnimatesOverTheShownWindowThenUnloads_data()
{
    QTest::addColumn<int>("key"); // 0 clicks Ok
    QTest::newRow("click") << 0;
    QTest::newRow("return on the focused Ok") << int(Qt::Key_Return);
    QTest::newRow("keypad enter on the focused Ok") << int(Qt::Key_Enter);
}

void TestFrmSys::okAnimatesOverTheShownWindowThenUnloads()
{
    QFETCH(int, key);
    // The window deletes itself once closed, and the pointer turns null then, which the hook and
    // the last check rely on.
    QPointer<frmSys> window = showWindow();
    // Kept now, because the window may be gone by the time it is compared.
    const QRect frame = window->frameGeometry();
    QList<bool> visibleAtAnimation;
    m_fakes->painter.onBegin = [&] { visibleAtAnimation.append(window && window->isVisible()); };
    // Drops the 300 rectangles of the load. The counts of begins and ends are not reset, which is
    // why 2 is expected of each below.
    m_fakes->painter.rectangles.clear();

    auto *ok = window->findChild<QPushButton *>(QStringLiteral("cmdEnd"));
    if (key == 0) {
        ok->click();
    } else {
        window->activateWindow();
        // A window becomes active only after the window system has answered, and this row is about
        // the key reaching a focused button.
        QTRY_VERIFY(ok->hasFocus());
        QTest::keyClick(ok, Qt::Key(key));
    }
    QCOMPARE(visibleAtAnimation, QList<bool>{true});
    QCOMPARE(m_fakes->painter.begins, 2);
    QCOMPARE(m_fakes->painter.ends, 2);
    QCOMPARE(m_fakes->painter.rectangles.size(), 300);
    // The zoom of the load run backwards: from the full frame down to less than 5 pixels.
    QCOMPARE(m_fakes->painter.rectangles.first(), frame);
    QVERIFY(m_fakes->painter.rectangles.last().width() < 5);
    // The launcher lets go of the window at once, while the deletion itself waits for the event
    // loop.
    QCOMPARE(m_launcher->window(), nullptr);
    QTRY_VERIFY(window.isNull());
}

void TestFrmSys::captionsFitBeforeTheValues()
{
    // With the desktop's wider default font the longer captions ran under their values.
    frmSys *window = showWindow();
    const int valueLeft = label("lblName")->x();
    for (const QLabel *caption : window->findChildren<QLabel *>()) {
        // The values begin at this left edge, so a label further left is a caption.
        if (caption->x() < valueLeft) {
            // Measured by the width the text needs, not by the label's own width, which would hide
            // a caption that is cut off.
            QVERIFY2(caption->x() + caption->sizeHint().width() <= valueLeft,
                     qPrintable(caption->text()));
        }
    }
}

void TestFrmSys::closeBoxUnloadsWithoutAnimation()
{
    QPointer<frmSys> window = showWindow();
    auto *timer = window->findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(window->close());
    // The pointer is still good here: the closed window and its timer are deleted only when events
    // are processed. The timer has to stop at the close, not at the deletion.
    QVERIFY(!timer->isActive());
    QCOMPARE(m_fakes->painter.begins, 1);
    QTRY_VERIFY(window.isNull());
    // Checked again after the deletion, so that no late zoom slips through; the one counted is
    // that of the load.
    QCOMPARE(m_fakes->painter.begins, 1);
}

void TestFrmSys::secondShowOnlyRaises()
{
    frmSys *first = showWindow();
    // With a window loaded, showing again makes no second one, reads nothing and does not zoom, as
    // the unchanged counts tell.
    m_launcher->show();
    QCOMPARE(m_launcher->window(), first);
    QCOMPARE(m_owner->findChildren<frmSys *>().size(), 1);
    QCOMPARE(m_fakes->readings.oneTimeReadings(), 4);
    QCOMPARE(m_fakes->painter.begins, 1);
}

void TestFrmSys::secondShowRestoresAMinimisedWindow_data()
{
    QTest::addColumn<Qt::WindowStates>("before");
    QTest::addColumn<Qt::WindowStates>("after");

    QTest::newRow("normal") << Qt::WindowStates() << Qt::WindowStates();
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates();
    // Only the minimised state is taken away. A window that was maximised before comes back
    // maximised, not at its normal size.
    QTest::newRow("minimised from maximised")
        << (Qt::WindowMinimized | Qt::WindowMaximized) << Qt::WindowStates(Qt::WindowMaximized);
}

void TestFrmSys::secondShowRestoresAMinimisedWindow()
{
    QFETCH(Qt::WindowStates, before);
    QFETCH(Qt::WindowStates, after);

    frmSys *first = showWindow();
    first->setWindowState(before);
    m_launcher->show();
    QCOMPARE(m_launcher->window(), first);
    QCOMPARE(first->windowState(), after);
    QVERIFY(first->isVisible());
    QCOMPARE(m_fakes->painter.begins, 1);
}

void TestFrmSys::showAfterUnloadLoadsAfresh()
{
    QPointer<frmSys> first = showWindow();
    // The closed window is not deleted yet when the next one is loaded, so the launcher must not
    // take it for one that is still open.
    first->close();
    m_fakes->readings.name = QStringLiteral("RENAMED");
    frmSys *second = showWindow();
    QVERIFY(second);
    QVERIFY(second != first);
    // Four readings for each of the two loads. The two zooms are those of the loads too, as the
    // close box plays none.
    QCOMPARE(m_fakes->readings.oneTimeReadings(), 8);
    QCOMPARE(m_fakes->painter.begins, 2);
    QCOMPARE(label("lblName")->text(), QStringLiteral("RENAMED"));
    QTRY_VERIFY(first.isNull());
}

void TestFrmSys::resizeMovesNoControl()
{
    frmSys *window = showWindow();
    QList<QRect> before;
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    // Both lists are filled from the same list of controls, in the same order, so they can be
    // compared entry by entry.
    for (const QWidget *control : controls)
        before.append(control->geometry());
    window->resize(window->width() + 200, window->height() + 150);
    QCoreApplication::processEvents();
    QList<QRect> after;
    for (const QWidget *control : controls)
        after.append(control->geometry());
    QCOMPARE(after, before);
}

// Widgets need a QApplication, which this macro makes before it runs the tests.
QTEST_MAIN(TestFrmSys)
#include "tst_frmsys.moc"
