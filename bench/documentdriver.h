#pragma once

#include <QString>

class BenchServices;
class QPlainTextEdit;
class QWidget;
class frmEditor;

// Drives the main window the way a user does: File > Open... and File > Save As... with the
// dialog answering the given path, and the side windows through their own buttons.
class DocumentDriver {
public:
    DocumentDriver(frmEditor &editor, BenchServices &services);

    // Opens path through File > Open..., and so through LoadTextFile.
    bool open(const QString &path);
    // Saves through File > Save As... (SaveTextFile); false when the file was not written.
    bool saveAs(const QString &path);
    QString lastError() const { return m_error; }

    QPlainTextEdit *textEdit() const;
    QWidget *viewport() const;
    // A loaded top-level window of the program by its name ("SearchForm", "frmReplace").
    static QWidget *window(const QString &objectName);

private:
    frmEditor &m_editor;
    BenchServices &m_services;
    QString m_error;
};
