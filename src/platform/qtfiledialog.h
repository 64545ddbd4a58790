// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filedialog.h"

// Shows Qt's own file dialog for opening and saving; both overrides go through run(), which
// returns an empty string on cancel.
class QtFileDialog : public FileDialog {
protected:
    QString runOpen(const QString &filter, int filterIndex, const Start &start) override;
    QString runSave(const QString &filter, int filterIndex, const Start &start) override;

private:
    QString run(bool save, const QString &filter, int filterIndex, const Start &start);
};
