#pragma once

#include <QObject>
#include <QString>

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
    // Asks, for each journal of an ended run, whether to recover its text; the first Yes puts
    // it in the text area, which then counts as changed. Journals not answered stay for the next
    // start.
    void offerRecovery();

private:
    frmEditor &m_editor;
    QString m_folder;
    RecoveryJournal *m_journal;
};
