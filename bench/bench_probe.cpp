// SPDX-License-Identifier: GPL-3.0-or-later
// One measurement per process, started by the benchmark programs so that each peak of memory
// and each start-up is its own. Prints one line of JSON (or "painted" for the start-up modes).
//   bench_probe read|decode|plain|editor FILE   open FILE: bare read(), read() and decoding into
//                                           a QString, bare QPlainTextEdit, the editor
//   bench_probe readthrough FILE           read FILE once in blocks, keeping none: the floor of
//                                           indexing a file too large to hold
//   bench_probe type-plain|type-editor FILE   open FILE, then time one key typed in its middle
//   bench_probe replace FILE               open FILE in the editor, then time Replace of the
//                                           frequent word; the peak is that of the Replace alone
//   bench_probe replace-ten FILE           the same ten times over, back and forth: the peak
//                                           shows what the undo history keeps of them
//   bench_probe startup-editor|startup-bare   print "painted" at the main window's first paint
//   bench_probe sysinfo-cpu|labels-cpu SECONDS   CPU share with the System Info window open, or
//                                           with two labels refreshed as often, for comparison

#include "benchinputs.h"
#include "benchservices.h"
#include "documentdriver.h"
#include "paintwaiter.h"
#include "procstatus.h"
#include "shell/frmeditor.h"
#include "sysinfo/sysinfolauncher.h"
#include "textarea/textarea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void printOpen(double seconds, long rssBefore, const char *extra = "")
{
    std::printf(
        "{\"seconds\": %.6f, \"rss_before_kb\": %ld, \"hwm_kb\": %ld, \"threads\": %ld%s}\n",
        seconds, rssBefore, ProcStatus::peakResidentKb(), ProcStatus::threads(), extra);
    // Tearing down a large document takes seconds and tells nothing.
    std::fflush(stdout);
    std::_Exit(0);
}

// A probe that would take most of the machine's memory stops with a message instead, so that a
// hopeless case (a widget making an object per line of 60 MB of line breaks) costs a figure,
// not the machine.
void watchMemory()
{
    long availableKb = 0;
    if (std::FILE *meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, meminfo)) {
            if (std::strncmp(line, "MemAvailable:", 13) == 0)
                availableKb = std::atol(line + 13);
        }
        std::fclose(meminfo);
    }
    if (availableKb <= 0)
        return;
    const long capKb = ProcStatus::residentKb() + availableKb * 6 / 10;
    std::thread([capKb] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (ProcStatus::residentKb() > capKb) {
                std::printf("{\"unavailable\": \"stopped at %ld MB, 60 %% of free memory\"}\n",
                            capKb / 1024);
                std::fflush(stdout);
                std::_Exit(0);
            }
        }
    }).detach();
}

// The file's bytes by read(), or false.
bool readAll(const char *path, std::vector<char> &buffer)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return false;
    buffer.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    ::close(fd);
    return true;
}

// The floor of any open: the bytes read and decoded into the program's string type.
int openWithDecode(const char *path)
{
    const long before = ProcStatus::residentKb();
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buffer;
    if (!readAll(path, buffer))
        return 1;
    const QString text = QString::fromUtf8(buffer.data(), qsizetype(buffer.size()));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    char extra[64];
    std::snprintf(extra, sizeof extra, ", \"chars\": %lld", static_cast<long long>(text.size()));
    printOpen(seconds, before, extra);
    return 0;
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

int readThrough(const char *path)
{
    const long before = ProcStatus::residentKb();
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    std::vector<char> buffer(size_t(8) << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0)
            return 1;
        if (got == 0)
            break;
    }
    ::close(fd);
    printOpen(double(clock.nsecsElapsed()) / 1e9, before);
    return 0;
}

// The Qt widget alone, given the file's bytes as UTF-8: what any Qt editor pays at least.
int openWithPlainTextEdit(const char *path)
{
    QPlainTextEdit edit;
    edit.resize(640, 400);
    edit.show();
    PaintWaiter painted(&edit);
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

// Notes when the text first shows on screen while a file is opened: a paint of the view with
// text in it.
class FirstTextPaint : public QObject {
public:
    FirstTextPaint(QWidget *view, TextArea &area, const QElapsedTimer &clock)
        : m_area(area), m_clock(clock)
    {
        view->installEventFilter(this);
        for (QObject *child : view->findChildren<QObject *>())
            child->installEventFilter(this);
    }
    double seconds() const { return m_seconds; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_seconds < 0 && event->type() == QEvent::Paint && m_area.length() > 0)
            m_seconds = double(m_clock.nsecsElapsed()) / 1e9;
        return QObject::eventFilter(watched, event);
    }

private:
    TextArea &m_area;
    const QElapsedTimer &m_clock;
    double m_seconds = -1;
};

