// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysinfo/zoompause.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QRect>

#include <chrono>
#include <thread>

// Reads a stop request from the environment and carries it out by a file handshake: hold() creates
// the marker file, then blocks the calling thread until someone deletes it or time runs out. A
// request that does not parse leaves step 0, with which hold() returns at once.
ZoomPause ZoomPause::fromEnvironment()
{
    ZoomPause pause;
    const QString value = qEnvironmentVariable("TARVIK_ZOOM_PAUSE");
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    // Covers both no comma (-1) and an empty step (0). Only the first comma splits, so "3,a,b"
    // gives step 3 and file "a,b".
    if (comma <= 0)
        return pause;
    bool ok = false;
    const int step = value.left(comma).toInt(&ok);
    if (ok && step > 0 && comma + 1 < value.size()) {
        pause.m_step = step;
        pause.m_file = value.mid(comma + 1);
    }
    return pause;
}

void ZoomPause::hold(const QRect &drawn, const QColor &fill) const
{
    if (m_step <= 0)
        return;
    // Written beside the marker and renamed onto it, so that the test never reads half of it.
    QFile marker(m_file + QStringLiteral(".new"));
    if (!marker.open(QIODevice::WriteOnly))
        return;
    marker.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                     .arg(drawn.x())
                     .arg(drawn.y())
                     .arg(drawn.width())
                     .arg(drawn.height())
                     .arg(fill.name())
                     .toUtf8());
    marker.close();
    // QFile::rename does not overwrite: if m_file already exists, the new file is removed and the
    // zoom goes on without stopping.
    if (!QFile::rename(marker.fileName(), m_file)) {
        QFile::remove(marker.fileName());
        return;
    }
    QElapsedTimer held;
    held.start();
    while (QFile::exists(m_file) && held.elapsed() < MaxHoldMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
