// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the text search against a character-by-character scan, and the reference
// Replace over one string against the plain restart loop, on texts over small alphabets (where
// rewrites cascade) and over raw Latin-1 bytes; the program's ReplaceText over a text value,
// split into pieces, against the reference, with and without a size and a memory limit. A hang
// shows up as a libFuzzer timeout.

#include "editing/replacetext.h"
#include "editing/textsearch.h"
#include "engine/text.h"
#include "support/replacereference.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const QString &txt, const QString &from, const QString &to)
{
    std::fprintf(stderr, "%s\n  txt  '%s'\n  from '%s'\n  to   '%s'\n", what, qPrintable(txt),
                 qPrintable(from), qPrintable(to));
    std::abort();
}

qsizetype scanSearch(const QString &text, const QString &pattern, qsizetype start)
{
    if (pattern.isEmpty())
        return 0;
    for (qsizetype i = start < 1 ? 0 : start - 1; i + pattern.size() <= text.size(); ++i) {
        if (QStringView(text).mid(i, pattern.size()) == pattern)
            return i + 1;
    }
    return 0;
}

std::optional<QString> restartLoop(QString w, const QString &from, const QString &to)
{
    for (int pass = 0;; ++pass) {
        const qsizetype p = w.indexOf(from);
        if (p < 0)
            return w;
        if (pass == 3000 || w.size() > 6000)
            return std::nullopt;
        w = w.left(p) + to + w.mid(p + from.size());
    }
}

// The text in pieces whose lengths cycle through those the input's first bytes give.
Text inPieces(const QString &txt, const std::uint8_t *lengths, std::size_t count)
{
    std::vector<Text> parts;
    qsizetype at = 0;
    for (std::size_t i = 0; at < txt.size(); ++i) {
        const qsizetype length = std::min<qsizetype>(1 + lengths[i % count] % 7, txt.size() - at);
        parts.emplace_back(QStringView(txt).sliced(at, length));
        at += length;
    }
    return Text::concatenated(parts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    // Byte 0: alphabet (0 = raw bytes, else that many letters); bytes 1, 2: lengths of the
    // search text and of the replacement; the rest, the text they are cut from in turn.
    const int letters = data[0] % 5;
    qsizetype fromLength = data[1] % 16;
    qsizetype toLength = data[2] % 24;
    QString all;
    for (std::size_t i = 3; i < size; ++i)
        all += letters == 0 ? QChar(data[i]) : QChar(u'a' + data[i] % letters);
    fromLength = std::min(fromLength, all.size());
    toLength = std::min(toLength, all.size() - fromLength);
    const QString from = all.left(fromLength);
    const QString to = all.mid(fromLength, toLength);
    const QString txt = all.mid(fromLength + toLength);

    for (qsizetype start = -1; start <= txt.size() + 2; ++start) {
        if (TextSearch(txt, from, start) != scanSearch(txt, from, start))
            fail("TextSearch differs from the scan", txt, from, QString());
    }

    const Text pieces = inPieces(txt, data, size);
    for (qsizetype start = -1; start <= txt.size() + 2; ++start) {
        if (TextSearch(pieces, from, start) != TextSearch(txt, from, start))
            fail("TextSearch over pieces differs", txt, from, QString());
    }

    const QString got = ReplaceReference::replaceText(txt, from, to);
    const std::optional<Text> viaText = ReplaceText(pieces, from, to);
    if (!viaText || !viaText->contentEquals(got))
        fail("the version over pieces differs", txt, from, to);
    // A limit from the input's last byte: the same result where it fits, a refusal otherwise.
    const qsizetype limit = data[size - 1] % 64;
    const std::optional<Text> limited = ReplaceText(pieces, from, to, limit);
    if (got.size() <= std::max(limit, txt.size()) ? !limited || !limited->contentEquals(got)
                                                  : limited.has_value())
        fail("the size limit was not kept exactly", txt, from, to);
    // A memory limit from the next byte, beside memory held elsewhere that may give way: a
    // Replace either gives the same result within the limit, or is refused and has taken
    // nothing of what was held.
    {
        constexpr qint64 heldAtFirst = 4096;
        qint64 held = heldAtFirst;
        ReplaceLimits limits;
        limits.memory = qint64(data[size - 2 < 3 ? 0 : size - 2]) * 64;
        limits.release = [&held](qint64 keepAtMost) {
            held = std::min(held, keepAtMost);
            return held;
        };
        const ReplaceResult result = ReplaceText(pieces, from, to, limits);
        if (result.outcome == ReplaceResult::Outcome::Replaced) {
            if (!result.text.contentEquals(got))
                fail("the memory limit changed the result", txt, from, to);
            if (result.memory > 0 && result.memory + held > limits.memory)
                fail("a Replace took more memory than allowed", txt, from, to);
        } else if (held != heldAtFirst) {
            fail("a refused Replace took memory held elsewhere", txt, from, to);
        }
    }
    const QString once = ReplaceReference::replaceOnce(txt, from, to);
    if (from.isEmpty()) {
        if (got != txt)
            fail("empty search text changed the text", txt, from, to);
    } else if (to.contains(from)) {
        if (got != once)
            fail("replacement containing the search text: not one pass", txt, from, to);
    } else if (const std::optional<QString> reference = restartLoop(txt, from, to)) {
        if (got != *reference)
            fail("differs from the restart loop", txt, from, to);
    } else if (to.size() < from.size()) {
        fail("a shrinking rewrite did not end in the reference", txt, from, to);
    } else if (got.contains(from) && got != once) {
        fail("neither a finished rewrite nor the one pass", txt, from, to);
    }
    return 0;
}
