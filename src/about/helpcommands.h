#pragma once

#include <QStringList>

class frmEditor;

// The Help menu's links and the About box.
class HelpCommands {
public:
    explicit HelpCommands(frmEditor &editor);

    // Captions of the three items under "The &Tarvik Network".
    static QStringList networkCaptions();

    void openLink(int helpIndex);
    void openNetworkLink(int tarvikIndex);
    void showAbout();
    void unloadAbout();

private:
    frmEditor &m_editor;
};
