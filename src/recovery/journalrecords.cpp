// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalrecords.h"

#include "documents/localfilename.h"
#include "recovery/crc32.h"

#include <QStringDecoder>
#include <QtEndian>

namespace JournalRecords {

namespace {

// The form byte that stands ahead of each text in a payload. The values are part of the file
// format, so changing one would make journals already on disk read wrongly.
enum TextForm : std::uint8_t { Utf8 = 0, Utf16 = 1 };

// Walks the units looking for a surrogate without its partner: a high one (D800 to DBFF) must be
// followed directly by a low one (DC00 to DFFF). UTF-8 cannot carry a lone half, so
// PayloadWriter::text() asks this before it picks a form.
bool hasLoneSurrogate(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        // Either a low half with no high half before it, or a high half that ends the text.
        if (c >= 0xDC00 || i + 1 == n)
            return true;
        const char16_t next = text[i + 1].unicode();
        if (next < 0xDC00 || next > 0xDFFF)
            return true;
        // Steps over the low half of a good pair, which would otherwise look like a stray one on
        // the next turn.
        ++i;
    }
    return false;
}

// Fixes the byte order, so that a journal reads the same whatever machine wrote it.
void appendLittle32(QByteArray &out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray preamble(std::uint32_t version)
{
    QByteArray out(Magic, sizeof Magic);
    appendLittle32(out, version);
    return out;
}

// Frames a payload at the end of `out`, which may already hold other records; hence `start`, so
// that the checksum covers this record alone. A payload of 3 bytes adds 12: type 1, length 4,
// payload 3, checksum 4.
void appendRecord(QByteArray &out, Type type, QByteArrayView payload)
{
    const qsizetype start = out.size();
    out.append(char(type));
    appendLittle32(out, std::uint32_t(payload.size()));
    out.append(payload.data(), payload.size());
    appendLittle32(out, crc32(out.constData() + start, std::size_t(out.size() - start)));
}

// Low seven bits first, with the high bit set on each byte but the last. 300 is written as AC 02:
// its low seven bits are 2C, marked to AC, and 300 >> 7 leaves 2.
void PayloadWriter::number(std::uint64_t value)
{
    while (value >= 0x80) {
        m_bytes.append(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    m_bytes.append(char(value));
}

void PayloadWriter::bytes(QByteArrayView value)
{
    number(std::uint64_t(value.size()));
    m_bytes.append(value.data(), value.size());
}

// Writes the form byte, then a length in bytes, then the data, so that the reader can take both
// forms through the same bytes() call.
void PayloadWriter::text(QStringView value)
{
    if (!hasLoneSurrogate(value)) {
        byte(Utf8);
        bytes(value.toUtf8());
        return;
    }
    byte(Utf16);
    // The length counts bytes, not units, hence the doubling.
    number(std::uint64_t(value.size()) * 2);
    for (const QChar c : value) {
        const char16_t unit = c.unicode();
        m_bytes.append(char(unit & 0xFF));
        m_bytes.append(char(unit >> 8));
    }
}

// fail() returns false, which becomes a zero byte here. Since m_ok is never set again, callers can
// make a run of reads and check ok() once at the end.
std::uint8_t PayloadReader::byte()
{
    if (!m_ok || m_pos >= m_data.size())
        return fail();
    return std::uint8_t(m_data[m_pos++]);
}

std::uint64_t PayloadReader::number()
{
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = byte();
        // A failed byte() gives zero, which has no continuation bit and would pass for the
        // number's last byte.
        if (!m_ok)
            return 0;
        value |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return value;
    }
    // Ten bytes are enough for 64 bits; a tenth that still announces another is malformed.
    fail();
    return 0;
}

// Gives a view into the payload, not a copy, so it must not outlive the payload's bytes.
QByteArrayView PayloadReader::bytes()
{
    const std::uint64_t size = number();
    // Compared as unsigned before any conversion, so that a huge length cannot turn negative and
    // pass.
    if (!m_ok || size > std::uint64_t(m_data.size() - m_pos)) {
        fail();
        return {};
    }
    const QByteArrayView view = m_data.sliced(m_pos, qsizetype(size));
    m_pos += qsizetype(size);
    return view;
}

QString PayloadReader::text()
{
    const std::uint8_t form = byte();
    const QByteArrayView data = bytes();
    if (!m_ok)
        return QString();
    if (form == Utf8) {
        // QString::fromUtf8 would drop a mark at the start, and with it the text's length.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(data);
    }
    // An unknown form, or UTF-16 data with half a unit left over, fails the reader.
    if (form != Utf16 || data.size() % 2 != 0) {
        fail();
        return QString();
    }
    QString text(data.size() / 2, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    // The casts to unsigned keep a byte of 0x80 or more from being sign-extended over the other
    // half of the unit.
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char16_t(std::uint8_t(data[2 * i]) | std::uint8_t(data[2 * i + 1]) << 8);
    return text;
}

bool PayloadReader::appendText(Text::Builder &out, qsizetype limit)
{
    // Only looks at the form byte without taking it, since text() reads it again. UTF-16 and
    // payloads already spent or failed go that way, through a temporary string.
    if (!m_ok || m_pos >= m_data.size() || std::uint8_t(m_data[m_pos]) != Utf8) {
        const QString decoded = text();
        if (!m_ok || out.size() + decoded.size() > limit)
            return false;
        out.append(decoded);
        return true;
    }
    ++m_pos;
    const QByteArrayView data = bytes();
    if (!m_ok)
        return false;
    // Never more UTF-16 units than UTF-8 bytes. A mark at the start is text like any other.
    QChar *start = reinterpret_cast<QChar *>(out.reserve(data.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const qsizetype written = decoder.appendToBuffer(start, data) - start;
    // The length is known only after decoding, so the limit is checked here and nothing is
    // committed when it is passed. ok() stays true in that case, which tells a text that is too
    // long from a malformed one.
    if (out.size() + written > limit) {
        out.commit(0);
        return false;
    }
    out.commit(written);
    return true;
}

// The fields carry no tags, so their order here must match parseHeader() exactly. Values that are
// not known are written all the same, behind their flag byte, to keep the layout fixed.
QByteArray headerPayload(const JournalHeader &header)
{
    PayloadWriter w;
    w.number(std::uint64_t(header.ownerPid));
    w.number(header.ownerStartTime);
    w.number(std::uint64_t(header.createdMs));
    const DocumentOrigin &o = header.origin;
    // As the system's bytes: a name that is not UTF-8 must still name its file after a restart.
    w.bytes(LocalFileName::encode(o.name));
    w.bytes(LocalFileName::encode(o.path));
    const FileIdentity &file = o.file;
    w.byte(file.known ? 1 : 0);
    w.number(file.device);
    w.number(file.inode);
    w.number(std::uint64_t(file.size));
    w.number(std::uint64_t(file.modifiedNs));
    w.byte(file.checksumKnown ? 1 : 0);
    w.number(file.checksum);
    const TextFormat &f = o.format;
    w.byte(std::uint8_t(f.encoding));
    w.byte(f.byteOrderMark ? 1 : 0);
    w.byte(std::uint8_t(f.lineBreak));
    w.byte(f.finalBreak ? 1 : 0);
    // A list of each line break's kind, which no version ever filled: written empty, so that
    // every version reads the same header.
    w.bytes({});
    return w.result();
}

// Fills a local header and copies it out only after the checks, so a failure leaves the caller's
// untouched. Bytes left over after the last field are not an error.
bool parseHeader(QByteArrayView payload, JournalHeader *header, std::uint32_t version)
{
    PayloadReader r(payload);
    JournalHeader h;
    h.ownerPid = qint64(r.number());
    h.ownerStartTime = r.number();
    h.createdMs = qint64(r.number());
    DocumentOrigin &o = h.origin;
    o.name = LocalFileName::decode(r.bytes());
    o.path = LocalFileName::decode(r.bytes());
    FileIdentity &file = o.file;
    file.known = r.byte() != 0;
    // Version 1 has no such fields; reading them there would shift every field that follows.
    if (version >= 2) {
        file.device = r.number();
        file.inode = r.number();
    }
    file.size = qint64(r.number());
    file.modifiedNs = qint64(r.number());
    if (version >= 2) {
        file.checksumKnown = r.byte() != 0;
        file.checksum = r.number();
    } else {
        // A SHA-256 of the file, which only ever served to tell a touched file from a changed
        // one: without a checksum of our own, such a file counts as changed.
        r.bytes();
    }
    TextFormat &f = o.format;
    const std::uint8_t encoding = r.byte();
    f.byteOrderMark = r.byte() != 0;
    const std::uint8_t lineBreak = r.byte();
    f.finalBreak = r.byte() != 0;
    r.bytes(); // the list of each line break's kind, always empty
    // The numbers are checked before they become enum values. A value added after the last one of
    // either enum needs this test moved along with it.
    if (!r.ok() || encoding > std::uint8_t(TextFormat::Encoding::Windows1252) ||
        lineBreak > std::uint8_t(TextFormat::Break::Cr))
        return false;
    f.encoding = TextFormat::Encoding(encoding);
    f.lineBreak = TextFormat::Break(lineBreak);
    *header = h;
    return true;
}

QByteArray ownerPayload(qint64 pid, quint64 startTime)
{
    PayloadWriter w;
    w.number(std::uint64_t(pid));
    w.number(startTime);
    return w.result();
}

QByteArray savedPayload(const SavedFile &saved)
{
    PayloadWriter w;
    w.bytes(LocalFileName::encode(saved.path));
    w.number(std::uint64_t(saved.size));
    w.number(saved.checksum);
    return w.result();
}

// Leaves `*saved` alone on failure. A size of 2^63 or more turns negative in the conversion and is
// refused, as is an empty path.
bool parseSaved(QByteArrayView payload, SavedFile *saved)
{
    PayloadReader r(payload);
    SavedFile s;
    s.path = LocalFileName::decode(r.bytes());
    s.size = qint64(r.number());
    s.checksum = r.number();
    if (!r.ok() || s.path.isEmpty() || s.size < 0)
        return false;
    *saved = s;
    return true;
}

// Holds the length of the file's text in units, not the file's size in bytes.
QByteArray fileBasePayload(qsizetype units)
{
    PayloadWriter w;
    w.number(std::uint64_t(units));
    return w.result();
}

} // namespace JournalRecords
