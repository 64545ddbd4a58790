#pragma once

#include "recovery/journalreader.h"

#include <QString>
#include <QStringList>

#include <memory>

class JournalFolder;

// What a start finds in the journal folder: the journals of runs that have ended, each read and
// checked one at a time, so that only the one being offered is held in memory.
class RecoveryScan {
public:
    struct Candidate {
        QString fileName;
        JournalContents contents;
        // The document's file is no longer as it was when the journal began.
        bool fileChanged = false;
    };
    enum class Outcome {
        Offer,    // holds text to offer
        Nothing,  // gone, still in use by a running copy, or held no text (then removed)
        SetAside, // unreadable, damaged throughout or unsafe: renamed *.damaged
        TooLarge, // larger than a document may be: renamed *.damaged
        Newer,    // written by a later version, which may still read it: left alone
    };

    RecoveryScan(std::shared_ptr<JournalFolder> folder, qint64 sizeLimit);

    // Journals of runs that are no longer running, the longest untouched first: a journal that a
    // later run recovered and kept again comes after those still waiting for their first offer.
    QStringList endedJournals() const;
    Outcome load(const QString &fileName, Candidate *candidate) const;
    // The user does not want the text: the journal is removed, or set aside when damaged.
    void decline(const Candidate &candidate) const;

    static QString question(const Candidate &candidate, int setAside);
    // Whether a file is no longer the one the journal began from.
    static bool fileChanged(const DocumentOrigin &origin, qint64 sizeLimit);

private:
    void setAside(const QString &fileName) const;

    std::shared_ptr<JournalFolder> m_folder;
    qint64 m_sizeLimit;
};
