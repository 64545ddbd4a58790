// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/searchwindows.h"

#include "editing/frmreplace.h"
#include "editing/searchform.h"

#include <QLineEdit>

namespace {

// Clears only the minimized flag, so a maximized window comes back maximized.
void bringUp(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

SearchWindows::SearchWindows(TextArea &txtEdit, Prompter &prompter, QWidget *owner)
    : m_txtEdit(txtEdit), m_prompter(prompter), m_owner(owner)
{}

void SearchWindows::showFind()
{
    // The form deletes itself on close, which sets this QPointer to null, so the next call builds
    // a fresh window instead of using a dangling pointer.
    if (!m_searchForm)
        m_searchForm = new SearchForm(m_txtEdit, m_prompter, m_owner);
    bringUp(m_searchForm);
}

void SearchWindows::findNext()
{
    // The null test has to come first, since the text is read from the form itself. The search
    // runs without bringing the window up.
    if (m_searchForm && !m_searchForm->txtSearch()->text().isEmpty())
        m_searchForm->cmdFindNextClick();
    else
        showFind();
}

void SearchWindows::showReplace()
{
    if (!m_replaceForm)
        m_replaceForm = new frmReplace(m_txtEdit, m_prompter, m_owner);
    bringUp(m_replaceForm);
}

SearchForm *SearchWindows::searchForm() const
{
    return m_searchForm;
}

frmReplace *SearchWindows::replaceForm() const
{
    return m_replaceForm;
}
