// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recovery/journalreader.h"

#include <QString>
#include <QStringList>

#include <memory>

class JournalFolder;

// What a start finds in the journal folder: the journals of runs that have ended, each examined
// (checked through, without building its text) and, once chosen, loaded, so that only the text
// being recovered is ever held in memory.
class RecoveryScan {
public:
    struct FileRead;
    struct Candidate {
        QString fileName;
        JournalContents contents;
        // A journal that holds its own copy of the text: the document's file is no longer as it
        // was when the journal began.
        bool fileChanged = false;
        // When the journal was last written, in milliseconds since the epoch.
        qint64 modifiedMs = 0;
        // The document's file, being read ahead of load(); stopped when the candidate goes.
        std::shared_ptr<FileRead> fileRead;
        // Where the journal is kept once set aside, as the user is told it.
        QString setAsidePath;
    };
    enum class Outcome {
        Offer,    // holds text to offer
        Nothing,  // gone, or still in use by a running copy
        SetAside, // unreadable, cut short, damaged throughout or unsafe: renamed *.damaged
        TooLarge, // its text is longer than a document may be: renamed *.damaged
        Newer,    // written by a later version, which may still read it: left alone
        // Its edits start from the document's file, which no longer holds the bytes they start
        // from: they cannot be placed. Renamed *.damaged.
        FileChanged,
        // Its edits start from the document's file, which cannot be read now (gone, or on a
        // disk that is not there): left for a later start.
        FileUnreadable,
        // The journal itself could not be read now (an I/O error): left for a later start.
        ReadFailed,
        // Memory ran out reading it or building its text: left as it is, for a later start.
        NoMemory,
    };

    // What recovery rebuilds may be this many units of text for each byte of the largest file
    // opened: room for a document that grew after it was opened (a file's byte is at most one
    // unit), while the text stays within the memory that a document at the open limit may take.
    static constexpr qint64 UnitsPerFileByte = 2;
    // No journal the program writes for a text within that limit comes near this many bytes a
    // unit (a copy of the text as UTF-8, three bytes a unit at most, and edits of as much again
    // before a new copy is taken); beyond it, a file is not read at all.
    static constexpr qint64 JournalBytesPerUnit = 8;

    // `sizeLimit` is the largest text a document builds in memory, in bytes of file.
    RecoveryScan(std::shared_ptr<JournalFolder> folder, qint64 sizeLimit);

    qsizetype unitLimit() const { return m_unitLimit; }

    // Journals of runs that are no longer running, the longest untouched first: a journal that a
    // later run recovered and kept again comes after those still waiting for their first offer.
    QStringList endedJournals() const;
    // Reads and checks a journal through without building its text. readAhead: the document's
    // file of a journal of its edits is read meanwhile, as readAhead() does.
    Outcome examine(const QString &fileName, Candidate *candidate, bool readAhead = false) const;
    // Builds an examined candidate's text: from the journal alone, or by reading its document's
    // file and replaying the edits onto it, which is done only while the file still holds the
    // very bytes (checksum and size) the edits were made to.
    Outcome load(Candidate &candidate) const;
    // Starts reading the document's file of an examined candidate whose edits start from it,
    // on a thread of its own, for load() to take: the text is then ready soon after the user
    // says yes, however long the file takes to read.
    static void readAhead(Candidate &candidate);
    // examine, then load.
    Outcome load(const QString &fileName, Candidate *candidate) const;
    // The user does not want the text: the journal is removed, or set aside when damaged.
    void decline(const Candidate &candidate) const;
    // Renamed *.damaged: never offered again, never removed.
    void setAside(const QString &fileName) const;

    // What a start tells of the journals it does not offer.
    struct Notes {
        int setAside = 0;               // unreadable, or of a later version
        QStringList setAsideFiles;      // where those set aside are kept now
        QStringList changed;            // documents whose edits cannot be placed in their file
        QStringList unreadable;         // documents whose file cannot be read now
        QStringList unreadableJournals; // and their journals
        int readFailed = 0;             // journals that could not be read now, kept
        // `offered`: beside a text offered (the others are "other" files).
        QStringList lines(bool offered = true) const;
        // Whatever was set aside is always said, also when nothing is offered.
        bool needNotice() const
        {
            return !changed.isEmpty() || !unreadable.isEmpty() || setAside > 0 || readFailed > 0;
        }
    };
    // Where a journal set aside is kept.
    QString setAsidePath(const QString &fileName) const;

    // The document's name as the caption shows it.
    static QString documentName(const Candidate &candidate);
    static QString question(const Candidate &candidate, int setAside);
    static QString question(const Candidate &candidate, const Notes &notes);
    // The question above a list of several journals.
    static QString listQuestion(const Notes &notes);
    // What is said when no journal is offered.
    static QString notice(const Notes &notes);
    // What is asked when no journal is offered but some wait for their file.
    static QString keepQuestion(const Notes &notes);
    // Whether a file is no longer the one the journal began from.
    static bool fileChanged(const DocumentOrigin &origin);
    // Whether the file a save marked in a journal holds what that save wrote.
    static bool holdsSaved(const JournalRecords::SavedFile &saved);
    // The saves that ended runs marked in their journals, whose files hold what they wrote.
    QList<JournalRecords::SavedFile> completedSaves() const;

private:
    Outcome examineJournal(const QString &fileName, Candidate *candidate, bool readAhead) const;
    Outcome loadJournal(Candidate &candidate) const;
    Outcome checkFile(const Candidate &candidate) const;

    std::shared_ptr<JournalFolder> m_folder;
    qsizetype m_unitLimit;
    qint64 m_byteLimit;
};
