// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class Prompter;
class QLabel;
class QLineEdit;
class QPushButton;
class TextArea;

// The Replace window: replaces every occurrence of one text by another in the whole document,
// as one step that Undo takes back. Stays open after a replacement.
class frmReplace : public QWidget {
    Q_OBJECT
public:
    frmReplace(TextArea &txtEdit, Prompter &prompter, QWidget *owner);

    // The label array Label1, elements 1 and 2.
    QLabel *Label1(int index) const;
    QLineEdit *FromText() const { return m_FromText; }
    QLineEdit *ToText() const { return m_ToText; }
    QPushButton *CmdSubstitute() const { return m_CmdSubstitute; }
    QPushButton *cmdCancel() const { return m_cmdCancel; }

    // The most units a replacement may leave in the document (or as many as it holds, when
    // that is more); by default the length of the largest text a document builds in memory.
    void setSizeLimit(qsizetype limit);
    qsizetype sizeLimit() const { return m_sizeLimit; }
    // The most memory a replacement may add, in bytes, Undo's memory included (which makes
    // room for it by forgetting its oldest steps); by default defaultMemoryLimit().
    void setMemoryLimit(qint64 bytes);
    qint64 memoryLimit() const { return m_memoryLimit; }
    // Half of the memory, or of the address-space limit where one is set.
    static qint64 defaultMemoryLimit();
    // Documents from this length on show the wait cursor while they are replaced in.
    static constexpr qsizetype WaitCursorUnits = qsizetype(1) << 23;

    void CmdSubstituteClick();
    void cmdCancelClick();

private:
    TextArea &m_txtEdit;
    Prompter &m_prompter;
    qsizetype m_sizeLimit;
    qint64 m_memoryLimit;
    QList<QLabel *> m_Label1;
    QLineEdit *m_FromText;
    QLineEdit *m_ToText;
    QPushButton *m_CmdSubstitute;
    QPushButton *m_cmdCancel;
};
