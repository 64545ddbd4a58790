#pragma once

#include <QPointer>

class SearchForm;
class frmEditor;
class frmReplace;

// Loads the Find and Replace windows, or brings up the one already loaded.
class SearchWindows {
public:
    explicit SearchWindows(frmEditor &editor);

    void showFind();
    void showReplace();

    // The loaded window, or null when it is not loaded.
    SearchForm *searchForm() const;
    frmReplace *replaceForm() const;

private:
    frmEditor &m_editor;
    QPointer<SearchForm> m_searchForm;
    QPointer<frmReplace> m_replaceForm;
};
