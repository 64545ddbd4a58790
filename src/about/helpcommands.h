#pragma once

#include <QPointer>
#include <QStringList>

class frmAbout;
class frmEditor;

// The Help menu's links, handed to the desktop shell, and the About box.
class HelpCommands {
public:
    explicit HelpCommands(frmEditor &editor);

    // Captions of the three items under "The &Tarvik Network", in menu order.
    static QStringList networkCaptions();

    // Help menu index 1 (e-mail) or 2 (home page); other indexes do nothing.
    void openLink(int helpIndex);
    // Network submenu index 0 to 2; other indexes do nothing.
    void openNetworkLink(int tarvikIndex);
    // Loads the About box, or brings up the one already loaded.
    void showAbout();
    void unloadAbout();
    frmAbout *aboutBox() const;

private:
    void open(const QUrl &url);

    frmEditor &m_editor;
    QPointer<frmAbout> m_about;
};
