#pragma once

#include "documents/textformat.h"

#include <QByteArray>
#include <QString>

// What a journal knows of the document's file: enough to name it again, to tell whether the file
// changed on disk after the journal began, and to write the text back in the file's own format.
struct DocumentOrigin {
    // As the caption names it: a path, Untitled, or the guide's name.
    QString name;
    // The file to compare with later; empty when the text came from no file.
    QString path;
    bool fileKnown = false;
    qint64 fileSize = 0;
    qint64 fileModifiedNs = 0; // nanoseconds since the epoch
    // SHA-256 of the file's bytes; empty until computed.
    QByteArray fingerprint;
    TextFormat format;

    friend bool operator==(const DocumentOrigin &, const DocumentOrigin &) = default;
};

// The first record of every journal.
struct JournalHeader {
    // The run that writes the journal, so that a later start can tell whether it still runs.
    qint64 ownerPid = 0;
    quint64 ownerStartTime = 0; // clock ticks after boot, as the kernel counts them
    qint64 createdMs = 0;       // milliseconds since the epoch
    DocumentOrigin origin;

    friend bool operator==(const JournalHeader &, const JournalHeader &) = default;
};
