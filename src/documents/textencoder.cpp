#include "documents/textencoder.h"

#include "engine/windows1252.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Break = TextFormat::Break;

constexpr quint64 kAboveAscii = 0xFF80FF80FF80FF80ULL; // four UTF-16 units at once

bool usesUnicodeBreaks(const TextFormat &format)
{
    if (format.lineBreak >= Break::LineSeparator)
        return true;
    return std::any_of(format.breaks.cbegin(), format.breaks.cend(),
                       [](char kind) { return Break(kind) >= Break::LineSeparator; });
}

bool fitsWindows1252(const Text &text)
{
    bool fits = true;
    text.forEachSpan([&fits](QStringView span) {
        const char16_t *s = span.utf16();
        const char16_t *const end = s + span.size();
        while (s < end && fits) {
            // Sixteen ASCII units at a time need no closer look.
            if (end - s >= 16) {
                quint64 v[4];
                std::memcpy(v, s, sizeof v);
                if (((v[0] | v[1] | v[2] | v[3]) & kAboveAscii) == 0) {
                    s += 16;
                    continue;
                }
            }
            for (const char16_t *stop = std::min(s + 16, end); s < stop && fits; ++s)
                fits = *s < 0x80 || Windows1252::fromUnicode(*s) >= 0;
        }
        return fits;
    });
    return fits;
}

class BlockWriter {
public:
    BlockWriter(const TextEncoder::Sink &sink, qsizetype blockSize)
        : m_sink(sink),
          // Not zeroed: only what was written is handed on, and the pages of a large block
          // that a short text never reaches are never touched.
          m_buffer(new char[size_t(std::max<qsizetype>(blockSize, 1) + kSlack)]),
          m_limit(m_buffer.get() + std::max<qsizetype>(blockSize, 1))
    {}

    // Room for one character's bytes, after writing out a full block.
    char *room(char *at)
    {
        if (at < m_limit)
            return at;
        return flush(at) ? m_buffer.get() : nullptr;
    }
    char *start() { return m_buffer.get(); }
    const char *limit() const { return m_limit; }
    bool flush(char *at)
    {
        const qsizetype n = at - m_buffer.get();
        return n == 0 || m_sink(QByteArrayView(m_buffer.get(), n));
    }

private:
    static constexpr qsizetype kSlack = 8; // the longest break or character
    const TextEncoder::Sink &m_sink;
    std::unique_ptr<char[]> m_buffer;
    char *m_limit;
};

char *putBreak(char *b, Break kind, bool utf8)
{
    switch (kind) {
    case Break::Lf:
        *b++ = '\n';
        break;
    case Break::CrLf:
        *b++ = '\r';
        *b++ = '\n';
        break;
    case Break::Cr:
        *b++ = '\r';
        break;
    default: {
        static const char16_t kUnits[] = {0x2028, 0x2029, 0xFDD0, 0xFDD1};
        const char16_t u = kUnits[int(kind) - int(Break::LineSeparator)];
        if (!utf8) { // cannot happen: formatFor turns such a file into UTF-8
            *b++ = '\n';
            break;
        }
        *b++ = char(0xE0 | (u >> 12));
        *b++ = char(0x80 | ((u >> 6) & 0x3F));
        *b++ = char(0x80 | (u & 0x3F));
        break;
    }
    }
    return b;
}

char *putUtf8(char *b, char32_t code)
{
    if (code < 0x80) {
        *b++ = char(code);
    } else if (code < 0x800) {
        *b++ = char(0xC0 | (code >> 6));
        *b++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *b++ = char(0xE0 | (code >> 12));
        *b++ = char(0x80 | ((code >> 6) & 0x3F));
        *b++ = char(0x80 | (code & 0x3F));
    } else {
        *b++ = char(0xF0 | (code >> 18));
        *b++ = char(0x80 | ((code >> 12) & 0x3F));
        *b++ = char(0x80 | ((code >> 6) & 0x3F));
        *b++ = char(0x80 | (code & 0x3F));
    }
    return b;
}

constexpr char32_t kReplacement = 0xFFFD; // for a surrogate without its partner

// Copies ASCII characters other than '\n' four at a time, up to the first other one or end.
inline void copyPlainRun(const char16_t *&s, const char16_t *end, char *&b)
{
    constexpr quint64 kLineFeeds = 0x000A000A000A000AULL;
    constexpr quint64 kOnes = 0x0001000100010001ULL;
    constexpr quint64 kLaneTops = 0x8000800080008000ULL;
    while (end - s >= 4) {
        quint64 v;
        std::memcpy(&v, s, 8);
        const quint64 x = v ^ kLineFeeds; // a lane of zero where a '\n' is
        if ((v & kAboveAscii) || ((x - kOnes) & ~x & kLaneTops))
            break;
        for (int i = 0; i < 4; ++i)
            b[i] = char(s[i]);
        s += 4;
        b += 4;
    }
    while (s < end && *s < 0x80 && *s != u'\n')
        *b++ = char(*s++);
}

} // namespace

TextFormat TextEncoder::formatFor(const Text &text, const TextFormat &format)
{
    TextFormat used = format;
    if (!used.breaks.isEmpty() && used.breaks.size() != text.lineCount() - 1)
        used.breaks.clear(); // the file is written uniform now
    if (used.encoding == TextFormat::Encoding::Windows1252 &&
        (usesUnicodeBreaks(used) || !fitsWindows1252(text))) {
        used.encoding = TextFormat::Encoding::Utf8;
        used.byteOrderMark = false;
    }
    return used;
}

