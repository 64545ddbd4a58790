#pragma once

class frmEditor;

// Loads the Find and Replace windows, or brings up the one already loaded.
class SearchWindows {
public:
    explicit SearchWindows(frmEditor &editor);

    void showFind();
    void showReplace();

private:
    frmEditor &m_editor;
};
