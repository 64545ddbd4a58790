// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/designedlayout.h"

#include "platform/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace DesignedLayout {

int captionWidth(const QPushButton *button)
{
    QString caption = button->text();
    // The access key marker takes no width on the button, so "&Find" is measured as "Find".
    caption.remove(QLatin1Char('&'));
    // The style's own size hint also rounds up to a preferred width (80 pixels in Fusion),
    // which is taste, not clipping; only the caption and the button's margins count here.
    const QStyle *style = button->style();
    const int margins = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                             style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
    return button->fontMetrics().horizontalAdvance(caption) + margins;
}

void placeButton(QPushButton *button, double left, double top, double width, double height)
{
    QRect r = Twips::toPixels(left, top, width, height);
    // The left edge stays put, so the button grows to the right: 70 pixels designed and 82 needed
    // gives 82.
    r.setWidth(std::max(r.width(), captionWidth(button)));
    r.setHeight(std::max(r.height(), button->fontMetrics().height() + 4));
    button->setGeometry(r);
}

void placeTextBox(QLineEdit *box, double left, double top, double width, double height)
{
    QRect r = Twips::toPixels(left, top, width, height);
    // Only the height can grow; the width stays as designed.
    r.setHeight(std::max(r.height(), box->minimumSizeHint().height()));
    box->setGeometry(r);
}

void placeLabel(QLabel *label, double left, double top)
{
    label->adjustSize();
    label->move(Twips::toPixelsX(left), Twips::toPixelsY(top));
}

// Call this after the controls are placed: it reads their geometry once, and later moves do not
// enlarge the window.
void fixClientSize(QWidget *window, double width, double height)
{
    QSize size(Twips::toPixelsX(width), Twips::toPixelsY(height));
    const QList<QWidget *> controls = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *control : controls) {
        const QRect r = control->geometry();
        // QRect::right() is left + width - 1, so a control at 10 that is 50 wide has right 59 and
        // needs a width of 60.
        size = size.expandedTo(QSize(r.right() + 1, r.bottom() + 1));
    }
    window->setFixedSize(size);
}

} // namespace DesignedLayout
