// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class EditActions;
class EditSession;
class TextNavigation;

// What a press of the left button and a drag select, with no widget: characters from where the
// press was, or after a double or triple click whole words or whole lines (each with its line
// break), from the one first taken in to the one under the pointer, either way.
class MouseSelection {
public:
    MouseSelection(EditActions &actions, const EditSession &session,
                   const TextNavigation &navigation);

    // A press at a position (drawn at x in its row); with extend the selection goes on from
    // its anchor.
    void pressCharacters(qsizetype position, qreal x, bool extend);
    void pressWord(qsizetype position);
    void pressLine(qsizetype position);
    void dragTo(qsizetype position);
    void release() { m_by = By::Nothing; }
    bool isSelecting() const { return m_by != By::Nothing; }

private:
    enum class By { Nothing, Characters, Words, Lines };

    EditActions &m_actions;
    const EditSession &m_session;
    const TextNavigation &m_navigation;
    By m_by = By::Nothing;
    // The word or line the press took in.
    qsizetype m_from = 0;
    qsizetype m_to = 0;
};
