// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmsys.h"

#include "platform/screenpainter.h"
#include "platform/systemreadings.h"
#include "platform/twips.h"
#include "platform/x11desktop.h"
#include "sysinfo/sysinfoformat.h"
#include "sysinfo/valuelabel.h"
#include "sysinfo/zoomwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int CaptionLeft = 360;
constexpr int CaptionHeight = 195;
constexpr int ValueLeft = 2280;
constexpr int ValueWidth = 2415;
constexpr int ValueHeight = 255;

// The tick rewrites its labels twenty times a second; an unchanged text is not set again, so
// the label is not repainted. A screen reader hears of the ticking figures once a second.
void setCaption(ValueLabel *label, const QString &text,
                ValueLabel::Pace pace = ValueLabel::Pace::Ticking)
{
    label->setFigure(text, pace);
}

} // namespace

frmSys::frmSys(const Services &services, QWidget *owner)
    : QWidget(owner, Qt::Window), m_services(services),
      m_clockFormat(SysInfoFormat::clockFormat(m_locale))
{
    setObjectName(QStringLiteral("frmSys"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("System Info"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/sysinfo.svg")));
    // 8.25 pt in an Arial-metric face is the classic toolkit default the layout was drawn for:
    // every caption then fits the 128-pixel column before the values, which the desktop's wider
    // default font overruns.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    setFont(font);
    move(Twips::toPixelsX(3510), Twips::toPixelsY(1545));
    resize(Twips::toPixelsX(4650), Twips::toPixelsY(5670));

    m_lblName = addRow(360, "Label1", QStringLiteral("System Name : "), 1110, "lblName");
    m_lblTime = addRow(720, "Label9", QStringLiteral("System Time : "), 1035, "lblTime");
    m_lblDate = addRow(1080, "Label8", QStringLiteral("System Date : "), 1035, "lblDate");
    m_lblVersion = addRow(1440, "Label7", QStringLiteral("System Version : "), 1215, "lblVersion");
    m_lblSpace = addRow(1800, "lebl6", QStringLiteral("Free Disk Space (C): "), 1515, "lblSpace");
    m_lblRes = addRow(2160, "lbl7", QStringLiteral("Display Resolution : "), 1440, "lblRes");
    m_lblUsedMem = addRow(2520, "Label4", QStringLiteral("Total Memory :"), 1050, "lblUsedMem");
    m_lblTotalPhys =
        addRow(2880, "Label3", QStringLiteral("Total Physical Memory:"), 1635, "lblTotalPhys");
    m_lblAvailPhys =
        addRow(3240, "Label2", QStringLiteral("Available Physical Mem: "), 1755, "lblAvailPhys");
    m_lblTotalPageFile = addRow(3600, "Label11", QStringLiteral("Total Page File Size : "), 1545,
                                "lblTotalPageFile");
    m_lblAvailPageFile = addRow(3960, "Label10", QStringLiteral("Available Page File Size :"), 1785,
                                "lblAvailPageFile");
    m_lblTotalVirt =
        addRow(4320, "Label6", QStringLiteral("Total Virtual Memory: "), 1530, "lblTotalVirt");
    m_lblAvailVirt =
        addRow(4680, "Label5", QStringLiteral("Available Virtual Memory: "), 1815, "lblAvailVirt");

    m_text1 = new QLineEdit(QStringLiteral("c"), this);
    m_text1->setObjectName(QStringLiteral("text1"));
    m_text1->setGeometry(Twips::toPixels(120, 1800, 255, 285));
    m_text1->hide();

    m_cmdEnd = new QPushButton(QStringLiteral("Ok"), this);
    m_cmdEnd->setObjectName(QStringLiteral("cmdEnd"));
    m_cmdEnd->setGeometry(Twips::toPixels(1200, 5160, 2175, 375));
    connect(m_cmdEnd, &QPushButton::clicked, this, &frmSys::cmdEndClick);
    m_cmdEnd->setFocus();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(TimerInterval);
    connect(m_timer1, &QTimer::timeout, this, &frmSys::Timer1Timer);
}

void frmSys::setVisible(bool visible)
{
    // Shown where it was designed to be, at every scale.
    if (visible && !isVisible())
        X11Desktop::showWithoutSizeIncrements(*this, [this] { QWidget::setVisible(true); });
    else
        QWidget::setVisible(visible);
}

void frmSys::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused Ok button, as on the desktop this window was designed for; Qt
    // does that only inside dialogs.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_cmdEnd->hasFocus()) {
        m_cmdEnd->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

ValueLabel *frmSys::addRow(int top, const char *captionName, const QString &caption,
                           int captionWidth, const char *valueName)
{
    auto *captionLabel = new QLabel(caption, this);
    captionLabel->setObjectName(QLatin1String(captionName));
    captionLabel->setGeometry(Twips::toPixels(CaptionLeft, top, captionWidth, CaptionHeight));
    // Sized to its caption in the font actually used, as the designed width was.
    captionLabel->adjustSize();

    auto *valueLabel = new ValueLabel(QLatin1String(valueName), this);
    valueLabel->setObjectName(QLatin1String(valueName));
    // A screen reader reads each figure with its caption, without the trailing colon.
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    valueLabel->setAccessibleDescription(name.trimmed());
    captionLabel->setBuddy(valueLabel);
    valueLabel->setGeometry(Twips::toPixels(ValueLeft, top, ValueWidth, ValueHeight));
    valueLabel->setFixedSize(valueLabel->size());
    return valueLabel;
}

void frmSys::load()
{
    m_openedFrom = QApplication::activeWindow();
    if (m_services.painter) {
        // Where the compositor alone places windows, nothing can be drawn for this one before
        // it is on the screen: it is shown first, and the zoom drawn over it.
        if (m_services.painter->needsShownWindow())
            showBeforeZoom();
        ZoomWindowOpen(*this, ZoomSteps, *m_services.painter);
    }
    sGetComputerName();
    if (m_services.readings) {
        const OsVersion version = m_services.readings->osVersion();
        m_lblVersion->setFigure(SysInfoFormat::versionText(version.major, version.minor),
                                ValueLabel::Pace::Now);
    }
    DiskSpace(m_text1->text());
    DeviceInfo();
    m_timer1->start();
}

void frmSys::showBeforeZoom()
{
    show();
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < ShowWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    repaint();
}

QString frmSys::sGetComputerName()
{
    QString name = m_services.readings ? m_services.readings->computerName() : QString();
    m_lblName->setFigure(name, ValueLabel::Pace::Now);
    return name;
}

qint64 frmSys::DiskSpace(const QString &drivePath)
{
    const QChar letter = SysInfoFormat::driveLetter(drivePath);
    if (letter.isNull() || !m_services.readings)
        return -1;
    const qint64 bytes = m_services.readings->freeDiskSpace(letter);
    if (bytes < 0)
        return -1;
    m_lblSpace->setFigure(SysInfoFormat::freeSpaceText(bytes, m_locale), ValueLabel::Pace::Now);
    return bytes;
}

void frmSys::DeviceInfo()
{
    if (!m_services.readings)
        return;
    const ColourDepth depth = m_services.readings->colourDepth(this);
    if (const auto caption = SysInfoFormat::colourDepthCaption(depth.bitsPerPixel, depth.planes)) {
        m_lblRes->setFigure(*caption, ValueLabel::Pace::Now);
        // The longest captions do not fit the label's designed width.
        m_lblRes->setToolTip(*caption);
    }
}

void frmSys::Timer1Timer()
{
    // The clock and the date change once a second at most; the texts are built only then.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    const bool newSecond = second != m_shownSecond;
    QDateTime now;
    if (newSecond) {
        m_shownSecond = second;
        now = QDateTime::fromSecsSinceEpoch(second);
        setCaption(m_lblTime, m_locale.toString(now.time(), m_clockFormat));
    }
    if (m_services.readings) {
        const MemoryStatus memory = m_services.readings->memoryStatus();
        if (!m_memoryShown || memory.memoryLoad != m_shownMemory.memoryLoad)
            setCaption(m_lblUsedMem, SysInfoFormat::memoryLoadText(memory.memoryLoad));
        showKiloBytes(m_lblTotalPhys, memory.totalPhys, m_shownMemory.totalPhys);
        showKiloBytes(m_lblAvailPhys, memory.availPhys, m_shownMemory.availPhys);
        showKiloBytes(m_lblTotalPageFile, memory.totalPageFile, m_shownMemory.totalPageFile);
        showKiloBytes(m_lblAvailPageFile, memory.availPageFile, m_shownMemory.availPageFile);
        showKiloBytes(m_lblTotalVirt, memory.totalVirtual, m_shownMemory.totalVirtual);
        showKiloBytes(m_lblAvailVirt, memory.availVirtual, m_shownMemory.availVirtual);
        m_shownMemory = memory;
        m_memoryShown = true;
    }
    if (newSecond && now.date() != m_shownDate) {
        m_shownDate = now.date();
        setCaption(m_lblDate, SysInfoFormat::dateText(m_shownDate, m_locale));
    }
    if (newSecond) {
        for (ValueLabel *label :
             {m_lblTime, m_lblDate, m_lblUsedMem, m_lblTotalPhys, m_lblAvailPhys,
              m_lblTotalPageFile, m_lblAvailPageFile, m_lblTotalVirt, m_lblAvailVirt})
            label->announce();
    }
}

void frmSys::showKiloBytes(ValueLabel *label, quint64 bytes, quint64 shown)
{
    if (!m_memoryShown || bytes != shown)
        setCaption(label, SysInfoFormat::kiloByteText(bytes, m_locale));
}

void frmSys::cmdEndClick()
{
    if (m_services.painter)
        ZoomWindowClose(*this, ZoomSteps, *m_services.painter);
    close();
}

void frmSys::giveKeyboardBack(QWidget *window)
{
    // Asked while this window still has the keyboard, as a compositor requires of a program
    // that moves the keyboard to another of its windows. Some give it to the owner all the same
    // once this window is gone (mutter): it is asked again from there, once.
    window->activateWindow();
    QPointer<QWidget> back = window;
    auto *watch = new QObject(window);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, watch,
                     [back, watch](QWindow *now) {
                         if (!now)
                             return;
                         if (back && back->isVisible() && now != back->windowHandle())
                             back->activateWindow();
                         watch->deleteLater();
                     });
    QTimer::singleShot(FocusBackMs, watch, &QObject::deleteLater);
}

void frmSys::closeEvent(QCloseEvent *event)
{
    // Unloading stops the clock at once, not when the window is finally deleted.
    m_timer1->stop();
    if (m_openedFrom && m_openedFrom != this && m_openedFrom->isVisible() && isActiveWindow())
        giveKeyboardBack(m_openedFrom);
    QWidget::closeEvent(event);
}
