// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: readJournal on any bytes, as a start finds them after a crash, a full disk or
// a hostile hand, whether it recovers the text or only lists the journal: it never crashes, never
// reads outside the bytes and never builds more text than its limit allows.
// Byte 0 of the input: bit 0 asks for every record's checksum to be made right first, so that
// the fuzzer reaches past the checksums into the records themselves; the other bits, the limit of
// the journal's own text in units. Byte 1: the length of the document's file text, for journals
// based on it. The rest: the journal.

#include "recovery/crc32.h"
#include "recovery/journalreader.h"
#include "recovery/journalrecords.h"

#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Every whole record after the preamble gets the checksum of its bytes.
void repairChecksums(char *bytes, qsizetype size)
{
    using namespace JournalRecords;
    for (qsizetype at = PreambleSize; size - at >= FrameSize;) {
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(bytes + at + 1);
        if (qsizetype(length) > size - at - FrameSize)
            return;
        const qsizetype body = 5 + qsizetype(length);
        qToLittleEndian(crc32(bytes + at, std::size_t(body)), bytes + at + body);
        at += body + 4;
    }
}

QString fileText(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += i % 10 == 9 ? QChar(u'\n') : QChar(char16_t(u'a' + i % 26));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool repair = data[0] & 1;
    const qsizetype limit = qsizetype(data[0] >> 1) * 16;
    const Text file(fileText(data[1]));
    // A buffer of the journal's very size, so that a read past its end is caught.
    const qsizetype length = qsizetype(size - 2);
    std::unique_ptr<char[]> bytes(new char[size_t(std::max<qsizetype>(length, 1))]);
    std::memcpy(bytes.get(), data + 2, size_t(length));
    if (repair)
        repairChecksums(bytes.get(), length);
    const QByteArrayView journal(bytes.get(), length);

    JournalReading how;
    how.unitLimit = limit;
    how.fileText = [&file] { return &file; };
    const JournalContents read = readJournal(journal, how);
    how.buildText = false;
    const JournalContents listed = readJournal(journal, how);

    if (read.recordsStart > read.intactEnd || read.intactEnd > length)
        fail("the intact records end outside the journal");
    if (read.status == JournalContents::Status::Ok) {
        if (read.text.size() != read.size)
            fail("the text built is not as long as the records tell");
        const qsizetype allowed =
            read.base == JournalContents::Base::File ? read.baseUnits + limit : limit;
        if (read.size > allowed)
            fail("more text was built than the limit allows");
    }
    // A list of journals decodes no text, so where a record's text is wrong under a right
    // checksum (which damage never makes, only a hand) it may tell another size than recovery
    // gives; it must still keep within the bytes and the limit.
    if (listed.recordsStart > listed.intactEnd || listed.intactEnd > length)
        fail("the listed intact records end outside the journal");
    return 0;
}
