#include "about/helpcommands.h"

HelpCommands::HelpCommands(frmEditor &editor) : m_editor(editor) {}

QStringList HelpCommands::networkCaptions()
{
    return {QStringLiteral("Tarvik &Docs"), QStringLiteral("Tarvik &Forum"),
            QStringLiteral("Tarvik &Blog")};
}

void HelpCommands::openLink(int) {}
void HelpCommands::openNetworkLink(int) {}
void HelpCommands::showAbout() {}
void HelpCommands::unloadAbout() {}
