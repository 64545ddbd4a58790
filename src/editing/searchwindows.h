// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

class Prompter;
class QWidget;
class SearchForm;
class TextArea;
class frmReplace;

// Loads the Find and Replace windows, or brings up the one already loaded. They work on the
// text area, ask through the prompter and belong to the owner window.
class SearchWindows {
public:
    SearchWindows(TextArea &txtEdit, Prompter &prompter, QWidget *owner);

    void showFind();
    void showReplace();
    // Find Next with the Find window's text; the Find window, when it is not loaded or its text
    // is empty.
    void findNext();

    // The loaded window, or null when it is not loaded.
    SearchForm *searchForm() const;
    frmReplace *replaceForm() const;

private:
    TextArea &m_txtEdit;
    Prompter &m_prompter;
    QWidget *m_owner;
    QPointer<SearchForm> m_searchForm;
    QPointer<frmReplace> m_replaceForm;
};
