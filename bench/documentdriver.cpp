// SPDX-License-Identifier: GPL-3.0-or-later
#include "documentdriver.h"

#include "benchservices.h"
#include "documents/documentcommands.h"
#include "shell/frmeditor.h"
#include "textarea/textarea.h"

#include <QApplication>
#include <QScrollBar>

namespace {
constexpr int FileOpen = 1;
constexpr int FileSaveAs = 2;
const QString &CaptionPrefix = DocumentCommands::CaptionPrefix;
} // namespace

DocumentDriver::DocumentDriver(frmEditor &editor, BenchServices &services)
    : m_editor(editor), m_services(services)
{}

bool DocumentDriver::open(const QString &path)
{
    // The path has to be in place before the click, because the command asks the dialog for it
    // while it runs.
    m_services.fileDialog.nextPath = path;
    m_editor.mnuFileItemClick(FileOpen);
    if (m_editor.caption() == CaptionPrefix + path)
        return true;
    m_error = m_services.prompter.lastText.isEmpty() ? QStringLiteral("File > Open... did not open")
                                                     : m_services.prompter.lastText;
    return false;
}

bool DocumentDriver::saveAs(const QString &path)
{
    // Taken before the click so that messages from earlier commands don't count against this save.
    // With 2 before, a count of 3 passes only if the last text contains "Overwrite", and 4 fails
    // whatever the text says.
    const int messages = m_services.prompter.count;
    // The caption then tells whether the command got as far as recording the saved file.
    m_editor.setCaption(CaptionPrefix + QStringLiteral("(saving)"));
    m_services.fileDialog.nextPath = path;
    m_editor.mnuFileItemClick(FileSaveAs);
    // Only the overwrite question may have been asked.
    if (m_services.prompter.count > messages + 1 ||
        (m_services.prompter.count == messages + 1 &&
         !m_services.prompter.lastText.contains(QLatin1String("Overwrite")))) {
        m_error = m_services.prompter.lastText;
        return false;
    }
    // The placeholder set above can't equal this, so saving to the path already open doesn't pass
    // on its old caption.
    if (m_editor.caption() != CaptionPrefix + path) {
        m_error = QStringLiteral("File > Save As... did not save");
        return false;
    }
    return true;
}

TextArea &DocumentDriver::textArea() const
{
    return m_editor.txtEdit();
}

QWidget *DocumentDriver::view() const
{
    return m_editor.txtEdit().widget();
}

QScrollBar *DocumentDriver::verticalScrollBar() const
{
    // The search goes through all nested children, so a bar deep inside the view is found too; the
    // first vertical one wins, shown or not.
    for (QScrollBar *bar : view()->findChildren<QScrollBar *>()) {
        if (bar->orientation() == Qt::Vertical)
            return bar;
    }
    return nullptr;
}

QWidget *DocumentDriver::window(const QString &objectName)
{
    // A window that is loaded but hidden is passed over, so null can also mean that it has not
    // been shown yet.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible())
            return widget;
    }
    return nullptr;
}
