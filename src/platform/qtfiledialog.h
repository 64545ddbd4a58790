/*
 * Asks for a file to open or save; both go through run(), and an empty string means cancelled.
 */
#pragma once

#include "platform/filedialog.h"

class QtFileDialog : public FileDialog {
public:
    QString showOpen(const QString &filter, int filterIndex) override;
    QString showSave(const QString &filter, int filterIndex) override;

private:
    QString run(bool save, const QString &filter, int filterIndex);
};
