#pragma once

#include "engine/text.h"
#include "recovery/journalheader.h"

#include <QByteArrayView>

// Reads a journal's bytes back into the text it records. Never trusts them: every length is
// checked against what is there, every record against its checksum, every edit against the text.
struct JournalContents {
    enum class Status {
        Ok,           // text holds the recovered document
        NoText,       // a header but no complete snapshot: nothing was ever recorded
        NotAJournal,  // no intact preamble and header
        NewerVersion, // written by a later format than this program reads
    };
    Status status = Status::NotAJournal;
    JournalHeader header;
    std::uint32_t version = 0;
    Text text;
    // A record that failed its checks had intact records after it: what came before is in text,
    // what came after is lost. A cut-short record at the very end (a write stopped by a kill) is
    // no damage: it is simply dropped.
    bool damaged = false;
    qsizetype editCount = 0;
};

JournalContents readJournal(QByteArrayView bytes);
