// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/frmabout.h"
#include "about/helpcommands.h"
#include "platform/twips.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {
// The picture is drawn: a dark blue banner above the light band that carries the buttons.
bool showsPicture(const QImage &shot)
{
    if (shot.isNull())
        return false;
    // One pixel stands for each area: the banner at mid-width an eighth of the way down, the band
    // four pixels in from the lower left corner, to the left of the buttons.
    const QColor banner = shot.pixelColor(shot.width() / 2, shot.height() / 8);
    const QColor band = shot.pixelColor(4, shot.height() - 4);
    // A banner of (0, 0, 128) passes with blue 128 above 0 + 40 and lightness 64; a band of (212,
    // 208, 200) passes with lightness 206 and a red to blue gap of 12. A plain grey area fails as
    // banner, its blue being equal to its red.
    return banner.blue() > banner.red() + 40 && banner.lightness() < 110 &&
           band.lightness() > 170 && qAbs(band.red() - band.blue()) < 24;
}
} // namespace

// Opens the About box through the main window's Help menu and checks its looks, place, keys,
// stacking and lifetime. Every test gets an editor of its own over fake services, made in init and
// taken down in cleanup, so no box is carried from one test to the next. What depends on the
// window manager or on deferred deletion is polled for with the QTRY macros.
class TestFrmAbout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void opensCentredWithoutTitleBar();
    void keyboardAndOkClose_data();
    void keyboardAndOkClose();
    void sysInfoOpensAndBoxStays();
    void staysAboveMainWindow();
    void secondShowOnlyRaises();
    void reopensAfterOk();
    void closingMainWindowTakesItAway();
    void screenshot();

private:
    frmAbout *showAbout();
    static QImage grab(const QWidget *window);
    void activateMainWindow();
    QWidget *visibleTopLevel(const QString &objectName) const;

    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestFrmAbout::init()
{
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
}

void TestFrmAbout::cleanup()
{
    // The editor goes before the fakes whose services it was built with.
    m_editor.reset();
    m_fakes.reset();
}

// Gives null both when the menu item brings no box and when the box is not exposed in time, so
// callers check the result before using it. With a box already open it gives whatever aboutBox()
// holds after the second request, which secondShowOnlyRaises compares with the first.
frmAbout *TestFrmAbout::showAbout()
{
    m_editor->mnuHelpItem().at(5)->trigger();
    frmAbout *about = m_editor->help().aboutBox();
    if (about && !QTest::qWaitForWindowExposed(about))
        return nullptr;
    return about;
}

// The window manager gives the newly mapped box the focus in its own time; asking again until the
// main window has it keeps a late focus change from undoing the request.
void TestFrmAbout::activateMainWindow()
{
    // On failure the QTRY macros return from this helper only, so a test that calls it asks
    // currentTestFailed before going on.
    QTRY_COMPARE(QApplication::activeWindow(), m_editor->help().aboutBox());
    // The comma expression raises and activates anew at each poll; its last operand, the
    // comparison, is the value tested.
    QTRY_VERIFY((m_editor->raise(), m_editor->activateWindow(),
                 QApplication::activeWindow() == m_editor.get()));
}

// What the screen shows where the window is, whichever window is on top there.
QImage TestFrmAbout::grab(const QWidget *window)
{
    // Window 0 stands for the whole screen. Rendering the widget itself would give its picture
    // even while another window covers it, and staysAboveMainWindow could not tell the difference.
    return window->screen()
        ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
        .toImage();
}

QWidget *TestFrmAbout::visibleTopLevel(const QString &objectName) const
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->objectName() == objectName && w->isVisible())
            return w;
    }
    return nullptr;
}

void TestFrmAbout::window()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    QCOMPARE(about->objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(about->windowTitle(), QStringLiteral("About Tarvik TextEditor 1.1.0"));
    // At 15 twips to the pixel, as at 96 dpi, this is 463 by 186 pixels.
    QCOMPARE(about->size(), QSize(Twips::toPixelsX(6945), Twips::toPixelsY(2790)));
    QVERIFY(about->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!about->isModal());
    QVERIFY(about->font().bold());
    QCOMPARE(about->font().pointSizeF(), 8.25);
    QCOMPARE(QFontInfo(about->font()).styleHint(), QFont::SansSerif);
    QCOMPARE(about->accessibleName(), QStringLiteral("About Tarvik TextEditor 1.1.0"));
    QVERIFY(about->accessibleDescription().contains(QLatin1String("1.1.0")));
    // Window managers keep a transient window above the one it belongs to.
    QVERIFY(about->windowHandle());
    QCOMPARE(about->windowHandle()->transientParent(), m_editor->windowHandle());
}

void TestFrmAbout::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("isDefault");

    // The rectangle is left, top, width and height: at 15 twips to the pixel, 88, 152, 105 and 25
    // pixels.
    QTest::newRow("Ok") << "cmdOk"
                        << "&Ok"
                        << "Ok" << QRect(1320, 2280, 1575, 375) << true;
    QTest::newRow("System Info") << "cmdSysInfo"
                                 << "&System Info"
                                 << "System Info" << QRect(4080, 2280, 1695, 375) << false;
}

void TestFrmAbout::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, accessibleName);
    QFETCH(QRect, twips);
    QFETCH(bool, isDefault);

    frmAbout *about = showAbout();
    QVERIFY(about);
    auto *button = about->findChild<QPushButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->accessibleName(), accessibleName);
    QCOMPARE(button->geometry(),
             Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height()));
    QCOMPARE(button->isDefault(), isDefault);
    // Child widgets inherit the box's bold font unless they set their own, so this fails if a
    // button merely takes over its parent's.
    QVERIFY(!button->font().bold());
    QCOMPARE(button->font().pointSizeF(), 8.25);
}

