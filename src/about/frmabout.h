// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QPushButton;
class QSvgRenderer;

// The About box: the product's picture, with Ok and System Info on it. It has no frame and no
// title bar, so Ok is the default button and Enter (or Escape) closes it from the keyboard.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *owner);

    QPushButton *cmdOk() const { return m_cmdOk; }
    QPushButton *cmdSysInfo() const { return m_cmdSysInfo; }

    static QString caption();

Q_SIGNALS:
    void sysInfoRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void cmdOkClick();
    void cmdSysInfoClick();
    void centreOnScreen();

    QSvgRenderer *m_picture;
    QPushButton *m_cmdOk;
    QPushButton *m_cmdSysInfo;
};
