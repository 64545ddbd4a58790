// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/searchform.h"

#include "editing/commandbutton.h"
#include "editing/commandkeys.h"
#include "editing/designedlayout.h"
#include "editing/longsearch.h"
#include "engine/linebreaks.h"
#include "engine/text.h"
#include "platform/prompter.h"
#include "platform/twips.h"
#include "textarea/textarea.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <new>
#include <optional>

namespace {

// The first place of pattern from start on (as TextSearch), or nothing when the search did not
// finish: given up because the program is ending, or out of memory, which is said.
std::optional<qsizetype> search(TextArea &area, Prompter &prompter, const QString &pattern,
                                qsizetype start)
{
    try {
        return LongSearch::find(area, area.content(), pattern, start);
    } catch (const std::bad_alloc &) {
        prompter.msgBox(SearchForm::tr("There is not enough memory for this search; it was not "
                                       "finished."),
                        MsgBox::Exclamation);
        return std::nullopt;
    }
}

} // namespace

SearchForm::SearchForm(TextArea &txtEdit, Prompter &prompter, QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_txtEdit(txtEdit), m_prompter(prompter)
{
    setObjectName(QStringLiteral("SearchForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Search"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/find.svg")));

    m_Label1 = new QLabel(tr("Find What :"), this);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    m_Label1->setFont(QFont(QStringLiteral("Arial"), 9));
    m_txtSearch = new QLineEdit(this);
    m_txtSearch->setObjectName(QStringLiteral("txtSearch"));
    m_txtSearch->setAccessibleName(tr("Find What"));
    m_cmdFind = new CommandButton(tr("&Find"), "cmdFind", tr("Find"), this);
    m_cmdFindNext = new CommandButton(tr("Find &Next"), "cmdFindNext", tr("Find Next"), this);
    m_cmdCancel = new CommandButton(tr("&Cancel"), "cmdCancel", tr("Cancel"), this);

    DesignedLayout::placeLabel(m_Label1, 120, 360);
    DesignedLayout::placeTextBox(m_txtSearch, 120, 720, 3495, 285);
    DesignedLayout::placeButton(m_cmdFind, 3960, 120, 1095, 375);
    DesignedLayout::placeButton(m_cmdFindNext, 3960, 600, 1095, 375);
    DesignedLayout::placeButton(m_cmdCancel, 3960, 1080, 1095, 375);
    DesignedLayout::fixClientSize(this, 5145, 1590);
    move(Twips::toPixelsX(3045), Twips::toPixelsY(2475));

    // The label takes no focus; the rest follow the designed order.
    setTabOrder(m_txtSearch, m_cmdFindNext);
    setTabOrder(m_cmdFindNext, m_cmdFind);
    setTabOrder(m_cmdFind, m_cmdCancel);
    m_txtSearch->setFocus();

    connect(m_cmdFind, &QPushButton::clicked, this, &SearchForm::cmdFindClick);
    connect(m_cmdFindNext, &QPushButton::clicked, this, &SearchForm::cmdFindNextClick);
    connect(m_cmdCancel, &QPushButton::clicked, this, &SearchForm::cmdCancelClick);

    Load();
    // Find while it is enabled (it stays as Load left it), else Find Next.
    new CommandKeys(this, {m_cmdFind, m_cmdFindNext}, m_cmdCancel);
}

void SearchForm::Load()
{
    // With nothing selected the box starts empty and Find is disabled; Find Next stays enabled
    // either way.
    m_txtSearch->setText(m_txtEdit.selText());
    // Set once: typing into the box later does not enable Find.
    m_cmdFind->setEnabled(!m_txtSearch->text().isEmpty());
}

void SearchForm::cmdFindClick()
{
    // The document holds only line feeds: a pasted CRLF or CR would never match.
    const QString searchText = LineBreaks::toLineFeeds(m_txtSearch->text());
    const std::optional<qsizetype> found = search(m_txtEdit, m_prompter, searchText, 1);
    if (!found)
        return;
    const qsizetype p = *found;
    if (p == 0) {
        m_prompter.msgBox(tr("String not found."), MsgBox::OkOnly);
        return;
    }
    m_txtEdit.setSelStart(p - 1);
    m_txtEdit.setSelLength(searchText.size());
    m_txtEdit.setFocus();
}

void SearchForm::cmdFindNextClick()
{
    // The document holds only line feeds: a pasted CRLF or CR would never match.
    const QString searchText = LineBreaks::toLineFeeds(m_txtSearch->text());
    // From the character after the first one of the selection, at any position.
    const qsizetype start = qsizetype(m_txtEdit.selStart()) + 2;
    const std::optional<qsizetype> found = search(m_txtEdit, m_prompter, searchText, start);
    if (!found)
        return;
    const qsizetype p = *found;
    if (p != 0) {
        m_txtEdit.setSelStart(p - 1);
        m_txtEdit.setSelLength(searchText.size());
    } else {
        m_txtEdit.setSelStart(0);
        m_txtEdit.setSelLength(0);
    }
    m_txtEdit.setFocus();
}

void SearchForm::cmdCancelClick()
{
    // Qt defers the deletion to the event loop, so this slot and the button that called it can
    // finish first.
    close();
}
