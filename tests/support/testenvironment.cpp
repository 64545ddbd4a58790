// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testenvironment.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

void prepareTestEnvironment()
{
    QStandardPaths::setTestModeEnabled(true);
    // Recovery journals of the windows under test go to a folder of this run's own.
    static QTemporaryDir stateHome;
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome.path()));
}
