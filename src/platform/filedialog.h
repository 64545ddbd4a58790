#pragma once

#include <QString>

// The common Open and Save As dialogs.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // filter is "description|pattern|description|pattern..." and filterIndex chooses the pair
    // shown first, counting from 1. Gives the chosen full path, or an empty text when cancelled.
    virtual QString showOpen(const QString &filter, int filterIndex) = 0;
    virtual QString showSave(const QString &filter, int filterIndex) = 0;
};
