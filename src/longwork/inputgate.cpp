// SPDX-License-Identifier: GPL-3.0-or-later
#include "longwork/inputgate.h"

#include "textarea/textarea.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace {

// Filters the application's events while the gate lives and sorts its widgets' input into pass,
// refuse and hold. eventFilter() first recognises an event already let pass on its way up to a
// parent, then asks judge(), and puts a copy of what must wait into m_held. defer() adds commands
// to the same list, so events and commands keep one common order. The destructor hands the list to
// the event loop, unless drop() has emptied it.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool within(const QWidget *widget, const QWidget *outer)
{
    // A null `outer` contains nothing, as when no popup is open. isAncestorOf() is false for the
    // widget itself, hence the comparison, and also across windows, so a dialog opened over
    // `outer` is not within it.
    return outer && (widget == outer || outer->isAncestorOf(widget));
}

} // namespace

InputGate::InputGate(TextArea &area, QWidget *window) : m_area(area), m_window(window)
{
    // On the application object the filter sees an event before its target does, whichever window
    // that is in.
    QCoreApplication::instance()->installEventFilter(this);
}

InputGate::~InputGate()
{
    // The filter goes first, and what follows is only queued, so the events handed on do not meet
    // this gate again.
    QCoreApplication::instance()->removeEventFilter(this);
    // Posted in order, each after the one before: the commands as queued calls among the
    // events.
    for (Held &held : m_held) {
        // The target was destroyed while its input waited; the rest of the list still goes on.
        if (!held.target)
            continue;
        // The event loop owns a posted event and deletes it, hence the release.
        if (held.event)
            QCoreApplication::postEvent(held.target, held.event.release());
        else
            QMetaObject::invokeMethod(held.target, std::move(held.command), Qt::QueuedConnection);
    }
}

void InputGate::defer(QObject *context, std::function<void()> command)
{
    // The null event marks the entry as a command for the destructor.
    m_held.push_back({context, nullptr, std::move(command)});
}

void InputGate::drop()
{
    // The filter stays installed until the gate is destroyed; only what was held up to now is
    // forgotten.
    m_held.clear();
}

bool InputGate::eventFilter(QObject *watched, QEvent *event)
{
    if (!isInput(event->type()))
        return false;
    // A window's input reaches its widgets through it (the window of the toolkit), and is
    // judged there; a shortcut that reaches an action runs a command, which defers itself.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    // An event a widget let pass and ignored goes on to its parent, the next input the gate
    // sees: the same input, judged once.
    const Mark mark = markOf(event);
    // Judged anew, the same key could pass at the child and be held at the parent, and would then
    // be given twice.
    if (m_passed && *m_passed == mark && m_passedTo && widget == m_passedTo->parentWidget()) {
        // One level up, so that a further ignore is recognised at the next parent too.
        m_passedTo = widget;
        return false;
    }
    m_passed.reset();
    switch (judge(widget, event)) {
    case Verdict::Pass:
        m_passed = mark;
        m_passedTo = widget;
        return false;
    case Verdict::Refuse:
        // Ignored and also stopped here: the sender learns that it was not taken, and no widget
        // sees it.
        event->ignore();
        return true;
    case Verdict::Hold:
        break;
    }
    // The event belongs to its sender and may be gone after this returns, so a copy is kept.
    m_held.push_back({widget, std::unique_ptr<QEvent>(event->clone()), {}});
    return true;
}

InputGate::Mark InputGate::markOf(const QEvent *event)
{
    Mark mark;
    mark.type = event->type();
    // Drags, input methods and shortcuts are no QInputEvent: their marks hold the type alone, and
    // two of one type are equal.
    if (!event->isInputEvent())
        return mark;
    const auto *input = static_cast<const QInputEvent *>(event);
    // Two presses of one key, at 1000 and 1030 say, differ by this even when all else is the same.
    mark.timestamp = input->timestamp();
    mark.modifiers = int(input->modifiers());
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        mark.key = key->key();
        mark.scanCode = key->nativeScanCode();
        mark.autoRepeat = key->isAutoRepeat();
        mark.text = key->text();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        mark.global = mouse->globalPosition();
        mark.button = int(mouse->button());
        mark.buttons = int(mouse->buttons());
        break;
    }
    case QEvent::Wheel: {
        const auto *wheel = static_cast<const QWheelEvent *>(event);
        mark.global = wheel->globalPosition();
        mark.buttons = int(wheel->buttons());
        mark.angle = wheel->angleDelta();
        break;
    }
    case QEvent::ContextMenu:
        mark.global = QPointF(static_cast<const QContextMenuEvent *>(event)->globalPos());
        break;
    default:
        break;
    }
    return mark;
}

InputGate::Verdict InputGate::judge(QWidget *widget, QEvent *event) const
{
    const QEvent::Type type = event->type();
    // A question about a key, which changes nothing.
    if (type == QEvent::ShortcutOverride)
        return Verdict::Pass;
    // Asked before the text area and the final hold, since a menu or message box left waiting
    // could not be answered while the gate stands.
    if (within(widget, QApplication::activePopupWidget()) ||
        within(widget, QApplication::activeModalWidget()))
        return Verdict::Pass;
    // Climbs from the widget to the window, as the input may meet a child of the menu bar.
    for (const QWidget *at = widget; at && at != m_window; at = at->parentWidget()) {
        if (qobject_cast<const QMenuBar *>(at))
            return Verdict::Pass;
    }
    if (within(widget, m_area.widget())) {
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)
            return Verdict::Refuse;
        switch (m_area.reachOf(widget, event)) {
        case TextArea::Reach::View:
            return Verdict::Pass;
        case TextArea::Reach::Caret:
            // Once anything is held, a caret move waits behind it; let through, it would change
            // where the held input takes effect.
            return m_held.empty() ? Verdict::Pass : Verdict::Hold;
        case TextArea::Reach::Whole:
            return Verdict::Hold;
        }
    }
    // Moving the pointer over a window, no button held, does nothing but show where it is.
    if (type == QEvent::MouseMove &&
        static_cast<const QMouseEvent *>(event)->buttons() == Qt::NoButton)
        return Verdict::Pass;
    // Whatever no rule above lets pass waits, so a new kind of widget is held by default.
    return Verdict::Hold;
}
