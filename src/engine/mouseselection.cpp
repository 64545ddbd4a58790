// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mouseselection.h"

#include "engine/editactions.h"
#include "engine/editsession.h"
#include "engine/textnavigation.h"

#include <algorithm>

MouseSelection::MouseSelection(EditActions &actions, const EditSession &session,
                               const TextNavigation &navigation)
    : m_actions(actions), m_session(session), m_navigation(navigation)
{}

void MouseSelection::pressCharacters(qsizetype position, qreal x, bool extend)
{
    const TextNavigation::Place place = m_navigation.placeAt(position, x);
    // Extending keeps the anchor there was; otherwise caret and anchor meet at the position and
    // nothing is selected.
    m_actions.placeCaret(position, extend ? m_session.anchor() : position, place.x);
    m_by = By::Characters;
}

void MouseSelection::pressWord(qsizetype position)
{
    // The pressed word is remembered because dragTo() keeps it selected whichever way the drag
    // goes.
    std::tie(m_from, m_to) = m_navigation.wordAt(position);
    m_by = By::Words;
    m_actions.placeCaret(m_to, m_from);
}

void MouseSelection::pressLine(qsizetype position)
{
    std::tie(m_from, m_to) = m_navigation.lineAt(position);
    m_by = By::Lines;
    m_actions.placeCaret(m_to, m_from);
}

void MouseSelection::dragTo(qsizetype position)
{
    // A drag with no press before it does nothing.
    if (m_by == By::Nothing)
        return;
    if (m_by == By::Characters) {
        m_actions.placeCaret(position, m_session.anchor());
        return;
    }
    const auto [from, to] =
        m_by == By::Words ? m_navigation.wordAt(position) : m_navigation.lineAt(position);
    // The anchor changes sides so the pressed unit stays selected. With 4 to 9 pressed, dragging
    // to a word at 0 to 3 puts the caret at 0 and the anchor at 9; dragging to 12 to 15 puts them
    // at 15 and 4.
    if (from < m_from)
        m_actions.placeCaret(from, m_to);
    else
        m_actions.placeCaret(std::max(to, m_to), m_from);
}
