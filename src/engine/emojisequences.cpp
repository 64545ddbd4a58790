// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/emojisequences.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <unicode/uchar.h>

namespace EmojiSequences {

namespace {

// The colour emoji fonts of the desktops, the most common first; then black-and-white ones,
// better than no glyph at all.
const char *const EmojiFamilies[] = {"Noto Color Emoji",  "Twemoji",        "Twitter Color Emoji",
                                     "JoyPixels",         "EmojiOne Color", "OpenMoji Color",
                                     "Apple Color Emoji", "Segoe UI Emoji", "Noto Emoji",
                                     "OpenMoji Black",    "Symbola"};

// Walks UTF-16 text by code point. `at` counts units, not characters, and peek() leaves it where
// it is, so the caller moves it on.
struct CodePoints {
    QStringView text;
    qsizetype at = 0;

    bool atEnd() const { return at >= text.size(); }
    // Gives 0 beyond the end, which matches no test in find(), so lookahead there needs no bounds
    // check. A lone surrogate comes back as itself, with a width() of 1, so a walk over broken
    // text still advances.
    char32_t peek(qsizetype from) const
    {
        if (from >= text.size())
            return 0;
        const char16_t c = text[from].unicode();
        if (QChar::isHighSurrogate(c) && from + 1 < text.size() && text[from + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[from + 1].unicode());
        return c;
    }
    static qsizetype width(char32_t c) { return c > 0xFFFF ? 2 : 1; }
};

bool has(char32_t c, UProperty property)
{
    return u_hasBinaryProperty(UChar32(c), property);
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The range takes in U+E007F, the tag that closes a tag sequence, so the closing tag stays in the
// same stretch as its flag.
bool isTag(char32_t c)
{
    return c >= 0xE0020 && c <= 0xE007F;
}

} // namespace

std::vector<Range> find(QStringView text)
{
    std::vector<Range> ranges;
    CodePoints points{text};
    while (!points.atEnd()) {
        const qsizetype start = points.at;
        const char32_t c = points.peek(start);
        qsizetype end = start + CodePoints::width(c);
        // Of the ASCII characters only the bases of keycaps are emoji.
        if (c < 0x80 && c != u'#' && c != u'*' && (c < u'0' || c > u'9')) {
            points.at = end;
            continue;
        }
        // Indicators pair up from the left, two units each: of three in a row, the first two give
        // the range {0, 4} and the third, alone, gives none.
        if (isRegionalIndicator(c)) {
            const char32_t next = points.peek(end);
            if (isRegionalIndicator(next))
                ranges.push_back({int(start), int(end + 2 - start)});
            points.at = isRegionalIndicator(next) ? end + 2 : end;
            continue;
        }
        if (!has(c, UCHAR_EMOJI)) {
            points.at = end;
            continue;
        }
        // Only a first guess, which the loop may overturn: a bare "1" yields no range, while "1",
        // U+FE0F, U+20E3 yields one of length 3.
        bool emoji = has(c, UCHAR_EMOJI_PRESENTATION);
        for (;;) {
            const char32_t d = points.peek(end);
            if (d == 0xFE0F || d == 0x20E3 || isTag(d) ||
                (has(d, UCHAR_EMOJI_MODIFIER) && has(c, UCHAR_EMOJI_MODIFIER_BASE))) {
                emoji = true;
                end += CodePoints::width(d);
            } else if (d == 0xFE0E) {
                // The text selector asks for the plain form: U+2764 U+FE0E is stepped over whole
                // and gives no range.
                emoji = false;
                end += 1;
            } else if (d == 0x200D && has(points.peek(end + 1), UCHAR_EXTENDED_PICTOGRAPHIC)) {
                // The joiner is taken only together with the pictograph after it, so a trailing
                // one stays outside the stretch. U+1F468, joiner, U+1F4BB makes 2 + 1 + 2 = 5
                // units.
                emoji = true;
                end += 1 + CodePoints::width(points.peek(end + 1));
            } else {
                break;
            }
        }
        if (emoji)
            ranges.push_back({int(start), int(end - start)});
        // `end` is past `start` by now, so the walk always advances, and the ranges come out in
        // ascending order without overlap.
        points.at = end;
    }
    return ranges;
}

QString colourFamily()
{
    // Looked for again once fonts are added or removed.
    static QString found;
    static bool known = false;
    // Runs once, on the first call, so the QGuiApplication must exist by then for later font
    // changes to reset `known`.
    static const bool watching = [] {
        if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application,
                             [] { known = false; });
        return true;
    }();
    Q_UNUSED(watching);
    if (!known) {
        const QStringList families = QFontDatabase::families();
        // A repeated search may find nothing, and the family found earlier must not survive it.
        found.clear();
        for (const char *family : EmojiFamilies) {
            if (families.contains(QLatin1StringView(family))) {
                found = QLatin1StringView(family);
                break;
            }
        }
        // Set even when no family matched, so that an empty answer is remembered too.
        known = true;
    }
    return found;
}

bool isEmojiFamily(const QString &family)
{
    for (const char *name : EmojiFamilies) {
        if (family.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace EmojiSequences
