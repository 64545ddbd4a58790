// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/choicelistdialog.h"

#include "platform/appinfo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Asks about several rows at once, each with a combo box offering the same answers. The
// constructor adds the boxes to m_boxes in row order, so an index there is also the row's number.
// The boxes' current indexes are the only record of the answers: answered() and the button for all
// rows change them, and answers() reads them back, whether or not the dialog was accepted.
ChoiceListDialog::ChoiceListDialog(const ChoiceList &question, QWidget *parent)
    : QDialog(parent), m_question(question), m_list(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("ChoiceListDialog"));
    setWindowTitle(AppInfo::Title);
    setModal(true);

    auto *text = new QLabel(question.text, this);
    text->setObjectName(QStringLiteral("question"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);

    m_list->setObjectName(QStringLiteral("choices"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels(question.columns + QStringList{tr("Action")});
    // With two columns in the question, 0 and 1, the boxes go into column 2, headed "Action".
    const int answerColumn = int(question.columns.size());
    for (int row = 0; row < question.rows.size(); ++row) {
        auto *item = new QTreeWidgetItem(m_list, question.rows[row]);
        auto *box = new QComboBox(m_list);
        box->setObjectName(QStringLiteral("answer"));
        box->addItems(question.answers);
        // A row past the end of `initial` starts with answer 0.
        box->setCurrentIndex(question.initial.value(row, 0));
        m_list->setItemWidget(item, answerColumn, box);
        m_boxes << box;
        // activated comes from the user's choice, not from setCurrentIndex(), so the changes
        // answered() makes to other boxes do not call it again.
        connect(box, &QComboBox::activated, this,
                [this, row](int answer) { answered(row, answer); });
    }
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= answerColumn; ++column)
        m_list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (!question.allCaption.isEmpty()) {
        QPushButton *all =
            buttons->addButton(question.allCaption, QDialogButtonBox::DestructiveRole);
        all->setObjectName(QStringLiteral("all"));
        // As an auto-default button it would take Enter from OK whenever it had the focus.
        all->setAutoDefault(false);
        connect(all, &QPushButton::clicked, this, [this] {
            // This does not go through answered(), so every row keeps allAnswer, even if that
            // equals `single`.
            for (QComboBox *box : std::as_const(m_boxes))
                box->setCurrentIndex(m_question.allAnswer);
            accept();
        });
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(640, 420);
}

QList<int> ChoiceListDialog::answers() const
{
    QList<int> answers;
    for (const QComboBox *box : m_boxes)
        answers << box->currentIndex();
    return answers;
}

void ChoiceListDialog::answered(int row, int answer)
{
    // A negative `displaced` turns the rule of one row per `single` off.
    if (answer != m_question.single || m_question.displaced < 0)
        return;
    // With `single` 1 and `displaced` 0, choosing 1 in row 2 sets row 0 back to 0 if it held 1.
    for (int other = 0; other < m_boxes.size(); ++other) {
        if (other != row && m_boxes[other]->currentIndex() == m_question.single)
            m_boxes[other]->setCurrentIndex(m_question.displaced);
    }
}
