// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionscreenpainter.h"
#include "platform/twips.h"
#include "platform/x11desktop.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "sysinfo/frmsys.h"
#include "sysinfo/sysinfolauncher.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

namespace {

// The program's own painter, which also keeps the rectangles it draws.
class RecordingPainter : public SessionScreenPainter {
public:
    void drawRectangle(const QRect &rect) override
    {
        rectangles.append(rect);
        SessionScreenPainter::drawRectangle(rect);
    }
    QList<QRect> rectangles;
};

} // namespace

// Under a window manager that frames its windows: the opening zoom of the System Info window
// ends on the frame the window is then shown in, whatever the state of the window it belongs to,
// and at every scale (the test command runs it at 100, 150, 175 and 200 %).
class TestZoomPrediction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void openingEndsOnTheFrame_data();
    void openingEndsOnTheFrame();
};

void TestZoomPrediction::initTestCase()
{
    prepareTestEnvironment();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestZoomPrediction::openingEndsOnTheFrame_data()
{
    QTest::addColumn<Qt::WindowState>("ownerState");
    QTest::newRow("owner normal") << Qt::WindowNoState;
    QTest::newRow("owner maximised") << Qt::WindowMaximized;
    QTest::newRow("owner full screen") << Qt::WindowFullScreen;
}

void TestZoomPrediction::openingEndsOnTheFrame()
{
    QFETCH(Qt::WindowState, ownerState);
    QWidget owner;
    owner.resize(569, 357);
    owner.setWindowState(ownerState);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The window manager has framed, maximised or filled the screen with it.
    if (ownerState == Qt::WindowNoState)
        QTRY_VERIFY(owner.frameGeometry().size() != owner.size());
    else
        QTRY_VERIFY(owner.width() > owner.screen()->availableGeometry().width() / 2);

    FakeServices fakes;
    RecordingPainter painter;
    Services services = fakes.services();
    services.painter = &painter;
    SysInfoLauncher launcher(services, &owner);
    launcher.show();
    frmSys *window = launcher.window();
    QVERIFY(window);
    QCOMPARE(painter.rectangles.size(), frmSys::ZoomSteps);
    // Once the window manager has framed the window and put it in place: the last rectangle is
    // its outer rectangle to the pixel, at every scale, and that is where it was designed to be.
    QTRY_VERIFY(window->frameGeometry().size() != window->size());
    QTRY_COMPARE(X11Desktop::outerRect(*window).value_or(QRect()), painter.rectangles.last());
    const double ratio = window->devicePixelRatioF();
    const QPoint designed(int(std::lround(Twips::toPixelsX(3510) * ratio)),
                          int(std::lround(Twips::toPixelsY(1545) * ratio)));
    QCOMPARE(painter.rectangles.last().topLeft(), designed);
}

QTEST_MAIN(TestZoomPrediction)
#include "tst_zoomprediction.moc"
