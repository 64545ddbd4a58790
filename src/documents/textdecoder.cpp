#include "documents/textdecoder.h"

#include "engine/windows1252.h"

#include <algorithm>
#include <cstring>

namespace {

using Break = TextFormat::Break;

// The length of the UTF-8 sequence at p with its code point, 0 when it runs past end with what
// there is being a valid start, or -1 when it is invalid.
inline int decodeSequence(const unsigned char *p, const unsigned char *end, char32_t *code)
{
    const unsigned char c = *p;
    int extra;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        value = c & 0x0F;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        value = c & 0x07;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    const qsizetype available = end - p - 1;
    for (int i = 1; i <= extra; ++i) {
        if (i > available)
            return 0;
        const unsigned char next = p[i];
        if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (next & 0x3F);
    }
    *code = value;
    return extra + 1;
}

// Copies plain characters eight at a time (none above 0x7F, no break, no control below 0x0E),
// up to the first that needs a closer look.
inline void copyPlainRun(const unsigned char *&p, const unsigned char *end, char16_t *&o)
{
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    constexpr quint64 kBelowControls = 0x0E0E0E0E0E0E0E0EULL;
    while (end - p >= 8) {
        quint64 v;
        std::memcpy(&v, p, 8);
        if ((v & kHighBits) | ((v - kBelowControls) & ~v & kHighBits))
            return;
        for (int i = 0; i < 8; ++i)
            o[i] = p[i];
        p += 8;
        o += 8;
    }
}

} // namespace

TextDecoder::TextDecoder(TextFormat::Encoding encoding) : m_encoding(encoding) {}

void TextDecoder::recordBreak(Break kind, qsizetype count)
{
    m_counts[size_t(kind)] += count;
    if (!m_mixed) {
        if (m_breakCount == 0) {
            m_firstKind = kind;
        } else if (kind != m_firstKind) {
            m_mixed = true;
            m_kinds = QByteArray(m_breakCount, char(m_firstKind));
        }
    }
    if (m_mixed)
        m_kinds.append(count, char(kind));
    m_breakCount += count;
}

