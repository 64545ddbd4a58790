// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"
#include "platform/systemreadings.h"

#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class ValueLabel;

// The System Info window: four figures read once at load, the clock and memory figures on every
// tick of Timer1.
class frmSys : public QWidget {
    Q_OBJECT

public:
    static constexpr int ZoomSteps = 300;
    static constexpr int TimerInterval = 50;
    // How long load() waits for the compositor to put the window on the screen, where it must
    // be there before the zoom.
    static constexpr int ShowWaitMs = 2000;
    // How long after closing it sees to it that the window it was opened from has the keyboard.
    static constexpr int FocusBackMs = 1000;

    frmSys(const Services &services, QWidget *owner);

    // The window's Load: the opening animation where it is about to appear, then the one-time
    // figures, and the timer starts. The caller shows the window afterwards.
    void load();

    QString sGetComputerName();
    // Free bytes of the drive drivePath names, or -1 when it cannot be queried.
    qint64 DiskSpace(const QString &drivePath);
    void DeviceInfo();

    void cmdEndClick();
    void Timer1Timer();

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ValueLabel *addRow(int top, const char *captionName, const QString &caption, int captionWidth,
                       const char *valueName);
    void showBeforeZoom();
    void showKiloBytes(ValueLabel *label, quint64 bytes, quint64 shown);
    void giveKeyboardBack(QWidget *window);

    Services m_services;
    // The window that was active when this one opened (the About box), which gets the keyboard
    // back when it closes: left to itself a compositor gives it to the owner instead (mutter).
    QPointer<QWidget> m_openedFrom;
    QLocale m_locale;
    QString m_clockFormat;
    // What the tick last wrote, so that it formats only what changed.
    qint64 m_shownSecond = -1;
    QDate m_shownDate;
    MemoryStatus m_shownMemory;
    bool m_memoryShown = false;

    ValueLabel *m_lblName = nullptr;
    ValueLabel *m_lblTime = nullptr;
    ValueLabel *m_lblDate = nullptr;
    ValueLabel *m_lblVersion = nullptr;
    ValueLabel *m_lblSpace = nullptr;
    ValueLabel *m_lblRes = nullptr;
    ValueLabel *m_lblUsedMem = nullptr;
    ValueLabel *m_lblTotalPhys = nullptr;
    ValueLabel *m_lblAvailPhys = nullptr;
    ValueLabel *m_lblTotalPageFile = nullptr;
    ValueLabel *m_lblAvailPageFile = nullptr;
    ValueLabel *m_lblTotalVirt = nullptr;
    ValueLabel *m_lblAvailVirt = nullptr;
    QLineEdit *m_text1 = nullptr;
    QPushButton *m_cmdEnd = nullptr;
    QTimer *m_timer1 = nullptr;
};
