// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtprompter.h"

#include "platform/appinfo.h"
#include "platform/choicelistdialog.h"
#include "platform/dialogparent.h"
#include "platform/straykeyguard.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

// Shows modal Qt message boxes and choice lists and turns what the user did back into the
// program's own answer codes. The code argument is taken apart by bits into icon, button set,
// default button and the unasked flag. The button set becomes a list pairing Qt buttons with
// answers, which then serves to add the buttons, pick the default and the Esc button, and
// translate the click.
int QtPrompter::msgBox(const QString &text, int code, const QString &title)
{
    QMessageBox box(DialogParent::forNewDialog());
    box.setWindowTitle(title.isEmpty() ? AppInfo::Title : title);
    box.setText(text);

    // The icon is a number held in bits 4 to 6, not a set of flags: Exclamation (48) is Critical
    // (16) plus Question (32), so the masked value is compared whole. YesNo with Exclamation is
    // 52, which gives 48 here and 4 for the buttons.
    switch (code & 0x70) {
    case MsgBox::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgBox::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgBox::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgBox::Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }

    // The order matters: the default button is chosen by index, and the last entry stands in for a
    // missing Cancel.
    QList<QPair<QMessageBox::StandardButton, int>> buttons;
    switch (code & 0x7) {
    case MsgBox::OkCancel:
        buttons = {{QMessageBox::Ok, MsgBox::Ok}, {QMessageBox::Cancel, MsgBox::Cancel}};
        break;
    case MsgBox::YesNoCancel:
        buttons = {{QMessageBox::Yes, MsgBox::Yes},
                   {QMessageBox::No, MsgBox::No},
                   {QMessageBox::Cancel, MsgBox::Cancel}};
        break;
    case MsgBox::YesNo:
        buttons = {{QMessageBox::Yes, MsgBox::Yes}, {QMessageBox::No, MsgBox::No}};
        break;
    default:
        buttons = {{QMessageBox::Ok, MsgBox::Ok}};
        break;
    }
    for (const auto &[button, answer] : buttons)
        box.addButton(button);

    const int defaultIndex = (code & MsgBox::DefaultButton3)   ? 2
                             : (code & MsgBox::DefaultButton2) ? 1
                                                               : 0;
    // An index beyond the buttons, such as DefaultButton3 with YesNo, sets no default and leaves
    // the choice to Qt.
    if (defaultIndex < buttons.size())
        box.setDefaultButton(buttons[defaultIndex].first);
    // Esc answers Cancel where there is one, else the last button (No, or OK).
    const bool hasCancel = std::any_of(buttons.cbegin(), buttons.cend(), [](const auto &b) {
        return b.first == QMessageBox::Cancel;
    });
    box.setEscapeButton(hasCancel ? QMessageBox::Cancel : buttons.back().first);

    // The guard must be in place before exec(), which returns only once the box is closed.
    if (code & MsgBox::Unasked)
        new StrayKeyGuard(&box);
    DialogParent::bringToFrontWhenShown(&box);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto &[button, answer] : buttons) {
        if (button == pressed)
            return answer;
    }
    // Reached when the result matches no listed button; the answer is then the same as for Esc.
    return hasCancel ? MsgBox::Cancel : buttons.back().second;
}

QList<int> QtPrompter::chooseEach(const ChoiceList &question)
{
    ChoiceListDialog dialog(question, DialogParent::forNewDialog());
    if (question.unasked)
        new StrayKeyGuard(&dialog);
    DialogParent::bringToFrontWhenShown(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.answers() : QList<int>();
}
