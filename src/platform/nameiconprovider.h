// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileIconProvider>

// Icons and type names for the file dialogs, told from a file's name and kind only. The stock
// provider sniffs a file's first bytes, and reading some files blocks for good (/proc/kmsg
// waits for the next kernel message) or consumes what it reads.
class NameIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;
};
