// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class TextArea;

// While a long read or save goes on and the window stays alive, holds the input that would
// meet a document not yet whole or not yet saved, and hands it all on, in order, when the gate
// goes: keys and clicks reach their widgets then as if just given, and the commands deferred
// meanwhile (a menu's, say) run in their place among them.
//
// What passes at once: scrolling the text (the wheel, the scroll bar), moving the caret and
// selecting within the text there is, for as long as nothing is held (so that nothing
// overtakes a held key); the menu bar and its menus, so that File > Exit ends the
// program at once, or once a save is over (the other commands defer themselves); message
// boxes shown meanwhile; and the window's close box and a logout, which are no input.
// Everything else waits, the other windows' input too. A drop onto the text is refused.
class InputGate : public QObject {
public:
    InputGate(TextArea &area, QWidget *window);
    ~InputGate() override;
    InputGate(const InputGate &) = delete;
    InputGate &operator=(const InputGate &) = delete;

    // Runs command with context once the gate goes, after what was held before it.
    void defer(QObject *context, std::function<void()> command);
    // The program is ending: nothing held is handed on.
    void drop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Verdict { Pass, Hold, Refuse };
    Verdict judge(QWidget *widget, QEvent *event) const;

    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event; // or else
        std::function<void()> command;
    };
    TextArea &m_area;
    QPointer<QWidget> m_window;
    std::vector<Held> m_held;
    // What tells one input event from another: its kind, when it was given and what it says.
    // Qt's events are stack objects, and a new one often lies where the last one did; a widget
    // that lets an event pass and ignores it hands its parent the same event (a key) or a copy
    // made for it (the mouse, the wheel).
    struct Mark {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        int key = 0;
        quint32 scanCode = 0;
        bool autoRepeat = false;
        QString text;
        int modifiers = 0;
        QPointF global;
        int button = 0;
        int buttons = 0;
        QPoint angle;
        bool operator==(const Mark &other) const = default;
    };
    static Mark markOf(const QEvent *event);

    // The input event let pass last, and the widget it reached last: its parent is where it goes
    // next, should that widget ignore it.
    std::optional<Mark> m_passed;
    QPointer<QWidget> m_passedTo;
};
