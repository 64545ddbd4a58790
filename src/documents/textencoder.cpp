// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textencoder.h"

#include "engine/windows1252.h"

#include "engine/pagecodec.h"
#include "engine/textsource.h"
#include "tasks/orderedwork.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Break = TextFormat::Break;

constexpr quint64 kAboveAscii = 0xFF80FF80FF80FF80ULL; // four UTF-16 units at once

bool fitsWindows1252(QStringView span)
{
    bool fits = true;
    {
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
    }
    return fits;
}

// What a file read as Windows-1252 holds fits by itself; only the rest is looked at.
bool fitsWindows1252(const Text &text)
{
    bool fits = true;
    text.forEachRun(0, text.size(), [&fits](const Text::Run &run) {
        if (!run.source) {
            fits = fitsWindows1252(run.units);
        } else if (run.source->encoding() != TextSource::Encoding::Windows1252) {
            const TextSource::UnitsPtr units = run.source->units(run.page, false);
            fits = fitsWindows1252(QStringView(units->data.get() + run.offset, run.length));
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
    static constexpr qsizetype kSlack = 8; // more than the longest break or character
    const TextEncoder::Sink &m_sink;
    std::unique_ptr<char[]> m_buffer;
    char *m_limit;
};

char *putBreak(char *b, Break kind)
{
    if (kind != Break::Lf)
        *b++ = '\r';
    if (kind != Break::Cr)
        *b++ = '\n';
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
    if (used.encoding == TextFormat::Encoding::Windows1252 && !fitsWindows1252(text)) {
        used.encoding = TextFormat::Encoding::Utf8;
        used.byteOrderMark = false;
    }
    // A text that starts with U+FEFF would lose it as the mark when the file is read again:
    // a mark before it keeps it text.
    if (used.encoding == TextFormat::Encoding::Utf8 && !text.isEmpty() && text.at(0) == 0xFEFF)
        used.byteOrderMark = true;
    return used;
}

namespace {

// Writes a stretch of a text, run by run: units added by editing are encoded, runs of a file's
// own bytes are copied (or, from Windows-1252 into UTF-8, transcoded byte by byte, CR and LF
// as they are).
class RangeEncoder {
public:
    // afterCr: what comes before the stretch ends with a CR that is a break of its own.
    RangeEncoder(const TextFormat &format, bool afterCr, BlockWriter &writer,
                 TextEncoder::LostPages lost)
        : m_format(format), m_utf8(format.encoding == TextFormat::Encoding::Utf8), m_writer(writer),
          m_b(writer.start()), m_afterCr(afterCr), m_lost(lost)
    {}

    bool byteOrderMark()
    {
        if (m_utf8 && m_format.byteOrderMark)
            m_b = putUtf8(m_b, 0xFEFF);
        return true;
    }

    bool units(QStringView span)
    {
        const char16_t *s = span.utf16();
        const char16_t *const e = s + span.size();
        char *b = m_b;
        while (s < e) {
            if (b >= m_writer.limit()) {
                if (!m_writer.flush(b))
                    return false;
                b = m_writer.start();
            }
            if (!m_high) {
                const char16_t *before = s;
                copyPlainRun(s, s + std::min<qsizetype>(e - s, m_writer.limit() - b), b);
                if (s != before)
                    m_afterCr = false;
                if (s == e || b >= m_writer.limit())
                    continue;
            }
            // One character that is not plain ASCII; the buffer has room for its bytes.
            const char16_t c = *s++;
            if (m_high) {
                const char16_t first = m_high;
                m_high = 0;
                if (c >= 0xDC00 && c <= 0xDFFF) {
                    b = putUtf8(b, 0x10000 + ((char32_t(first) - 0xD800) << 10) + (c - 0xDC00));
                    continue;
                }
                b = putUtf8(b, kReplacement);
                --s; // looked at again, on its own
                continue;
            }
            if (c == u'\n') {
                const Break kind = m_format.lineBreak;
                // An LF right after a break's CR would read back as one CRLF: it goes as a
                // CRLF itself.
                if (kind == Break::Lf && m_afterCr)
                    *b++ = '\r';
                b = putBreak(b, kind);
                m_afterCr = kind == Break::Cr;
                continue;
            }
            m_afterCr = false;
            if (c < 0x80) {
                *b++ = char(c);
            } else if (!m_utf8) {
                *b++ = char(Windows1252::fromUnicode(c)); // formatFor made sure it has one
            } else if (c >= 0xD800 && c <= 0xDBFF) {
                m_high = c;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                b = putUtf8(b, kReplacement);
            } else {
                b = putUtf8(b, c);
            }
        }
        m_b = b;
        return true;
    }

    bool original(const Text::Run &run)
    {
        const TextSource &source = *run.source;
        const TextSource::Page &page = source.page(run.page);
        const char *bytes = source.bytesInMemory(run.page);
        if (!bytes) {
            if (m_pageSource != &source || m_pageIndex != run.page) {
                m_pageSource = nullptr;
                // A page that no longer reads as it did is never written as it reads now: the
                // save fails, or writes it as the text shows it (as it was read, while the page
                // is still decoded, else as its placeholder).
                if (!source.bytes(run.page, &m_pageBytes)) {
                    if (m_lost != TextEncoder::LostPages::AsReplacement || !m_utf8)
                        return false;
                    const TextSource::UnitsPtr shown = source.units(run.page, false);
                    return this->units(QStringView(shown->data.get() + run.offset, run.length));
                }
                m_pageSource = &source;
                m_pageIndex = run.page;
            }
            bytes = m_pageBytes.constData();
        }
        const bool fromUtf8 = source.encoding() == TextSource::Encoding::Utf8;
        if (fromUtf8 && !m_utf8) {
            // Into a single-byte file (formatFor saw that it fits): as units.
            const TextSource::UnitsPtr units = source.units(run.page, false);
            return this->units(QStringView(units->data.get() + run.offset, run.length));
        }
        qsizetype start = run.offset;
        const qsizetype end = run.offset + run.length;
        bool halfway = false;
        qsizetype from = byteAt(source, run.page, bytes, page.bytes, start, &halfway);
        if (halfway) {
            // The run starts with the second half of a pair whose first half is not in it.
            const TextSource::UnitsPtr units = source.units(run.page, false);
            if (!this->units(QStringView(units->data.get() + start, 1)))
                return false;
            ++start;
            from = byteAt(source, run.page, bytes, page.bytes, start, &halfway);
        }
        if (start == end)
            return true;
        const qsizetype to = end == page.units
                                 ? page.bytes
                                 : byteAt(source, run.page, bytes, page.bytes, end, &halfway);
        const bool endsHalfway = end < page.units && halfway;
        if (to > from) {
            if (m_high) {
                m_high = 0;
                if (!room(3))
                    return false;
                m_b = putUtf8(m_b, kReplacement);
                m_afterCr = false;
            }
            if (bytes[from] == '\n' && m_afterCr) {
                // This LF after a break's CR written before it would join it into a CRLF.
                if (!room(1))
                    return false;
                *m_b++ = '\r';
            }
            if (!raw(bytes + from, to - from, !fromUtf8 && m_utf8))
                return false;
            m_afterCr = bytes[to - 1] == '\r';
        }
        if (endsHalfway) {
            const TextSource::UnitsPtr units = source.units(run.page, false);
            return this->units(QStringView(units->data.get() + end - 1, 1));
        }
        return true;
    }

    // The end of the stretch: a pair left open, and the final break when the text needs one.
    bool finish(bool addBreak)
    {
        if (m_high) {
            m_high = 0;
            if (!room(3))
                return false;
            m_b = putUtf8(m_b, kReplacement);
        }
        if (addBreak) {
            if (!room(4))
                return false;
            if (m_format.lineBreak == Break::Lf && m_afterCr)
                *m_b++ = '\r';
            m_b = putBreak(m_b, m_format.lineBreak);
        }
        return m_writer.flush(m_b);
    }

private:
    bool room(qsizetype n)
    {
        if (m_writer.limit() - m_b + 8 >= n) // the writer's slack
            return true;
        if (!m_writer.flush(m_b))
            return false;
        m_b = m_writer.start();
        return true;
    }

    qsizetype byteAt(const TextSource &source, qsizetype page, const char *bytes, qsizetype size,
                     qsizetype unit, bool *halfway)
    {
        // Runs come in order: a page cut into many runs is walked once.
        if (m_walkSource != &source || m_walkPage != page || unit < m_walkUnit) {
            m_walkSource = &source;
            m_walkPage = page;
            m_walkUnit = 0;
            m_walkByte = 0;
        }
        const qsizetype at =
            PageCodec::byteOfUnit(bytes, size, source.encoding(), source.isFirstPage(page),
                                  m_walkByte, m_walkUnit, unit, halfway);
        if (!*halfway) {
            m_walkUnit = unit;
            m_walkByte = at;
        }
        return at;
    }

    bool raw(const char *bytes, qsizetype n, bool transcode)
    {
        while (n > 0) {
            if (m_b >= m_writer.limit()) {
                if (!m_writer.flush(m_b))
                    return false;
                m_b = m_writer.start();
            }
            const qsizetype room = m_writer.limit() - m_b;
            if (transcode) {
                const qsizetype take = std::min(n, std::max<qsizetype>(1, room / 3));
                m_b += PageCodec::windows1252ToUtf8(bytes, take, m_b);
                bytes += take;
                n -= take;
            } else {
                const qsizetype take = std::min(n, room);
                std::memcpy(m_b, bytes, size_t(take));
                m_b += take;
                bytes += take;
                n -= take;
            }
        }
        return true;
    }

    const TextFormat &m_format;
    const bool m_utf8;
    BlockWriter &m_writer;
    char *m_b;
    char16_t m_high = 0; // a high surrogate whose partner may start the next run
    bool m_afterCr;      // the last byte written is the CR of a break

    const TextSource *m_pageSource = nullptr; // whose page m_pageBytes holds
    qsizetype m_pageIndex = 0;
    TextEncoder::LostPages m_lost;
    QByteArray m_pageBytes;
    const TextSource *m_walkSource = nullptr;
    qsizetype m_walkPage = 0;
    qsizetype m_walkUnit = 0;
    qsizetype m_walkByte = 0;
};

// Whether the text before `position` is written ending with a CR that is a break of its own.
bool endsWithCr(const Text &text, qsizetype position, const TextFormat &format)
{
    if (position <= 0 || text.at(position - 1) != u'\n')
        return false;
    bool cr = false;
    text.forEachRun(position - 1, 1, [&](const Text::Run &run) {
        if (!run.source) {
            cr = format.lineBreak == Break::Cr;
            return false;
        }
        const TextSource &source = *run.source;
        QByteArray bytes;
        if (!source.bytes(run.page, &bytes))
            return false;
        bool halfway = false;
        const qsizetype end =
            PageCodec::byteOfUnit(bytes.constData(), bytes.size(), source.encoding(),
                                  source.isFirstPage(run.page), 0, 0, run.offset + 1, &halfway);
        cr = end > 0 && bytes.at(end - 1) == '\r';
        return false;
    });
    return cr;
}

// The units [from, to) of text, written as part of the whole: the byte order mark only at the
// start, the final break only at the end.
bool encodeRange(const Text &text, qsizetype from, qsizetype to, const TextFormat &format,
                 BlockWriter &writer, TextEncoder::LostPages lost)
{
    RangeEncoder encoder(format, endsWithCr(text, from, format), writer, lost);
    if (from == 0)
        encoder.byteOrderMark();
    bool ok = true;
    text.forEachRun(from, to - from, [&](const Text::Run &run) {
        ok = run.source ? encoder.original(run) : encoder.units(run.units);
        return ok;
    });
    const bool addBreak = to == text.size() && format.finalBreak &&
                          (text.isEmpty() || text.at(text.size() - 1) != u'\n');
    return ok && encoder.finish(addBreak);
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
                         qsizetype blockSize, int threads, LostPages lost)
{
    if (threads <= 0)
        threads = TaskPool::threads();
    const qsizetype parts = text.size() / PartUnits;
    if (threads < 2 || parts < 2) {
        BlockWriter writer(sink, blockSize);
        return encodeRange(text, 0, text.size(), format, writer, lost);
    }

    // A large text is encoded a part at a time on the pool, a few parts ahead of the sink,
    // which still gets every block in order and no larger than blockSize.
    struct Encoded {
        std::vector<QByteArray> blocks;
        bool ok = false;
    };
    std::vector<qsizetype> starts(size_t(parts) + 1);
    for (qsizetype k = 0; k < parts; ++k)
        starts[size_t(k)] = k == 0 ? 0 : partStart(text, k * PartUnits);
    starts[size_t(parts)] = text.size();
    const auto encodePart = [&](qsizetype k) {
        Encoded part;
        const Sink collect = [&part](QByteArrayView block) {
            part.blocks.emplace_back(block.data(), block.size());
            return true;
        };
        BlockWriter writer(collect, blockSize);
        part.ok = encodeRange(text, starts[size_t(k)], starts[size_t(k) + 1], format, writer, lost);
        return part;
    };
    OrderedWork<Encoded> work(parts, encodePart, threads);
    Encoded part;
    while (work.next(part)) {
        if (!part.ok)
            return false;
        for (const QByteArray &block : part.blocks) {
            if (!sink(block))
                return false;
        }
    }
    return true;
}
