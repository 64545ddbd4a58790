// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "recovery/journalheader.h"
#include "recovery/journalrecords.h"

#include <QByteArrayView>

#include <functional>
#include <limits>
#include <optional>

// Reads a journal's bytes back into the text it records. Never trusts them: every length is
// checked against what is there, every record against its checksum, every edit against the text.
struct JournalContents {
    enum class Status {
        Ok,           // the records hold a text: in `text`, when it was built
        NoText,       // a header but no complete base: nothing was ever recorded
        NotAJournal,  // no intact preamble and header
        NewerVersion, // written by a later format than this program reads
        TooLarge,     // the text would be longer than the limit it was read with
        FileMismatch, // based on the document's file, whose text was not given, or not that one
    };
    // What the edits start from.
    enum class Base {
        None,
        Snapshot, // a copy of the text in the journal itself
        File,     // the text of the file the header names, as its identity there has it
    };
    Status status = Status::NotAJournal;
    JournalHeader header;
    std::uint32_t version = 0;
    Base base = Base::None;
    // For a file base: the length of the file's text.
    qsizetype baseUnits = 0;
    Text text;
    // The text's length as the records tell it, whether or not it was built.
    qsizetype size = 0;
    // A record that failed its checks had intact records after it: what came before is in text,
    // what came after is lost, but for a spoilt stretch of a snapshot, whose characters are in
    // text as U+FFFD.
    bool damaged = false;
    // The journal ends inside a record (a write stopped by a kill or a power cut): every record
    // before it is in text, and what that last write held is lost.
    bool cutShort = false;
    // The snapshot the text starts from never got to its end: text holds its beginning only.
    bool partialBase = false;
    // The journal says it holds everything of the one it was written to replace.
    bool sealed = false;
    // The last save of the text it recorded was under way: the file and what it then holds.
    std::optional<JournalRecords::SavedFile> saved;
    qsizetype editCount = 0;
    // Where the records after the header begin, and where the last record taken ends: what a
    // later run that takes the journal over keeps of it.
    qsizetype recordsStart = 0;
    qsizetype intactEnd = 0;
};

struct JournalReading {
    // The most text the journal itself may hold, in UTF-16 units: its copy of the text and what
    // its edits insert. A text read from the document's file costs nothing here: it is the
    // file's own bytes, whatever their size.
    qsizetype unitLimit = std::numeric_limits<qsizetype>::max();
    // When false, every record is still checked and the text's size told, but nothing is built:
    // what a list of journals needs to know of each.
    bool buildText = true;
    // For a journal based on its document's file: gives that file's text, as read now, or null
    // when it cannot be had. Asked once every record has been read, so that the file can be read
    // meanwhile.
    std::function<const Text *()> fileText;
    // Called as soon as the journal turns out to start from its document's file, with its
    // header: for reading the file while the rest of the journal is read.
    std::function<void(const JournalHeader &)> fileBased;
};

JournalContents readJournal(QByteArrayView bytes, const JournalReading &how = {});
