// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/frmabout.h"

#include "platform/twips.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>

namespace {
const QColor BackColor(0xC0, 0xC0, 0xC0);

// The box was drawn for MS Sans Serif 8.25 pt; these are the nearest sans-serif faces Linux
// desktops carry, in order, with the desktop's own sans-serif face behind them.
QFont aboutFont(bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}
} // namespace

frmAbout::frmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_picture(new QSvgRenderer(QStringLiteral(":/about/about.svg"), this)),
      m_cmdOk(new QPushButton(tr("&Ok"), this)),
      m_cmdSysInfo(new QPushButton(tr("&System Info"), this))
{
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(caption());
    setAccessibleName(caption());
    // The picture carries the product's name and version; say them for a screen reader.
    setAccessibleDescription(tr("Tarvik Text Editor, version 1.1.0"));
    setFont(aboutFont(true));
    setFixedSize(Twips::toPixelsX(6945), Twips::toPixelsY(2790));

    m_cmdOk->setObjectName(QStringLiteral("cmdOk"));
    m_cmdOk->setAccessibleName(tr("Ok"));
    m_cmdOk->setFont(aboutFont(false));
    m_cmdOk->setGeometry(Twips::toPixels(1320, 2280, 1575, 375));
    m_cmdOk->setDefault(true);

    m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_cmdSysInfo->setAccessibleName(tr("System Info"));
    m_cmdSysInfo->setFont(aboutFont(false));
    m_cmdSysInfo->setGeometry(Twips::toPixels(4080, 2280, 1695, 375));

    setTabOrder(m_cmdOk, m_cmdSysInfo);
    m_cmdOk->setFocus();

    connect(m_cmdOk, &QPushButton::clicked, this, &frmAbout::cmdOkClick);
    connect(m_cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfoClick);

    centreOnScreen();
}

QString frmAbout::caption()
{
    return QStringLiteral("About Tarvik TextEditor 1.1.0");
}

void frmAbout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackColor);
    // Drawn to the box's size rather than the picture's, so it still fills it at any DPI.
    painter.setRenderHint(QPainter::Antialiasing);
    m_picture->render(&painter, QRectF(rect()));
}

void frmAbout::cmdOkClick()
{
    close();
}

void frmAbout::cmdSysInfoClick()
{
    Q_EMIT sysInfoRequested();
}

void frmAbout::centreOnScreen()
{
    const QScreen *screen = parentWidget() && parentWidget()->screen()
                                ? parentWidget()->screen()
                                : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
}
