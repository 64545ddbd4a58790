// SPDX-License-Identifier: GPL-3.0-or-later
#include "longwork/openprogress.h"

#include <QEvent>

// Shows a line of text over a widget and keeps it in that widget's lower right corner. The
// position depends on the size of both, so place() runs again whenever setDone() changes the text
// or the event filter sees the parent resized.
OpenProgress::OpenProgress(QWidget *over, Task task) : QLabel(over), m_task(task)
{
    switch (task) {
    case Task::Reading:
        setObjectName(QStringLiteral("openProgress"));
        break;
    case Task::Saving:
        setObjectName(QStringLiteral("saveProgress"));
        break;
    case Task::Searching:
        setObjectName(QStringLiteral("searchProgress"));
        break;
    }
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    setMargin(4);
    // A click on it is meant for the text underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setDone(0, 1);
    over->installEventFilter(this);
    place();
    raise();
}

void OpenProgress::setDone(qint64 done, qint64 total)
{
    // A total of zero or less counts as complete and is never divided by. Otherwise the result is
    // rounded down: 2 of 3 gives 200 / 3 = 66.
    const int percent = total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 100;
    switch (m_task) {
    case Task::Reading:
        setText(tr("Reading the file: %1 %").arg(percent));
        break;
    case Task::Saving:
        setText(tr("Saving the file: %1 %").arg(percent));
        break;
    case Task::Searching:
        // The search tells nothing of how far it is.
        setText(tr("Searching the text"));
        break;
    }
    // Sized to the new text first, since place() reckons with the label's width.
    adjustSize();
    place();
}

bool OpenProgress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void OpenProgress::place()
{
    // A parent 300 wide and a label 100 wide give x = 300 - 100 - 24 = 176; a parent too narrow
    // gives 0.
    const QWidget *over = parentWidget();
    if (!over)
        return;
    // The lower right corner, clear of the scroll bar.
    move(std::max(0, over->width() - width() - 24), std::max(0, over->height() - height() - 8));
}
