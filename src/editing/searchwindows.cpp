#include "editing/searchwindows.h"

#include "editing/frmreplace.h"
#include "editing/searchform.h"
#include "shell/frmeditor.h"

namespace {

void bringUp(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

SearchWindows::SearchWindows(frmEditor &editor) : m_editor(editor) {}

void SearchWindows::showFind()
{
    if (!m_searchForm)
        m_searchForm = new SearchForm(m_editor.txtEdit(), *m_editor.services().prompter, &m_editor);
    bringUp(m_searchForm);
}

void SearchWindows::showReplace()
{
    if (!m_replaceForm)
        m_replaceForm = new frmReplace(m_editor.txtEdit(), &m_editor);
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
