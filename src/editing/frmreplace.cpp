// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/frmreplace.h"

#include "documents/textfilereader.h"
#include "editing/commandbutton.h"
#include "editing/commandkeys.h"
#include "editing/designedlayout.h"
#include "editing/replacetext.h"
#include "engine/linebreaks.h"
#include "engine/text.h"
#include "platform/prompter.h"
#include "platform/twips.h"
#include "textarea/textarea.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <new>

namespace {

QLabel *makeLabel(const QString &caption, int index, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QStringLiteral("Label1"));
    label->setProperty("index", index);
    label->setFont(QFont(QStringLiteral("Arial"), 9));
    return label;
}

QLineEdit *makeBox(const char *name, const QString &accessible, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(accessible);
    return box;
}

// The wait cursor over the program's windows while a long command keeps this thread.
class WaitCursor {
public:
    explicit WaitCursor(bool shown) : m_shown(shown)
    {
        if (m_shown)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_shown)
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_shown;
};

} // namespace

frmReplace::frmReplace(TextArea &txtEdit, Prompter &prompter, QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      m_txtEdit(txtEdit), m_prompter(prompter), m_sizeLimit(TextFileReader::defaultSizeLimit()),
      m_memoryLimit(defaultMemoryLimit())
{
    setObjectName(QStringLiteral("frmReplace"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Replace"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/replace.svg")));

    m_Label1 << makeLabel(tr("Word to Replace"), 1, this) << makeLabel(tr("With"), 2, this);
    m_FromText = makeBox("FromText", tr("Word to Replace"), this);
    m_ToText = makeBox("ToText", tr("With"), this);
    m_CmdSubstitute = new CommandButton(tr("&Replace"), "CmdSubstitute", tr("Replace"), this);
    m_cmdCancel = new CommandButton(tr("&Cancel"), "cmdCancel", tr("Cancel"), this);

    DesignedLayout::placeLabel(m_Label1[0], 120, 240);
    DesignedLayout::placeTextBox(m_FromText, 1560, 240, 3615, 285);
    DesignedLayout::placeLabel(m_Label1[1], 960, 720);
    DesignedLayout::placeTextBox(m_ToText, 1560, 720, 3615, 285);
    DesignedLayout::placeButton(m_CmdSubstitute, 840, 1320, 1695, 375);
    DesignedLayout::placeButton(m_cmdCancel, 3120, 1320, 1695, 375);
    DesignedLayout::fixClientSize(this, 5850, 1860);
    move(Twips::toPixelsX(2280), Twips::toPixelsY(2100));

    setTabOrder(m_FromText, m_ToText);
    setTabOrder(m_ToText, m_CmdSubstitute);
    setTabOrder(m_CmdSubstitute, m_cmdCancel);
    m_FromText->setFocus();

    connect(m_CmdSubstitute, &QPushButton::clicked, this, &frmReplace::CmdSubstituteClick);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmReplace::cmdCancelClick);
    new CommandKeys(this, {m_CmdSubstitute}, m_cmdCancel);
}

QLabel *frmReplace::Label1(int index) const
{
    return index >= 1 && index <= m_Label1.size() ? m_Label1[index - 1] : nullptr;
}

void frmReplace::setSizeLimit(qsizetype limit)
{
    m_sizeLimit = limit;
}

void frmReplace::setMemoryLimit(qint64 bytes)
{
    m_memoryLimit = bytes;
}

qint64 frmReplace::defaultMemoryLimit()
{
    // Half of the memory: what the document and its undo history hold besides stays within the
    // other half, and memory that runs out before the limit is met as well.
    return TextFileReader::defaultSizeLimit() * TextFileReader::OpenBytesPerFileByte;
}

void frmReplace::CmdSubstituteClick()
{
    const Text current = m_txtEdit.content();
    ReplaceLimits limits;
    // No larger than a text the program builds in memory, so that the result can be shown,
    // saved and opened again.
    limits.units = m_sizeLimit;
    limits.memory = m_memoryLimit;
    // The oldest undo steps give way to the replacement; only one that the limit could not take
    // alone is refused.
    limits.release = [this](qint64 keepAtMost) {
        m_txtEdit.shrinkHistory(keepAtMost);
        return m_txtEdit.historyMemory();
    };
    ReplaceResult result;
    {
        const WaitCursor waiting(current.size() >= WaitCursorUnits);
        try {
            result = ::ReplaceText(current, LineBreaks::toLineFeeds(m_FromText->text()),
                                   LineBreaks::toLineFeeds(m_ToText->text()), limits);
        } catch (const std::bad_alloc &) {
            // Out of memory before the replacement itself began (looking for a first match).
            result = ReplaceResult();
            result.outcome = ReplaceResult::Outcome::OutOfMemory;
        }
        // One undo step, so Undo brings the old text back; set even when nothing changed,
        // which leaves the document as modified as it was.
        if (result.outcome == ReplaceResult::Outcome::Replaced)
            m_txtEdit.setContent(result.text);
    }
    switch (result.outcome) {
    case ReplaceResult::Outcome::Replaced:
        // Focus goes back to the main window, into its text area.
        m_txtEdit.setFocus();
        return;
    case ReplaceResult::Outcome::TooLarge:
        m_prompter.msgBox(
            tr("The replacement would make the document too large; nothing was replaced."),
            MsgBox::Exclamation);
        return;
    case ReplaceResult::Outcome::OutOfMemory:
        m_prompter.msgBox(
            tr("There is not enough memory for this replacement; nothing was replaced."),
            MsgBox::Exclamation);
        return;
    }
}

void frmReplace::cmdCancelClick()
{
    close();
}
