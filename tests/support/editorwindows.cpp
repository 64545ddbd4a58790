// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/editorwindows.h"

#include "editing/frmreplace.h"
#include "editing/searchform.h"
#include "editing/searchwindows.h"
#include "sysinfo/frmsys.h"
#include "sysinfo/sysinfolauncher.h"
#include "textarea/textarea.h"

#include <QLineEdit>

// Builds the editor on fake services with its windows open, so that a test can find one by object
// name and put text in it. `fakes` is declared before `editor`, so the services exist before the
// editor takes them and outlive it. text() relies on window() to find the box's owner.
EditorWindows::EditorWindows(bool systemInfo) : editor(fakes.services())
{
    editor.show();
    editor.searchWindows().showFind();
    editor.searchWindows().showReplace();
    if (systemInfo)
        editor.sysInfo().show();
}

QWidget *EditorWindows::window(const QString &name)
{
    const QList<QWidget *> all{&editor, editor.searchWindows().searchForm(),
                               editor.searchWindows().replaceForm(), editor.sysInfo().window()};
    for (QWidget *w : all) {
        // Entries may be null, so each is tested before its name is read.
        if (w && w->objectName() == name)
            return w;
    }
    return nullptr;
}

QWidget *EditorWindows::text(const QString &window, const QString &box, const QString &text)
{
    QWidget *owner = this->window(window);
    if (auto *edit = owner ? owner->findChild<QLineEdit *>(box) : nullptr) {
        edit->setText(text);
        return edit;
    }
    // A window or box name that matches nothing also ends here, and the document gets the text.
    editor.txtEdit().loadText(text);
    return editor.txtEdit().widget();
}