void TestFrmAbout::opensCentredWithoutTitleBar()
{
    // Wherever the main window is, the box opens in the middle of the screen.
    m_editor->move(10, 10);
    frmAbout *about = showAbout();
    QVERIFY(about);
    const QRect screen = about->screen()->geometry();
    const QRect frame = about->frameGeometry();
    // Equal sizes mean that the window manager put no border or title bar around the box.
    QCOMPARE(frame.size(), about->size());
    // One pixel of slack for rounding: on a screen 1280 wide a box of 463 leaves 817 over, so it
    // may start at 408 or 409, and its centre is then 639 or 640 against the screen's 639.
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1,
             qPrintable(QString::number(frame.x())));
    QVERIFY2(qAbs(frame.center().y() - screen.center().y()) <= 1,
             qPrintable(QString::number(frame.y())));

    // Ok comes first in the tab order, System Info after it.
    QTRY_COMPARE(QApplication::focusWidget(), about->cmdOk());
    QCOMPARE(about->cmdOk()->nextInFocusChain(), about->cmdSysInfo());
}

void TestFrmAbout::keyboardAndOkClose_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("clickOk");

    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("click on Ok") << 0 << true;
}

void TestFrmAbout::keyboardAndOkClose()
{
    QFETCH(int, key);
    QFETCH(bool, clickOk);

    // The pointer turns null when the box is deleted, which lets the test look at it after the
    // closing.
    QPointer<frmAbout> about = showAbout();
    QVERIFY(about);
    QTRY_COMPARE(QApplication::focusWidget(), about->cmdOk());
    if (clickOk)
        QTest::mouseClick(about->cmdOk(), Qt::LeftButton);
    else
        QTest::keyClick(about->cmdOk(), Qt::Key(key));
    // Not polled: aboutBox() has to give null as soon as the key or click returns, even if the box
    // itself is deleted in a later turn of the event loop.
    QCOMPARE(m_editor->help().aboutBox(), nullptr);
    // Unloaded, not merely hidden.
    QTRY_VERIFY(about.isNull());
    QVERIFY(m_editor->isVisible());
}

void TestFrmAbout::sysInfoOpensAndBoxStays()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    QSignalSpy requested(about, &frmAbout::sysInfoRequested);
    QTest::mouseClick(about->cmdSysInfo(), Qt::LeftButton);
    QCOMPARE(requested.size(), 1);
    QCOMPARE(m_editor->help().aboutBox(), about);
    QVERIFY(about->isVisible());
    QTRY_VERIFY(visibleTopLevel(QStringLiteral("frmSys")));
    QVERIFY(about->isVisible());

    // Pressing it again brings up the same System Info window, not a second one.
    QTest::mouseClick(about->cmdSysInfo(), Qt::LeftButton);
    int loaded = 0;
    // Each match adds 1, so this counts the visible windows of that name.
    for (QWidget *w : QApplication::topLevelWidgets())
        loaded += w->objectName() == QLatin1String("frmSys") && w->isVisible();
    QCOMPARE(loaded, 1);
}

// The main window is larger than the box and centred too, so it would cover the box if the
// window manager let it come above.
void TestFrmAbout::staysAboveMainWindow()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    // Checked before the main window is activated too, so that a later failure points to the
    // stacking and not to a box that was never drawn.
    QTRY_VERIFY(showsPicture(grab(about)));
    activateMainWindow();
    if (QTest::currentTestFailed())
        return;
    // A box sticking out beside the main window could show its picture without being kept above
    // it.
    QVERIFY(m_editor->frameGeometry().contains(about->frameGeometry()));
    QTRY_VERIFY(showsPicture(grab(about)));
}

void TestFrmAbout::secondShowOnlyRaises()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    // The main window takes the focus first; otherwise the box could still be active from its
    // first showing, and the check after the second request would prove nothing.
    activateMainWindow();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(showAbout(), about);
    QTRY_COMPARE(QApplication::activeWindow(), about);
    // The search goes through the editor's whole object tree, so a second box is counted even if
    // it is hidden.
    QCOMPARE(m_editor->findChildren<frmAbout *>().size(), 1);
}

void TestFrmAbout::reopensAfterOk()
{
    QPointer<frmAbout> first = showAbout();
    QVERIFY(first);
    QTest::mouseClick(first->cmdOk(), Qt::LeftButton);
    // Straight away, before the closed box is deleted: a fresh box, shown.
    frmAbout *second = showAbout();
    QVERIFY(second);
    QVERIFY(second != first.data());
    QVERIFY(second->isVisible());
    QTRY_VERIFY(first.isNull());
    // Looked at once more because deleting the first box must not take the new one along.
    QVERIFY(second->isVisible());
}

void TestFrmAbout::closingMainWindowTakesItAway()
{
    QPointer<frmAbout> about = showAbout();
    QVERIFY(about);
    // close() gives false when the window declines to close.
    QVERIFY(m_editor->close());
    QTRY_VERIFY(about.isNull());
    QVERIFY(!visibleTopLevel(QStringLiteral("frmAbout")));
}

void TestFrmAbout::screenshot()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    // The X server may not have the box's pixels yet right after it is exposed.
    QTRY_VERIFY(showsPicture(grab(about)));
    const QImage shot = grab(about);
    // The environment variable wins over the directory compiled in.
    const QString dir =
        qEnvironmentVariable("TARVIK_ARTIFACTS_DIR", QStringLiteral(TARVIK_ARTIFACTS_DIR));
    // Saving an image does not create its directory; mkpath also succeeds when the directory is
    // already there.
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(shot.save(dir + QStringLiteral("/about.png")));
}

QTEST_MAIN(TestFrmAbout)
#include "tst_frmabout.moc"
