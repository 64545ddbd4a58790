#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QEvent;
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
    // The input event let pass last, and to which widget (compared, never followed).
    const QEvent *m_passed = nullptr;
    QPointer<QWidget> m_passedTo;
};
