// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The program's folder for what it keeps of a user's work between runs (recovery journals,
// backups of files being saved over): $XDG_STATE_HOME/tarvik-text-editor.
namespace StateFolder {

QString path();
// mkdir -p, every folder it makes private (readable by the user alone): these folders hold
// what the user typed.
bool makePrivatePath(const QByteArray &path);
// A folder just made is kept through a power cut only once its parent is synced.
void syncParent(const QByteArray &path);

} // namespace StateFolder
