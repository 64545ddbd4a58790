// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Turns "desc|pattern|desc|pattern..." into the name filters of a Qt file dialog. "*.*" means
// every file: on Linux many files have no dot at all.
QStringList toNameFilters(const QString &filter);
