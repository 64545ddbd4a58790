// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Identity of the program, in one place.
namespace AppInfo {
inline const QString Title = QStringLiteral("Tarvik Text Editor");
inline const QString ExecutableName = QStringLiteral("tarvik-text-editor");
inline const QString Version = QStringLiteral("1.1.0");
inline const QString DesktopFileId = QStringLiteral("io.github.tarvik.TextEditor");
} // namespace AppInfo
