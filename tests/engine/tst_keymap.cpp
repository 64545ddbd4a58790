// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/keymap.h"
#include "support/testenvironment.h"

#include <QKeyEvent>
#include <QtTest>

// The one table of the text view's keys, which both the shortcut override and the key handler
// read.
class TestKeyMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void bindings_data();
    void bindings();
};

void TestKeyMap::bindings_data()
{
    using A = KeyMap::Action;
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<bool>("claimed");

    const auto row = [](const char *keys, const char *text, A action, bool extend, bool claimed) {
        QTest::newRow(keys) << QString::fromLatin1(keys) << QString::fromUtf8(text) << int(action)
                            << extend << claimed;
    };
    row("Left", "", A::Left, false, true);
    row("Shift+Right", "", A::Right, true, true);
    row("Ctrl+Left", "", A::WordLeft, false, true);
    row("Ctrl+Shift+Right", "", A::WordRight, true, true);
    row("Shift+Down", "", A::Down, true, true);
    row("PgDown", "", A::PageDown, false, true);
    row("Home", "", A::LineStart, false, true);
    row("Shift+End", "", A::LineEnd, true, true);
    row("Ctrl+Home", "", A::DocumentStart, false, true);
    row("Ctrl+Shift+End", "", A::DocumentEnd, true, true);
    row("Backspace", "", A::Backspace, false, true);
    row("Shift+Backspace", "", A::Backspace, false, true);
    row("Del", "", A::Delete, false, true);
    row("Ctrl+Backspace", "", A::DeleteWordBack, false, true);
    row("Ctrl+Del", "", A::DeleteWordForward, false, true);
    row("Return", "\r", A::NewLine, false, true);
    row("Shift+Return", "\r", A::NewLine, false, true);
    row("Enter", "\r", A::NewLine, false, true);
    row("Tab", "\t", A::Tab, false, true);
    row("Ins", "", A::ToggleOverwrite, false, true);
    // The Edit menu's keys are the text box's, as in every text box.
    row("Ctrl+Z", "", A::Undo, false, true);
    row("Alt+Backspace", "", A::Undo, false, true);
    row("Ctrl+Y", "", A::Redo, false, true);
    row("Ctrl+Shift+Z", "", A::Redo, false, true);
    row("Ctrl+X", "", A::Cut, false, true);
    row("Shift+Del", "", A::Cut, false, true);
    row("Ctrl+C", "", A::Copy, false, true);
    row("Ctrl+Ins", "", A::Copy, false, true);
    row("Ctrl+V", "", A::Paste, false, true);
    row("Shift+Ins", "", A::Paste, false, true);
    row("Ctrl+A", "", A::SelectAll, false, true);
    row("a", "a", A::Type, false, true);
    row("Shift+A", "A", A::Type, false, true);
    // Ctrl+Alt is AltGr on some keyboards: its character arrives as text when no shortcut of
    // the window takes it first.
    row("Ctrl+Alt+Q", "@", A::Type, false, false);
    // Alt with a character is a menu's access key, left to the window, and types nothing where
    // no menu answers it.
    row("Alt+E", "e", A::None, false, false);
    row("Alt+X", "x", A::None, false, false);
    row("Alt+Shift+X", "X", A::None, false, false);
    row("Alt+3", "3", A::None, false, false);
    // The window's own shortcuts are left to the window.
    row("Ctrl+B", "\x02", A::None, false, false);
    row("F5", "", A::None, false, false);
    row("Ctrl+F", "", A::None, false, false);
    row("Ctrl+H", "", A::None, false, false);
    row("Escape", "\x1b", A::None, false, false);
}

void TestKeyMap::bindings()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    // A QKeySequence can hold several combinations in a row; the table's strings have one, so
    // index 0 is the whole of it.
    const QKeyCombination combination = QKeySequence(keys)[0];
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::ShortcutOverride}) {
        const QKeyEvent event(type, combination.key(), combination.keyboardModifiers(), text);
        const KeyMap::Binding binding = KeyMap::lookup(event);
        QTEST(int(binding.action), "action");
        QTEST(binding.extend, "extend");
        QTEST(KeyMap::claims(event), "claimed");
    }
}

QTEST_MAIN(TestKeyMap)
#include "tst_keymap.moc"
