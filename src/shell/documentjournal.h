// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recovery/recoveryscan.h"

#include <QObject>
#include <QString>

#include <vector>

class frmEditor;
class RecoveryJournal;

// The main window's recovery journal: keeps the document's unsaved changes on disk as they are
// typed, and at start offers what a run that ended without saving left behind.
class DocumentJournal : public QObject {
    Q_OBJECT
public:
    // An empty folder stands for the user's state folder.
    explicit DocumentJournal(frmEditor &editor, const QString &folder = QString());
    ~DocumentJournal() override;

    RecoveryJournal &journal() { return *m_journal; }
    const QString &folder() const { return m_folder; }

    // The text is saved or given up: its journal goes.
    void discard();
    // The program ends without asking (a logout, SIGTERM): the journal is brought up to date
    // and kept for the next start.
    void keepForRecovery();
    // Offers what was left half-done by saves over a file that ended midway, then the texts of
    // ended runs: one in a question of its own, several in one list where
    // each is recovered, kept for the next start or discarded. Only one text fits the window at
    // a time: the one recovered is put in the text area, which then counts as changed, and the
    // others wait for a later start. Says once when no journal can be kept.
    void offerRecovery();

    // For tests: the largest file opened, which bounds what recovery rebuilds.
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }

private:
    // Saves over a file itself that ended half-way (a crash, a power cut) leave the file's old
    // bytes in a backup: each is offered back.
    void putBackInterruptedSaves();
    // What the journals of ended runs hold: the texts to offer, and what to tell of the rest.
    struct Findings {
        std::vector<RecoveryScan::Candidate> offers;
        RecoveryScan::Notes notes;
    };
    // False when the program ends meanwhile.
    bool examineEndedRuns(const RecoveryScan &scan, Findings &found);
    // No text to offer: what kept the others back, or whether to keep those whose files cannot
    // be read now.
    void tellOfTheRest(const RecoveryScan &scan, const RecoveryScan::Notes &notes);
    void askOfOne(const RecoveryScan &scan, RecoveryScan::Candidate &offer,
                  const RecoveryScan::Notes &notes);
    // Several texts: each recovered, kept for a later start or discarded, in one list.
    void askOfEach(const RecoveryScan &scan, std::vector<RecoveryScan::Candidate> &offers,
                   const RecoveryScan::Notes &notes);
    void recover(const RecoveryScan &scan, RecoveryScan::Candidate &candidate);
    void sayUnavailable(const QString &reason);

    frmEditor &m_editor;
    QString m_folder;
    RecoveryJournal *m_journal;
    qint64 m_sizeLimit;
    bool m_unavailableSaid = false;
};
