// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a file's bytes as pages. Every input is read both as UTF-8 (when it is) and as
// Windows-1252, and must hold what the rest of the program builds on:
// - a page decodes to exactly the units, line breaks and line lengths its scan counted, and every
//   mark and every place of a unit says what the bytes before it decode to;
// - a cut near any place never splits a UTF-8 sequence of a valid file, nor a CRLF, and reads
//   only the bytes it is allowed to; pages cut there read on their own as within the whole;
// - the file read as a text of pages and written back unedited gives the very same bytes.
// Byte 0 of the input sets the sizes of the pages and of the blocks written; the rest is the file.

#include "documents/textdecoder.h"
#include "documents/textencoder.h"
#include "engine/pagecodec.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using PageCodec::Encoding;

[[noreturn]] void fail(const char *what, Encoding encoding, qsizetype at = -1)
{
    std::fprintf(stderr, "%s (%s, at %lld)\n", what,
                 encoding == Encoding::Utf8 ? "UTF-8" : "Windows-1252", static_cast<long long>(at));
    std::abort();
}

// The page decoded into a buffer of exactly the room decode() may use; empty when it refuses.
std::vector<char16_t> decoded(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
                              qsizetype units, bool *ok)
{
    std::vector<char16_t> out(size_t(units + PageCodec::DecodeSlack));
    const qsizetype n = PageCodec::decode(bytes, size, encoding, firstPage, out.data());
    *ok = n >= 0;
    out.resize(size_t(std::max<qsizetype>(n, 0)));
    return out;
}

// The line lengths of decoded units, as a scan counts them.
PageCodec::Scan linesOf(const std::vector<char16_t> &units)
{
    PageCodec::Scan s;
    qsizetype length = 0;
    bool first = true;
    for (const char16_t u : units) {
        if (u != u'\n') {
            ++length;
            continue;
        }
        if (first)
            s.head = length;
        else
            s.inner = std::max(s.inner, length);
        first = false;
        length = 0;
    }
    if (first)
        s.head = length;
    s.tail = length;
    return s;
}

qsizetype breaksIn(const std::vector<char16_t> &units, qsizetype count)
{
    return std::count(units.begin(), units.begin() + count, u'\n');
}

void checkPage(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
               const PageCodec::Scan &scan, const std::vector<PageCodec::Mark> &marks,
               const std::vector<char16_t> &units)
{
    if (qsizetype(units.size()) != scan.units)
        fail("decode gave another length than the scan", encoding);
    if (breaksIn(units, scan.units) != scan.breaks())
        fail("decode gave other line breaks than the scan", encoding);
    const PageCodec::Scan lines = linesOf(units);
    if (lines.head != scan.head || lines.tail != scan.tail || lines.inner != scan.inner)
        fail("the scan's line lengths are not the decoded ones", encoding);
    const bool endsWithBreak =
        !units.empty() && size > 0 && (bytes[size - 1] == '\n' || bytes[size - 1] == '\r');
    if (scan.endsWithBreak != endsWithBreak)
        fail("the scan is wrong about a break at the end", encoding);

    qsizetype lastByte = 0;
    for (const PageCodec::Mark &mark : marks) {
        if (mark.byte <= lastByte || mark.byte >= size)
            fail("a mark out of order or outside the page", encoding, mark.byte);
        lastByte = mark.byte;
        bool ok = false;
        const std::vector<char16_t> before =
            decoded(bytes, mark.byte, encoding, firstPage, mark.unit, &ok);
        if (!ok || qsizetype(before.size()) != mark.unit ||
            breaksIn(before, mark.unit) != mark.breaks)
            fail("a mark does not count what comes before it", encoding, mark.byte);
    }

    // Each unit's place, counted on from the place before.
    PageCodec::Place from;
    for (qsizetype unit = 0; unit <= scan.units; ++unit) {
        const PageCodec::Place place =
            PageCodec::placeOfUnit(bytes, size, encoding, firstPage, from, unit);
        const bool secondHalf = unit > 0 && unit < scan.units &&
                                units[size_t(unit - 1)] >= 0xD800 &&
                                units[size_t(unit - 1)] <= 0xDBFF;
        if (place.unit != (secondHalf ? unit - 1 : unit) || place.byte < from.byte ||
            place.byte > size)
            fail("a unit's place is not where the unit starts", encoding, unit);
        if (place.breaks != breaksIn(units, place.unit))
            fail("a unit's place counts other line breaks", encoding, unit);
        bool halfway = false;
        const qsizetype byte = PageCodec::byteOfUnit(bytes, size, encoding, firstPage, from.byte,
                                                     from.unit, unit, &halfway);
        if (byte != place.byte || halfway != secondHalf)
            fail("byteOfUnit differs from placeOfUnit", encoding, unit);
        if (!secondHalf)
            from = place;
    }
    if (from.byte != size)
        fail("the place of the end is not the page's end", encoding, from.byte);
}

