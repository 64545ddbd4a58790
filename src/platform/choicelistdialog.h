// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/prompter.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QTreeWidget;

// The window of a ChoiceList: the question, the list with an answer box on every row, and OK,
// the button for all rows (when there is one) and Cancel.
class ChoiceListDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChoiceListDialog(const ChoiceList &question, QWidget *parent = nullptr);

    // Each row's answer as chosen so far.
    QList<int> answers() const;
    QTreeWidget *list() const { return m_list; }
    QComboBox *answerBox(int row) const { return m_boxes.value(row); }

private:
    void answered(int row, int answer);

    ChoiceList m_question;
    QTreeWidget *m_list;
    QList<QComboBox *> m_boxes;
};
