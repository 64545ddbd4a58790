// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/fileidentity.h"
#include "documents/textformat.h"

#include <QString>

// What a journal knows of the document's file: enough to name it again, to read the text back
// from it while it still holds the bytes the journal began from, and to write the text back in
// the file's own format.
struct DocumentOrigin {
    // As the caption names it: a path, Untitled, or the guide's name.
    QString name;
    // The file the name stands for; empty when the text came from no file.
    QString path;
    // The identity, checksum included, of the bytes the text was read from or last saved to;
    // not known when the text came from no file (or not from this one).
    FileIdentity file;
    TextFormat format;

    friend bool operator==(const DocumentOrigin &, const DocumentOrigin &) = default;
};

// The first record of every journal.
struct JournalHeader {
    // The run that writes the journal, so that a later start can tell whether it still runs. A
    // run that takes over the journal of an ended one records itself in an owner record.
    qint64 ownerPid = 0;
    quint64 ownerStartTime = 0; // clock ticks after boot, as the kernel counts them
    qint64 createdMs = 0;       // milliseconds since the epoch
    DocumentOrigin origin;

    friend bool operator==(const JournalHeader &, const JournalHeader &) = default;
};
