#pragma once

class frmEditor;

// The File menu's commands, View a Webpage and ReadMe.
class DocumentCommands {
public:
    explicit DocumentCommands(frmEditor &editor);

    void newDocument();
    void open();
    void saveAs();
    void print();
    void exitProgram();
    void viewWebpage();
    void readMe();
    void openHistoryEntry(int index);
    // Asks about unsaved changes before they are dropped; true means go on.
    bool confirmDiscard();

private:
    frmEditor &m_editor;
};
