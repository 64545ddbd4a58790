// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/savestrategy.h"

SaveStrategy::Way SaveStrategy::choose(const Target &target)
{
    if (!target.exists)
        return Way::Replace; // nothing to keep
    if (target.links > 1 || !target.replaceable)
        return Way::InPlace;
    return Way::Replace;
}

SaveStrategy::Way SaveStrategy::afterReplaceFailed(const Target &target, Obstacle obstacle)
{
    // A new file that could not be made cannot be made in place either.
    if (!target.exists)
        return Way::Refuse;
    switch (obstacle) {
    case Obstacle::NoNewFile:
    case Obstacle::MetadataNotKept:
    case Obstacle::NoRoom:
    case Obstacle::RenameRefused:
        return Way::InPlace;
    case Obstacle::Failed:
        // The same fault would meet the overwrite, with more at stake.
        return Way::Refuse;
    }
    return Way::Refuse;
}

QList<SaveBackup::Place> SaveStrategy::backupPlaces()
{
    return {SaveBackup::Place::StateFolder, SaveBackup::Place::BesideFile};
}
