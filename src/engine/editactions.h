// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/keymap.h"
#include "engine/textnavigation.h"

#include <QString>

#include <functional>

class Clipboard;
class EditSession;
class ScrollModel;

// What the editing keys do, with no widget: typing (over the cluster under the caret in
// overwrite mode), deleting by clusters and words, the clipboard's commands, and every caret
// move, over an edit session, its layout's navigation and the view's scroll model. It keeps
// where the caret is drawn when a move put it at one of the two places of a position, and the
// x that Up and Down keep to; any other move of the caret forgets both.
class EditActions {
public:
    EditActions(EditSession &session, const TextNavigation &navigation, ScrollModel &scroll,
                Clipboard &clipboard);

    Clipboard &clipboard() const { return *m_clipboard; }

    // Does what the key stands for; a typed key brings its text.
    void run(KeyMap::Binding binding, const QString &typed);

    void insertTyped(const QString &typed);
    void deleteBackward(bool word);
    void deleteForward(bool word);
    void cut();
    void copy();
    void paste();
    // Every paste path (keys, context menu, middle click, drop) comes here; no text, as in every
    // text box, changes nothing.
    void pasteText(const QString &text);
    void selectAll();
    void moveCaret(KeyMap::Action action, bool extend);

    bool overwrite() const { return m_overwrite; }
    void setOverwrite(bool on) { m_overwrite = on; }

    // Puts the caret and the anchor there; x is where the caret is drawn, or -1 for the
    // position's own place.
    void placeCaret(qsizetype caret, qsizetype anchor, qreal x = -1);
    // The caret as it is drawn.
    TextNavigation::Place caretPlace() const;
    // Whoever moved the caret or changed the text: the caret is drawn at its place and Up and
    // Down start afresh.
    void forgetPlace();
    // While a move of ours puts the caret, where it will be drawn is not known yet; `placed` is
    // called once it is.
    bool placing() const { return m_placing; }
    void setPlacedHandler(std::function<void()> placed) { m_placed = std::move(placed); }

private:
    EditSession &m_session;
    const TextNavigation &m_navigation;
    ScrollModel &m_scroll;
    Clipboard *m_clipboard;
    bool m_overwrite = false;
    qreal m_desiredX = -1;
    qreal m_caretX = -1;
    // While a move of our own puts the caret, the hints it sets are not forgotten.
    bool m_placing = false;
    std::function<void()> m_placed;
};