bool TextDecoder::feed(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    if (p == end)
        return true;
    if (m_pendingCr) {
        m_pendingCr = false;
        if (*p == '\n') {
            recordBreak(Break::CrLf);
            ++p;
        } else {
            recordBreak(Break::Cr);
        }
    }

    // Each byte gives at most one unit; a sequence begun in the last block at most two.
    char16_t *const out = m_builder.reserve(end - p + 2);
    char16_t *o = out;
    const auto lineBreak = [&](Break kind) {
        const qsizetype position = m_size + (o - out);
        m_longest = std::max(m_longest, position - m_lineStart);
        m_lineStart = position + 1;
        *o++ = u'\n';
        recordBreak(kind);
    };
    // A run of LF bytes at p (empty lines by the thousand, in some files) in one step.
    const auto lineFeeds = [&] {
        const unsigned char *run = p + 1;
        constexpr quint64 kAllLf = 0x0A0A0A0A0A0A0A0AULL;
        for (quint64 v; end - run >= 8 && (std::memcpy(&v, run, 8), v == kAllLf);)
            run += 8;
        while (run < end && *run == '\n')
            ++run;
        const qsizetype count = run - p;
        const qsizetype position = m_size + (o - out);
        m_longest = std::max(m_longest, position - m_lineStart);
        m_lineStart = position + count;
        o = std::fill_n(o, count, u'\n');
        recordBreak(Break::Lf, count);
        p = run;
    };
    const auto put = [&](char32_t code) {
        if (code < 0x10000) {
            switch (code) {
            case 0x2028:
                lineBreak(Break::LineSeparator);
                return;
            case 0x2029:
                lineBreak(Break::ParagraphSeparator);
                return;
            case 0xFDD0:
                lineBreak(Break::FrameStart);
                return;
            case 0xFDD1:
                lineBreak(Break::FrameEnd);
                return;
            case 0xFEFF:
                // Only the very first character can be the mark: nothing came before it.
                if (!m_byteOrderMark && m_size == 0 && o == out) {
                    m_byteOrderMark = true;
                    return;
                }
                break;
            default:
                break;
            }
            *o++ = char16_t(code);
        } else {
            code -= 0x10000;
            *o++ = char16_t(0xD800 + (code >> 10));
            *o++ = char16_t(0xDC00 + (code & 0x3FF));
        }
    };
    const auto carriageReturn = [&] {
        // Its break is recorded once the next byte tells its kind; the line ends here either way.
        const qsizetype position = m_size + (o - out);
        m_longest = std::max(m_longest, position - m_lineStart);
        m_lineStart = position + 1;
        *o++ = u'\n';
        if (p + 1 == end) {
            m_pendingCr = true;
            ++p;
        } else if (p[1] == '\n') {
            recordBreak(Break::CrLf);
            p += 2;
        } else {
            recordBreak(Break::Cr);
            ++p;
        }
    };
    const auto done = [&](bool ok) {
        if (o != out)
            m_last = o[-1];
        m_size += o - out;
        m_builder.commit(o - out);
        return ok;
    };

    const auto decodeWindows1252 = [&] {
        const char16_t *table = Windows1252::table();
        while (p < end) {
            copyPlainRun(p, end, o);
            if (p == end)
                break;
            const unsigned char c = *p;
            if (c > '\r') {
                *o++ = table[c];
                ++p;
            } else if (c == '\n') {
                lineFeeds();
            } else if (c == '\r') {
                carriageReturn();
            } else {
                *o++ = c;
                ++p;
            }
        }
        return done(true);
    };
    // Up to the first byte above 0x7F the two encodings read alike, so a file that turns out
    // not to be UTF-8 there simply goes on as Windows-1252.
    const auto notUtf8 = [&] {
        if (m_multiByte)
            return done(false);
        m_encoding = TextFormat::Encoding::Windows1252;
        return decodeWindows1252();
    };

    if (m_encoding == TextFormat::Encoding::Windows1252)
        return decodeWindows1252();

    if (m_carried > 0) {
        unsigned char sequence[4];
        std::copy(m_carry, m_carry + m_carried, sequence);
        const int taken = int(std::min<qsizetype>(4 - m_carried, end - p));
        std::copy(p, p + taken, sequence + m_carried);
        char32_t code = 0;
        const int length = decodeSequence(sequence, sequence + m_carried + taken, &code);
        if (length < 0)
            return done(false); // bytes above 0x7F came before: it must be read again
        if (length == 0) {
            // Still not whole: this block was shorter than the rest of the sequence.
            std::copy(p, end, m_carry + m_carried);
            m_carried += int(end - p);
            return done(true);
        }
        p += length - m_carried;
        m_carried = 0;
        put(code);
    }

    while (p < end) {
        copyPlainRun(p, end, o);
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c > '\r') {
                *o++ = c;
                ++p;
            } else if (c == '\n') {
                lineFeeds();
            } else if (c == '\r') {
                carriageReturn();
            } else {
                *o++ = c;
                ++p;
            }
            continue;
        }
        char32_t code = 0;
        const int length = decodeSequence(p, end, &code);
        if (length < 0)
            return notUtf8();
        m_multiByte = true;
        if (length == 0) {
            m_carried = int(end - p);
            std::copy(p, end, m_carry);
            break;
        }
        p += length;
        put(code);
    }
    return done(true);
}

bool TextDecoder::finish(Result *result)
{
    if (m_carried > 0)
        return false;
    if (m_pendingCr) {
        m_pendingCr = false;
        recordBreak(Break::Cr);
    }
    result->longestLine = std::max(m_longest, m_size - m_lineStart);
    TextFormat &format = result->format;
    format = TextFormat();
    format.encoding = m_encoding;
    format.byteOrderMark = m_byteOrderMark;
    int majority = 0;
    for (int k = 1; k < kBreakKinds; ++k) {
        if (m_counts[size_t(k)] > m_counts[size_t(majority)])
            majority = k;
    }
    format.lineBreak = Break(majority);
    if (m_mixed)
        format.breaks = std::move(m_kinds);
    format.finalBreak = m_size > 0 && m_last == u'\n';
    result->text = m_builder.finish();
    return true;
}

TextDecoder::Result TextDecoder::decode(QByteArrayView bytes, qsizetype blockSize)
{
    blockSize = std::max<qsizetype>(1, blockSize);
    Result result;
    for (const auto encoding : {TextFormat::Encoding::Utf8, TextFormat::Encoding::Windows1252}) {
        TextDecoder decoder(encoding);
        bool ok = true;
        for (qsizetype at = 0; ok && at < bytes.size(); at += blockSize)
            ok = decoder.feed(bytes.sliced(at, std::min(blockSize, bytes.size() - at)));
        if (ok && decoder.finish(&result))
            break;
    }
    return result;
}
