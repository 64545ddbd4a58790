#include "platform/sessionscreenpainter.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "sysinfo/frmsys.h"
#include "sysinfo/sysinfolauncher.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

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
// ends on the frame the window is then shown in, whatever the state of the window it belongs to.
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
        QTRY_VERIFY(owner.width() > 800);

    FakeServices fakes;
    RecordingPainter painter;
    Services services = fakes.services();
    services.painter = &painter;
    SysInfoLauncher launcher(services, &owner);
    launcher.show();
    frmSys *window = launcher.window();
    QVERIFY(window);
    QCOMPARE(painter.rectangles.size(), frmSys::ZoomSteps);
    // Once the window manager has framed the window and put it in place.
    QTRY_VERIFY(window->frameGeometry().size() != window->size());
    QTRY_COMPARE(window->frameGeometry(), painter.rectangles.last());
}

QTEST_MAIN(TestZoomPrediction)
#include "tst_zoomprediction.moc"
