// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/accessibilityrelay.h"

#include "engine/textaccess.h"
#include "engine/textviewaccessible.h"
#include "platform/atspisignals.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace AccessibilityRelay {

namespace {

void (*forwardObserver)(QAccessibleEvent *) = nullptr;

// A caret or selection event held back until its line edit's focus is announced.
struct Held {
    QPointer<QObject> object;
    QAccessible::Event type = QAccessible::TextCaretMoved;
    int cursor = 0;
    int start = 0;
    int end = 0;
};
std::vector<Held> held;
// The line edit whose focus was announced last, until the focus moves again.
QPointer<QObject> focusAnnounced;

void relay(QAccessibleEvent *event);

void forward(QAccessibleEvent *event)
{
    if (forwardObserver) {
        forwardObserver(event);
        return;
    }
    // Qt's bridge takes the event when no handler stands in its way.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(relay);
}

void release(const QObject *object)
{
    std::vector<Held> waiting;
    waiting.swap(held);
    for (const Held &h : waiting) {
        if (!h.object)
            continue;
        if (object && h.object != object) {
            held.push_back(h);
            continue;
        }
        if (h.type == QAccessible::TextSelectionChanged) {
            QAccessibleTextSelectionEvent again(h.object, h.start, h.end);
            again.setCursorPosition(h.cursor);
            forward(&again);
        } else {
            QAccessibleTextCursorEvent again(h.object, h.cursor);
            forward(&again);
        }
    }
}

bool holdsBack(QAccessibleEvent *event)
{
    QObject *object = event->object();
    if (!qobject_cast<QLineEdit *>(object) || object != QApplication::focusWidget() ||
        object == focusAnnounced)
        return false;
    Held h;
    h.object = object;
    h.type = event->type();
    if (event->type() == QAccessible::TextSelectionChanged) {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        h.cursor = selection->cursorPosition();
        h.start = selection->selectionStart();
        h.end = selection->selectionEnd();
    } else {
        h.cursor = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
    }
    held.push_back(h);
    // Should no focus event come (focus given in some other way), they go after this turn.
    QTimer::singleShot(0, qApp, [] { release(nullptr); });
    return true;
}

// The characters of a line edit's text before a UTF-16 position of it.
int charactersBefore(QObject *object, int position)
{
    const auto *edit = qobject_cast<QLineEdit *>(object);
    if (!edit)
        return position;
    const QString text = edit->displayText();
    int pairs = 0;
    for (int i = 1; i < std::min<int>(position, int(text.size())); ++i)
        pairs += text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate();
    return position - pairs;
}

int characterLength(const QString &text)
{
    int length = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        length += !(i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate());
    return length;
}

// Sends a change of an editable text of ours to the bus, in characters; false when it is not
// one of ours or there is no bus.
bool sendTextChange(QAccessibleEvent *event)
{
    QObject *object = event->object();
    const bool view = dynamic_cast<TextAccess *>(object) != nullptr;
    if (!(view || qobject_cast<QLineEdit *>(object)) || !AtSpiSignals::connected())
        return false;
    QAccessibleInterface *interface = event->accessibleInterface();
    if (!interface)
        return false;
    int position = 0;
    QString removed;
    QString inserted;
    if (event->type() == QAccessible::TextInserted) {
        const auto *change = static_cast<QAccessibleTextInsertEvent *>(event);
        position = change->changePosition();
        inserted = change->textInserted();
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto *change = static_cast<QAccessibleTextRemoveEvent *>(event);
        position = change->changePosition();
        removed = change->textRemoved();
    } else {
        const auto *change = static_cast<QAccessibleTextUpdateEvent *>(event);
        position = change->changePosition();
        removed = change->textRemoved();
        inserted = change->textInserted();
    }
    // The view's own events count in characters already; a line edit's in its UTF-16 units.
    if (!view) {
        position = charactersBefore(object, position);
        removed = TextViewAccessible::readable(removed);
        inserted = TextViewAccessible::readable(inserted);
    }
    if (!removed.isEmpty())
        AtSpiSignals::textChanged(interface, false, position, characterLength(removed), removed);
    if (!inserted.isEmpty())
        AtSpiSignals::textChanged(interface, true, position, characterLength(inserted), inserted);
    return true;
}

void relay(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::Focus:
        forward(event);
        if (qobject_cast<QLineEdit *>(event->object()))
            focusAnnounced = event->object();
        release(event->object());
        return;
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        if (holdsBack(event))
            return;
        break;
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        if (sendTextChange(event))
            return;
        break;
    case QAccessible::TextAttributeChanged:
        if (AtSpiSignals::connected())
            AtSpiSignals::textAttributesChanged(event->accessibleInterface());
        break;
    default:
        break;
    }
    forward(event);
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installUpdateHandler(relay);
        // Focus moving on is announced later, if at all: until then no line edit's is.
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            QObject::connect(application, &QApplication::focusChanged, application,
                             [] { focusAnnounced = nullptr; });
        return true;
    }();
    Q_UNUSED(installed);
}

void setForwardObserver(void (*observer)(QAccessibleEvent *))
{
    forwardObserver = observer;
}

} // namespace AccessibilityRelay