namespace {

// The units [from, to) of text, written as part of the whole: the byte order mark only at the
// start, the final break only at the end. breakIndex is the number of breaks before `from`.
bool encodeRange(const Text &text, qsizetype from, qsizetype to, const TextFormat &format,
                 qsizetype breakIndex, BlockWriter &writer)
{
    const bool utf8 = format.encoding == TextFormat::Encoding::Utf8;
    const bool perBreak = !format.breaks.isEmpty();
    char *b = writer.start();
    if (from == 0 && utf8 && format.byteOrderMark)
        b = putUtf8(b, 0xFEFF);

    char16_t high = 0; // a high surrogate whose partner may start the next span
    qsizetype left = to - from;
    Text::SpanReader reader(text, from);
    for (QStringView span = reader.next(); !span.isEmpty() && left > 0; span = reader.next()) {
        span = span.first(std::min(span.size(), left));
        left -= span.size();
        const char16_t *s = span.utf16();
        const char16_t *const e = s + span.size();
        while (s < e) {
            if (b >= writer.limit()) {
                if (!writer.flush(b))
                    return false;
                b = writer.start();
            }
            if (!high) {
                copyPlainRun(s, s + std::min<qsizetype>(e - s, writer.limit() - b), b);
                if (s == e || b >= writer.limit())
                    continue;
            }
            // One character that is not plain ASCII; the buffer has room for its bytes.
            const char16_t c = *s++;
            if (high) {
                const char16_t first = high;
                high = 0;
                if (c >= 0xDC00 && c <= 0xDFFF) {
                    b = putUtf8(b, 0x10000 + ((char32_t(first) - 0xD800) << 10) + (c - 0xDC00));
                    continue;
                }
                b = putUtf8(b, kReplacement);
                --s; // looked at again, on its own
                continue;
            }
            if (c == u'\n') {
                const Break kind = perBreak && breakIndex < format.breaks.size()
                                       ? Break(format.breaks.at(breakIndex++))
                                       : format.lineBreak;
                b = putBreak(b, kind, utf8);
            } else if (c < 0x80) {
                *b++ = char(c);
            } else if (!utf8) {
                *b++ = char(Windows1252::fromUnicode(c)); // formatFor made sure it has one
            } else if (c >= 0xD800 && c <= 0xDBFF) {
                high = c;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                b = putUtf8(b, kReplacement);
            } else {
                b = putUtf8(b, c);
            }
        }
    }
    if (high && (b = writer.room(b)))
        b = putUtf8(b, kReplacement);
    const bool addBreak = to == text.size() && format.finalBreak &&
                          (text.isEmpty() || text.at(text.size() - 1) != u'\n');
    if (b && addBreak && (b = writer.room(b)))
        b = putBreak(b, format.lineBreak, utf8);
    return b && writer.flush(b);
}

// Where the part after `position` starts: never between the halves of a surrogate pair, so
// that each part encodes exactly as its stretch of the whole would.
qsizetype partStart(const Text &text, qsizetype position)
{
    if (position > 0 && position < text.size() && QChar::isHighSurrogate(text.at(position - 1)) &&
        QChar::isLowSurrogate(text.at(position)))
        return position + 1;
    return position;
}

} // namespace

bool TextEncoder::encode(const Text &text, const TextFormat &format, const Sink &sink,
                         qsizetype blockSize, int threads)
{
    if (threads <= 0)
        threads = int(std::min(6u, std::max(1u, std::thread::hardware_concurrency())));
    const qsizetype parts = text.size() / PartUnits;
    if (threads < 2 || parts < 2) {
        BlockWriter writer(sink, blockSize);
        return encodeRange(text, 0, text.size(), format, 0, writer);
    }

    // A large text is encoded a part at a time on several threads, a few parts ahead of the
    // sink, which still gets every block in order and no larger than blockSize.
    using Blocks = std::vector<QByteArray>;
    const auto encodePart = [&text, &format, blockSize](qsizetype from, qsizetype to) {
        Blocks blocks;
        const Sink collect = [&blocks](QByteArrayView block) {
            blocks.emplace_back(block.data(), block.size());
            return true;
        };
        BlockWriter writer(collect, blockSize);
        const qsizetype breaks = format.breaks.isEmpty() ? 0 : text.lineAt(from);
        encodeRange(text, from, to, format, breaks, writer);
        return blocks;
    };
    std::deque<std::future<Blocks>> ahead;
    qsizetype next = 0;
    qsizetype launched = 0;
    const auto launch = [&] {
        const qsizetype from = next;
        const qsizetype to =
            ++launched >= parts ? text.size() : partStart(text, launched * PartUnits);
        next = to;
        ahead.push_back(std::async(std::launch::async, encodePart, from, to));
    };
    while (launched < parts && qsizetype(ahead.size()) < threads)
        launch();
    bool ok = true;
    while (!ahead.empty()) {
        const Blocks blocks = ahead.front().get();
        ahead.pop_front();
        for (const QByteArray &block : blocks)
            ok = ok && sink(block);
        if (!ok)
            break;
        if (launched < parts)
            launch();
    }
    // Parts still being made are waited for by their futures.
    return ok;
}
