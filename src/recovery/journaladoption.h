// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recovery/journalheader.h"

#include <QString>

class JournalEncoder;
class JournalFile;

// The journal of an ended run, whose text was just recovered: this run carries it on.
struct JournalAdoption {
    QString fileName;
    // Taken over in place (renamed, cut back to what was read of it, and marked as this run's);
    // otherwise, when it is damaged or of an older format, what was read of it is copied into a
    // journal of this run's, and it is set aside (damaged) or removed.
    bool inPlace = true;
    bool damaged = false;
    qsizetype recordsStart = 0;
    qsizetype intactEnd = 0;
    DocumentOrigin origin;
    // Its edits start from the document's file.
    bool fileBased = false;
};

enum class AdoptionResult {
    Adopted,
    Unsettled, // adopted, but the folder's names are not yet synced: tried again with a batch
    Failed,    // the journal needs a fresh start
};

// Makes the ended run's journal `file`, this run's journal, whose header `encoder` gives.
AdoptionResult adoptEndedJournal(JournalFile &file, const JournalAdoption &adoption,
                                 const JournalEncoder &encoder);
