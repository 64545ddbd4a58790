// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class TextArea;
struct Services;

// What the document commands need of the window that holds the document: the text, the caption
// that names its file, the file history's menu entries, the platform, and the end of the
// program. The main window provides it; the commands know nothing else of it.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;

    virtual TextArea &txtEdit() = 0;
    virtual const Services &services() const = 0;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString &caption) = 0;
    // The file history's menu: the separator above it, and an entry after the others that names
    // a file as written; choosing it opens the history's entry of the same place.
    virtual void showHistorySeparator() = 0;
    virtual void addHistoryEntry(const QString &fileName) = 0;
    // Ends the program at once, asking nothing.
    virtual void endProgram() = 0;
    // The unsaved text was dropped on purpose: nothing of it is to be recovered.
    virtual void discardRecovery() = 0;
    // The unsaved text dropped stays after all (the command that was to replace it failed): it
    // is to be recovered again, from now on.
    virtual void resumeRecovery() = 0;
};
