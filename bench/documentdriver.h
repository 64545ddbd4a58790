// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class BenchServices;
class QScrollBar;
class QWidget;
class TextArea;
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

    // The document only through its text area and the widget that shows it, whatever draws it.
    TextArea &textArea() const;
    QWidget *view() const;
    // The view's vertical scroll bar, or null when it has none.
    QScrollBar *verticalScrollBar() const;
    // A loaded top-level window of the program by its name ("SearchForm", "frmReplace").
    static QWidget *window(const QString &objectName);

private:
    frmEditor &m_editor;
    BenchServices &m_services;
    QString m_error;
};
