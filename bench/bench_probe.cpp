// One measurement per process, started by the benchmark programs so that each peak of memory
// and each start-up is its own. Prints one line of JSON (or "painted" for the start-up modes).
//   bench_probe read|plain|editor FILE    open FILE: bare read(), bare QPlainTextEdit, the editor
//   bench_probe startup-editor|startup-bare   print "painted" at the main window's first paint
//   bench_probe sysinfo-cpu|labels-cpu SECONDS   CPU share with the System Info window open, or
//                                           with two labels refreshed as often, for comparison

#include "benchservices.h"
#include "documentdriver.h"
#include "paintwaiter.h"
#include "procstatus.h"
#include "shell/frmeditor.h"
#include "shell/textarea.h"
#include "sysinfo/sysinfolauncher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void printOpen(double seconds, long rssBefore, const char *extra = "")
{
    std::printf("{\"seconds\": %.6f, \"rss_before_kb\": %ld, \"hwm_kb\": %ld%s}\n", seconds,
                rssBefore, ProcStatus::peakResidentKb(), extra);
    // Tearing down a large document takes seconds and tells nothing.
    std::fflush(stdout);
    std::_Exit(0);
}

int openWithRead(const char *path)
{
    const long before = ProcStatus::residentKb();
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return 1;
    std::vector<char> buffer(size_t(info.st_size));
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got <= 0)
            return 1;
        done += size_t(got);
    }
    ::close(fd);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    printOpen(seconds, before);
    return 0;
}

// The Qt widget alone, given the file's bytes as UTF-8: what any Qt editor pays at least.
int openWithPlainTextEdit(const char *path)
{
    QPlainTextEdit edit;
    edit.resize(640, 400);
    edit.show();
    PaintWaiter painted(edit.viewport());
    painted.waitAfter(-1, 10000);
    painted.repaintNow();
    const long before = ProcStatus::residentKb();
    QElapsedTimer clock;
    clock.start();
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    file.close();
    if (!painted.repaintNow())
        return 1;
    printOpen(double(clock.nsecsElapsed()) / 1e9, before);
    return 0;
}

int openWithEditor(const char *path)
{
    BenchServices services;
    frmEditor editor(services.services());
    editor.show();
    DocumentDriver driver(editor, services);
    PaintWaiter painted(driver.viewport());
    painted.waitAfter(-1, 10000);
    painted.repaintNow();
    const long before = ProcStatus::residentKb();
    QElapsedTimer clock;
    clock.start();
    if (!driver.open(QString::fromLocal8Bit(path))) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(driver.lastError()));
        return 1;
    }
    if (!painted.repaintNow())
        return 1;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    char extra[64];
    std::snprintf(extra, sizeof extra, ", \"chars\": %d",
                  driver.textEdit()->document()->characterCount() - 1);
    printOpen(seconds, before, extra);
    return 0;
}

// Says "painted" at the first paint of the window and ends at once; the parent times the line.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *window) : m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    QWidget *m_window;
};

int startupEditor(QApplication &app)
{
    BenchServices services;
    frmEditor editor(services.services());
    FirstPaint firstPaint(&editor);
    app.installEventFilter(&firstPaint);
    editor.show();
    return app.exec();
}

int startupBare(QApplication &app)
{
    QMainWindow window;
    window.setCentralWidget(new QPlainTextEdit(&window));
    window.resize(570, 360);
    FirstPaint firstPaint(&window);
    app.installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}

// Runs the event loop for a while and gives the share of one core the process took meanwhile.
double cpuShareOver(double seconds)
{
    const double cpuBefore = ProcStatus::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (ProcStatus::cpuSeconds() - cpuBefore) / (double(clock.nsecsElapsed()) / 1e9);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int sysInfoCpu(double seconds)
{
    BenchServices services;
    frmEditor editor(services.services());
    editor.show();
    settle(300);
    editor.sysInfo().show();
    settle(500);
    if (!DocumentDriver::window(QStringLiteral("frmSys"))) {
        std::printf("{\"unavailable\": \"no System Info window in this build\"}\n");
        return 0;
    }
    std::printf("{\"cpu_share\": %.6f}\n", cpuShareOver(seconds));
    return 0;
}

// The least a window refreshing a clock and a memory figure every 50 ms can cost.
int labelsCpu(double seconds)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *clockLabel = new QLabel(&window);
    auto *memoryLabel = new QLabel(&window);
    layout->addWidget(clockLabel);
    layout->addWidget(memoryLabel);
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [clockLabel, memoryLabel] {
        clockLabel->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
        QFile meminfo(QStringLiteral("/proc/meminfo"));
        if (meminfo.open(QIODevice::ReadOnly))
            memoryLabel->setText(QString::fromLatin1(meminfo.readLine(256)).simplified());
    });
    timer.start(50);
    settle(800);
    std::printf("{\"cpu_share\": %.6f}\n", cpuShareOver(seconds));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_probe MODE [FILE|SECONDS]\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    if (mode == "read" && argc == 3)
        return openWithRead(argv[2]);
    const bool onScreen = mode.startsWith("startup") || mode.endsWith("-cpu");
    if (!onScreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (mode == "plain" && argc == 3)
        return openWithPlainTextEdit(argv[2]);
    if (mode == "editor" && argc == 3)
        return openWithEditor(argv[2]);
    if (mode == "startup-editor")
        return startupEditor(app);
    if (mode == "startup-bare")
        return startupBare(app);
    if (mode == "sysinfo-cpu" && argc == 3)
        return sysInfoCpu(std::atof(argv[2]));
    if (mode == "labels-cpu" && argc == 3)
        return labelsCpu(std::atof(argv[2]));
    std::fprintf(stderr, "bench_probe: unknown mode %s\n", argv[1]);
    return 2;
}
