#include "support/testenvironment.h"

#include <QStandardPaths>

void prepareTestEnvironment()
{
    QStandardPaths::setTestModeEnabled(true);
}