// Scans and decodes the whole file as one page; false when it is not of the encoding.
bool checkWhole(const QByteArray &file, Encoding encoding, std::vector<char16_t> *units)
{
    std::vector<PageCodec::Mark> marks;
    const PageCodec::Scan scan =
        PageCodec::scan(file.constData(), file.size(), encoding, true, &marks);
    if (!scan.valid)
        return false;
    bool ok = false;
    *units = decoded(file.constData(), file.size(), encoding, true, scan.units, &ok);
    if (!ok)
        fail("decode refused what the scan took", encoding);
    checkPage(file.constData(), file.size(), encoding, true, scan, marks, *units);
    return true;
}

// The cut near `at`, given only the bytes cutNear may read, in a buffer of their own.
qsizetype cutNear(const QByteArray &file, qsizetype at)
{
    const qsizetype reach = std::min(file.size() - at, PageCodec::CutReach);
    std::unique_ptr<char[]> window(new char[size_t(reach + 1)]);
    std::copy_n(file.constData() + at - 1, reach + 1, window.get());
    return at + PageCodec::cutNear(window.get() + 1, file.size() - at);
}

void checkCuts(const QByteArray &file, Encoding encoding, const std::vector<char16_t> &whole,
               qsizetype step)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.constData());
    const qsizetype size = file.size();
    for (qsizetype at = 1; at < size; ++at) {
        const qsizetype cut = cutNear(file, at);
        if (cut < at || (cut - at >= PageCodec::CutReach && cut != size) || cut > size)
            fail("a cut too far from its place", encoding, at);
        if (cut == size)
            continue;
        if (bytes[cut - 1] == '\r' && bytes[cut] == '\n')
            fail("a cut between a CR and its LF", encoding, at);
        if (encoding == Encoding::Utf8 && (bytes[cut] & 0xC0) == 0x80)
            fail("a cut inside a UTF-8 sequence", encoding, at);
    }

    // Pages cut near every step read as the whole does.
    std::vector<char16_t> joined;
    for (qsizetype start = 0; start < size;) {
        const qsizetype end = start + step >= size ? size : cutNear(file, start + step);
        std::vector<PageCodec::Mark> marks;
        const PageCodec::Scan scan =
            PageCodec::scan(file.constData() + start, end - start, encoding, start == 0, &marks);
        if (!scan.valid)
            fail("a page of a valid file does not read on its own", encoding, start);
        bool ok = false;
        const std::vector<char16_t> units =
            decoded(file.constData() + start, end - start, encoding, start == 0, scan.units, &ok);
        if (!ok)
            fail("decode refused a page the scan took", encoding, start);
        checkPage(file.constData() + start, end - start, encoding, start == 0, scan, marks, units);
        joined.insert(joined.end(), units.begin(), units.end());
        start = end;
    }
    if (joined != whole)
        fail("the pages read otherwise than the whole file", encoding);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype step = 1 + data[0] % 16;
    const qsizetype blockSize = 1 + data[0] / 16;
    const QByteArray file(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    std::vector<char16_t> asWindows1252;
    if (!checkWhole(file, Encoding::Windows1252, &asWindows1252))
        fail("Windows-1252 refused bytes", Encoding::Windows1252);
    checkCuts(file, Encoding::Windows1252, asWindows1252, step);
    std::vector<char16_t> asUtf8;
    const bool utf8 = checkWhole(file, Encoding::Utf8, &asUtf8);
    if (utf8)
        checkCuts(file, Encoding::Utf8, asUtf8, step);

    // Read as the program reads a file, in small pages, and written back as it saves one.
    const TextDecoder::Result read = TextDecoder::decode(file, step);
    const std::vector<char16_t> &expected = utf8 ? asUtf8 : asWindows1252;
    if (!read.text.contentEquals(QStringView(expected.data(), qsizetype(expected.size()))))
        fail("the text of pages is not the file's", utf8 ? Encoding::Utf8 : Encoding::Windows1252);
    QByteArray written;
    const bool ok = TextEncoder::encode(
        read.text, TextEncoder::formatFor(read.text, read.format),
        [&written](QByteArrayView block) {
            written.append(block);
            return true;
        },
        blockSize, 1);
    if (!ok || written != file)
        fail("the unedited text is not written back as the same bytes",
             utf8 ? Encoding::Utf8 : Encoding::Windows1252);
    return 0;
}
