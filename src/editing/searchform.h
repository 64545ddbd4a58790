// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class Prompter;
class QLabel;
class QLineEdit;
class QPushButton;
class TextArea;

// The Find window: finds a text in the document and selects it. Modeless; loaded once until
// Cancel or its close box unloads it.
class SearchForm : public QWidget {
    Q_OBJECT
public:
    SearchForm(TextArea &txtEdit, Prompter &prompter, QWidget *owner);

    QLabel *Label1() const { return m_Label1; }
    QLineEdit *txtSearch() const { return m_txtSearch; }
    QPushButton *cmdFind() const { return m_cmdFind; }
    QPushButton *cmdFindNext() const { return m_cmdFindNext; }
    QPushButton *cmdCancel() const { return m_cmdCancel; }

    void cmdFindClick();
    void cmdFindNextClick();
    void cmdCancelClick();

private:
    void Load();

    TextArea &m_txtEdit;
    Prompter &m_prompter;
    QLabel *m_Label1;
    QLineEdit *m_txtSearch;
    QPushButton *m_cmdFind;
    QPushButton *m_cmdFindNext;
    QPushButton *m_cmdCancel;
};