int openWithEditor(const char *path)
{
    BenchServices services;
    frmEditor editor(services.services());
    editor.show();
    DocumentDriver driver(editor, services);
    PaintWaiter painted(driver.view());
    painted.waitAfter(-1, 10000);
    painted.repaintNow();
    const long before = ProcStatus::residentKb();
    QElapsedTimer clock;
    clock.start();
    const FirstTextPaint first(driver.view(), driver.textArea(), clock);
    if (!driver.open(QString::fromLocal8Bit(path))) {
        std::printf("{\"unavailable\": \"open refused: %s\"}\n",
                    qPrintable(driver.lastError().simplified().replace(u'"', u'\'')));
        return 0;
    }
    // The caret ready at the start, as after any open.
    driver.textArea().setSelStart(0);
    if (!painted.repaintNow())
        return 1;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    char extra[128];
    std::snprintf(extra, sizeof extra, ", \"chars\": %lld, \"first_paint_seconds\": %.6f",
                  static_cast<long long>(driver.textArea().length()),
                  first.seconds() >= 0 ? first.seconds() : seconds);
    printOpen(seconds, before, extra);
    return 0;
}

// One key typed in the middle of the open document, until it is painted.
void printKey(QWidget *keys, PaintWaiter &painted, double openSeconds)
{
    QCoreApplication::processEvents();
    painted.repaintNow();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(keys, 'x');
    QCoreApplication::processEvents();
    if (!painted.repaintNow())
        std::_Exit(1);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    char extra[64];
    std::snprintf(extra, sizeof extra, ", \"open_seconds\": %.6f", openSeconds);
    printOpen(seconds, 0, extra);
}

int typeWithPlainTextEdit(const char *path)
{
    QPlainTextEdit edit;
    edit.resize(640, 400);
    edit.show();
    PaintWaiter painted(&edit);
    painted.waitAfter(-1, 10000);
    QElapsedTimer clock;
    clock.start();
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    file.close();
    painted.repaintNow();
    const double openSeconds = double(clock.nsecsElapsed()) / 1e9;
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition((edit.document()->characterCount() - 1) / 2);
    edit.setTextCursor(cursor);
    edit.setFocus();
    printKey(&edit, painted, openSeconds);
    return 0;
}

int typeWithEditor(const char *path)
{
    BenchServices services;
    frmEditor editor(services.services());
    editor.show();
    DocumentDriver driver(editor, services);
    PaintWaiter painted(driver.view());
    painted.waitAfter(-1, 10000);
    QElapsedTimer clock;
    clock.start();
    if (!driver.open(QString::fromLocal8Bit(path))) {
        std::printf("{\"unavailable\": \"open refused: %s\"}\n",
                    qPrintable(driver.lastError().simplified().replace(u'"', u'\'')));
        return 0;
    }
    painted.repaintNow();
    const double openSeconds = double(clock.nsecsElapsed()) / 1e9;
    driver.textArea().setSelStart(driver.textArea().length() / 2);
    driver.textArea().setFocus();
    printKey(driver.view(), painted, openSeconds);
    return 0;
}

// Replace of the frequent word through the Replace window, until painted, `times` times (back
// and forth, each a change of the whole document). The peak of memory is counted from the first
// click on: the open's own peak is forgotten first.
int replaceWithEditor(const char *path, int times)
{
    BenchServices services;
    frmEditor editor(services.services());
    editor.show();
    DocumentDriver driver(editor, services);
    PaintWaiter painted(driver.view());
    painted.waitAfter(-1, 10000);
    if (!driver.open(QString::fromLocal8Bit(path)))
        return 1;
    painted.repaintNow();
    editor.mnuToolsItemClick(1);
    QWidget *window = DocumentDriver::window(QStringLiteral("frmReplace"));
    auto *from = window ? window->findChild<QLineEdit *>(QStringLiteral("FromText")) : nullptr;
    auto *to = window ? window->findChild<QLineEdit *>(QStringLiteral("ToText")) : nullptr;
    auto *click =
        window ? window->findChild<QPushButton *>(QStringLiteral("CmdSubstitute")) : nullptr;
    if (!from || !to || !click) {
        std::printf("{\"unavailable\": \"no Replace window in this build\"}\n");
        return 0;
    }
    const QString word = QString::fromUtf16(BenchInputs::FrequentWord);
    from->setText(word);
    to->setText(word.toUpper());
    QCoreApplication::processEvents();
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly))
        clear.write("5");
    const long before = ProcStatus::residentKb();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < times; ++i) {
        if (i > 0) {
            from->setText(i % 2 ? word.toUpper() : word);
            to->setText(i % 2 ? word : word.toUpper());
        }
        click->click();
        QCoreApplication::processEvents();
        if (!painted.repaintNow())
            return 1;
    }
    printOpen(double(clock.nsecsElapsed()) / 1e9, before);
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
    if (argc == 3 && !mode.endsWith("-cpu"))
        watchMemory();
    if (mode == "read" && argc == 3)
        return openWithRead(argv[2]);
    if (mode == "decode" && argc == 3)
        return openWithDecode(argv[2]);
    if (mode == "readthrough" && argc == 3)
        return readThrough(argv[2]);
    const bool onScreen = mode.startsWith("startup") || mode.endsWith("-cpu");
    if (!onScreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (mode == "plain" && argc == 3)
        return openWithPlainTextEdit(argv[2]);
    if (mode == "editor" && argc == 3)
        return openWithEditor(argv[2]);
    if (mode == "type-plain" && argc == 3)
        return typeWithPlainTextEdit(argv[2]);
    if (mode == "type-editor" && argc == 3)
        return typeWithEditor(argv[2]);
    if (mode == "replace" && argc == 3)
        return replaceWithEditor(argv[2], 1);
    if (mode == "replace-ten" && argc == 3)
        return replaceWithEditor(argv[2], 10);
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
