// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/editcommands.h"

#include "platform/clipboard.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QDateTime>
#include <QLocale>

#include <limits>

namespace {
// The locale's long time form, with seconds, less its zone field ('t'), which the general
// date-and-time form does not show. Quoted literal text is kept as it is.
QString timeFormatWithoutZone(const QString &format)
{
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c == QLatin1Char('\'') || c != QLatin1Char('t'))
            kept += c;
    }
    // What framed the zone goes with it: "H:mm:ss (t)", "t HH:mm:ss".
    kept.remove(QStringLiteral("()"));
    return kept.simplified();
}
} // namespace

EditCommands::EditCommands(TextArea &text, Clipboard &clipboard)
    : m_text(text), m_clipboard(clipboard)
{}

void EditCommands::updateEnabling(QAction *cut, QAction *copy) const
{
    const bool hasSelection = m_text.selLength() > 0;
    cut->setEnabled(hasSelection);
    copy->setEnabled(hasSelection);
}

QString EditCommands::dateTimeText()
{
    return dateTimeText(QLocale::system(), QDateTime::currentDateTime());
}

QString EditCommands::dateTimeText(const QLocale &locale, const QDateTime &at)
{
    return locale.toString(at, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                                   timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

void EditCommands::run(int index)
{
    switch (index) {
    case 0: // Undo
        m_text.undo();
        break;
    case 2: // Cut
        m_clipboard.clear();
        m_clipboard.setText(m_text.selText());
        m_text.setSelText(QString());
        break;
    case 3: // Copy
        m_clipboard.clear();
        m_clipboard.setText(m_text.selText());
        break;
    case 4: // Paste
        m_text.setSelText(m_clipboard.text());
        break;
    case 5: // Delete
        m_text.setSelText(QString());
        break;
    case 7: // Insert Date/Time
        m_text.setSelText(dateTimeText());
        break;
    case 8: // Select All
        m_text.setSelStart(0);
        m_text.setSelLength(std::numeric_limits<int>::max());
        break;
    case 10: // Empty Clipboard
        m_clipboard.clear();
        break;
    default: // separators
        break;
    }
}
