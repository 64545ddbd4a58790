// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journaladoption.h"

#include "recovery/journalencoder.h"
#include "recovery/journalfile.h"
#include "recovery/journalfolder.h"

#include <cerrno>

namespace {

// Carries an ended run's journal on as this run's, either by renaming and marking it or by copying
// its intact records into a fresh journal. Both ways end here, where a folder that cannot be
// synced yet yields Unsettled instead of failure.
AdoptionResult settled(JournalFile &file)
{
    return file.settleFolder() ? AdoptionResult::Adopted : AdoptionResult::Unsettled;
}

} // namespace

AdoptionResult adoptEndedJournal(JournalFile &file, const JournalAdoption &adoption,
                                 const JournalEncoder &encoder)
{
    const QByteArray owner = encoder.owner();
    if (adoption.inPlace) {
        // Renamed as this run's, and then marked as this run's inside too.
        if (!file.takeOver(adoption.fileName, adoption.intactEnd) || !file.append(owner))
            return AdoptionResult::Failed;
        return settled(file);
    }
    const JournalFolder::ReadResult old =
        file.folder().readPrivateFile(adoption.fileName, adoption.intactEnd + (qint64(1) << 30));
    // A file shorter than intactEnd would put the slice below out of range.
    if (old.problem != JournalFolder::Problem::None || old.bytes.size() < adoption.intactEnd) {
        file.setLastError(EIO);
        return AdoptionResult::Failed;
    }
    const QByteArray records =
        old.bytes.sliced(adoption.recordsStart, adoption.intactEnd - adoption.recordsStart);
    if (!file.writeFresh(encoder.start() + records + owner + JournalEncoder::sealed()))
        return AdoptionResult::Failed;
    // Named for removal only after the fresh journal is written; settleFolder() syncs the folder
    // before the old file goes.
    file.olderGoes(adoption.fileName, adoption.damaged);
    return settled(file);
}
