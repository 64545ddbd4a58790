#include "documents/documentcommands.h"

#include "shell/frmeditor.h"

DocumentCommands::DocumentCommands(frmEditor &editor) : m_editor(editor) {}

void DocumentCommands::newDocument() {}
void DocumentCommands::open() {}
void DocumentCommands::saveAs() {}
void DocumentCommands::print() {}

void DocumentCommands::exitProgram()
{
    m_editor.endProgram();
}

void DocumentCommands::viewWebpage() {}
void DocumentCommands::readMe() {}
void DocumentCommands::openHistoryEntry(int) {}

bool DocumentCommands::confirmDiscard()
{
    return true;
}
