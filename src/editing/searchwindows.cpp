#include "editing/searchwindows.h"

SearchWindows::SearchWindows(frmEditor &editor) : m_editor(editor) {}

void SearchWindows::showFind() {}
void SearchWindows::showReplace() {}
