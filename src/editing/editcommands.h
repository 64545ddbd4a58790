// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Clipboard;
class QAction;
class QDateTime;
class QLocale;
class QString;
class TextArea;

// The Edit menu's commands, on the text area's selection and the clipboard.
class EditCommands {
public:
    EditCommands(TextArea &text, Clipboard &clipboard);

    // Run every time the Edit menu opens: Cut and Copy need a selection.
    void updateEnabling(QAction *cut, QAction *copy) const;
    void run(int index);

    // The current date and time as the Insert Date/Time command writes it.
    static QString dateTimeText();
    // The locale's general date and time: its short date and its time with seconds, without a
    // zone name.
    static QString dateTimeText(const QLocale &locale, const QDateTime &at);

private:
    TextArea &m_text;
    Clipboard &m_clipboard;
};
