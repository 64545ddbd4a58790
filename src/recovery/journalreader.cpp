// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalreader.h"

#include "recovery/crc32.h"
#include "recovery/journalrecords.h"
#include "recovery/journalreplay.h"
#include "tasks/taskpool.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace JournalRecords;

struct Frame {
    Type type;
    QByteArrayView payload;
};

enum class FrameResult { Ok, End, Torn, Bad };

FrameResult nextFrame(QByteArrayView bytes, qsizetype &pos, Frame *frame)
{
    const qsizetype left = bytes.size() - pos;
    if (left == 0)
        return FrameResult::End;
    if (left < FrameSize)
        return FrameResult::Torn;
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(bytes.data() + pos + 1);
    if (length > MaxPayload)
        return FrameResult::Bad;
    if (qsizetype(length) > left - FrameSize)
        return FrameResult::Torn;
    const qsizetype body = 5 + qsizetype(length);
    const std::uint32_t stored = qFromLittleEndian<std::uint32_t>(bytes.data() + pos + body);
    if (crc32(bytes.data() + pos, std::size_t(body)) != stored)
        return FrameResult::Bad;
    frame->type = Type(std::uint8_t(bytes[pos]));
    frame->payload = bytes.sliced(pos + 5, qsizetype(length));
    pos += body + 4;
    return FrameResult::Ok;
}

bool knownType(std::uint8_t type)
{
    switch (Type(type)) {
    case Type::Header:
    case Type::SnapshotStart:
    case Type::SnapshotChunk:
    case Type::SnapshotEnd:
    case Type::Edits:
    case Type::FileBase:
    case Type::Owner:
    case Type::Sealed:
    case Type::Saved:
        return true;
    }
    return false;
}

// Where the next intact record after `from` starts: NoRecord when none does, and FarOn once
// the search has checked a great deal without finding one (saying "damaged" of a merely
// cut-short file costs the user a line of text, while the opposite would hide a loss).
constexpr qsizetype NoRecord = -1;
constexpr qsizetype FarOn = -2;
qsizetype nextIntactRecord(QByteArrayView bytes, qsizetype from)
{
    qint64 budget = qint64(256) << 20;
    for (qsizetype at = from; at + FrameSize <= bytes.size(); ++at) {
        if (!knownType(std::uint8_t(bytes[at])))
            continue;
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(bytes.data() + at + 1);
        if (qsizetype(length) > bytes.size() - at - FrameSize)
            continue;
        budget -= qint64(length) + 5;
        if (budget < 0)
            return FarOn;
        const std::uint32_t stored =
            qFromLittleEndian<std::uint32_t>(bytes.data() + at + 5 + qsizetype(length));
        if (crc32(bytes.data() + at, std::size_t(length) + 5) == stored)
            return at;
    }
    return NoRecord;
}

// The stretches of a snapshot that could not be read: where they stand among its parts, and
// how many bytes each took, by which the characters missing at its end are shared out.
struct Hole {
    std::size_t part;
    qsizetype bytes;
};

// The snapshot's parts with every hole filled: `missing` characters in all, shared out by the
// holes' bytes, each shown as U+FFFD.
Text withHolesFilled(std::vector<Text> parts, const std::vector<Hole> &holes, qsizetype missing)
{
    qsizetype weight = 0;
    for (const Hole &hole : holes)
        weight += std::max<qsizetype>(hole.bytes, 1);
    qsizetype left = missing;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const qsizetype share =
            i + 1 == holes.size()
                ? left
                : qsizetype(double(missing) * double(std::max<qsizetype>(holes[i].bytes, 1)) /
                            double(weight));
        const qsizetype n = std::clamp<qsizetype>(share, 0, left);
        parts[holes[i].part] = Text(QString(n, QChar(0xFFFD)));
        left -= n;
    }
    return Text::concatenated(parts);
}

// The snapshot's chunk records from `pos` on, checked and (when `decode` is set) decoded on
// several threads, since a snapshot is as large as the document and reading it is most of a
// recovery. Gives the texts of the intact chunks in order (empty ones when not decoding) and
// moves `pos` past them; the first record that is not an intact, fitting chunk is left where it
// is, for the one-by-one reading to meet as it would have without this.
std::vector<Text> readChunksOnThreads(QByteArrayView bytes, qsizetype &pos, qsizetype limit,
                                      bool decode)
{
    struct Chunk {
        qsizetype start;
        qsizetype length;
        bool ok = false;
        Text text;
    };
    std::vector<Chunk> chunks;
    for (qsizetype at = pos; bytes.size() - at >= FrameSize;) {
        if (Type(std::uint8_t(bytes[at])) != Type::SnapshotChunk)
            break;
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(bytes.data() + at + 1);
        if (length > MaxPayload || qsizetype(length) > bytes.size() - at - FrameSize)
            break;
        chunks.push_back(Chunk{at, qsizetype(length), false, Text()});
        at += FrameSize + qsizetype(length);
    }
    if (chunks.size() < 4)
        return {};

    const auto check = [&](Chunk &chunk) {
        const qsizetype body = 5 + chunk.length;
        const std::uint32_t stored =
            qFromLittleEndian<std::uint32_t>(bytes.data() + chunk.start + body);
        if (crc32(bytes.data() + chunk.start, std::size_t(body)) != stored)
            return;
        if (!decode) {
            chunk.ok = true;
            return;
        }
        Text::Builder builder;
        PayloadReader r(bytes.sliced(chunk.start + 5, chunk.length));
        if (!r.appendText(builder, limit))
            return;
        chunk.text = builder.finish();
        chunk.ok = true;
    };
    TaskPool::forEach(qsizetype(chunks.size()),
                      [&chunks, &check](qsizetype i) { check(chunks[size_t(i)]); });

    std::vector<Text> texts;
    qsizetype size = 0;
    for (Chunk &chunk : chunks) {
        if (!chunk.ok || chunk.text.size() > limit - size)
            break;
        size += chunk.text.size();
        texts.push_back(std::move(chunk.text));
        pos = chunk.start + FrameSize + chunk.length;
    }
    return texts;
}

// One reading of a journal's records after its header: one function per kind of record takes
// it into the contents, and the loop stops at the first record that is not whole, does not fit,
// or would make the text too large, except that a spoilt stretch of a snapshot is stepped over.
class RecordReading {
public:
    RecordReading(QByteArrayView bytes, const JournalReading &how, JournalContents contents,
                  qsizetype pos)
        : m_bytes(bytes), m_how(how), m_build(how.buildText), m_out(std::move(contents)), m_pos(pos)
    {}

    void readRecords();
    JournalContents finish();

private:
    enum class Taken {
        Fits,
        Spoilt,   // an intact record that does not fit
        TooLarge, // one that would take the text past the limit
    };
    Taken take(const Frame &frame);
    Taken snapshotStart(PayloadReader &r);
    Taken snapshotChunk(PayloadReader &r, const Frame &frame);
    Taken snapshotEnd(PayloadReader &r);
    Taken fileBase(PayloadReader &r);
    Taken edits(PayloadReader &r);
    Taken owner(PayloadReader &r);
    Taken saved(const Frame &frame);
    // A record that is not whole at `recordStart`: true where it is a spoilt stretch of a
    // snapshot, stepped over, and the reading goes on.
    bool stepOverSpoilt(qsizetype recordStart);
    // The beginning of a snapshot that never got to its end, as the base.
    void takePartialSnapshot();

    const QByteArrayView m_bytes;
    const JournalReading &m_how;
    const bool m_build;
    JournalContents m_out;
    qsizetype m_pos;
    bool m_tooLarge = false;
    // The base, once complete; `m_size` follows the text from then on.
    bool m_based = false;
    std::optional<JournalReplay> m_replay;
    qsizetype m_size = 0;
    std::optional<Text::Builder> m_snapshot;
    std::vector<Text> m_snapshotParts; // read ahead of the builder's, on threads
    std::vector<Hole> m_holes;
    qsizetype m_snapshotChunks = 0; // intact chunks taken
    qsizetype m_snapshotBytes = 0;  // and their payloads' bytes
    qsizetype m_snapshotSize = 0;
    qsizetype m_aheadUnits = 0;
    // What the text rebuilt from the journal holds beyond its file's own bytes.
    qsizetype m_heldUnits = 0;
};

void RecordReading::readRecords()
{
    for (;;) {
        const qsizetype recordStart = m_pos;
        Frame frame{};
        const FrameResult result = nextFrame(m_bytes, m_pos, &frame);
        if (result == FrameResult::End) {
            // Between two records, but inside a snapshot: its writer stopped there.
            m_out.cutShort = m_snapshot.has_value();
            return;
        }
        if (result != FrameResult::Ok) {
            if (stepOverSpoilt(recordStart))
                continue;
            return;
        }
        switch (take(frame)) {
        case Taken::Fits:
            break;
        case Taken::Spoilt:
            // An intact record that does not fit is never a cut-off write.
            m_out.damaged = true;
            return;
        case Taken::TooLarge:
            m_tooLarge = true;
            return;
        }
        // A snapshot's records are taken together, with its end.
        if (!m_snapshot)
            m_out.intactEnd = m_pos;
    }
}

RecordReading::Taken RecordReading::take(const Frame &frame)
{
    PayloadReader r(frame.payload);
    switch (frame.type) {
    case Type::SnapshotStart:
        return snapshotStart(r);
    case Type::SnapshotChunk:
        return snapshotChunk(r, frame);
    case Type::SnapshotEnd:
        return snapshotEnd(r);
    case Type::FileBase:
        return fileBase(r);
    case Type::Edits:
        return edits(r);
    case Type::Owner:
        return owner(r);
    case Type::Sealed:
        m_out.sealed = true;
        return Taken::Fits;
    case Type::Saved:
        return saved(frame);
    case Type::Header:
        break;
    }
    return Taken::Spoilt; // a header in the middle, or a type this version does not know
}

bool RecordReading::stepOverSpoilt(qsizetype recordStart)
{
    // Cut short by a kill or a power cut, or damaged: only intact records after it tell them
    // apart.
    const qsizetype next = nextIntactRecord(m_bytes, recordStart + 1);
    if (next == NoRecord) {
        m_out.cutShort = true;
        return false;
    }
    m_out.damaged = true;
    // A spoilt stretch of a snapshot costs only its own characters: they are shown as U+FFFD
    // once the snapshot's end says how many they were.
    if (!m_snapshot || next < 0 ||
        (Type(std::uint8_t(m_bytes[next])) != Type::SnapshotChunk &&
         Type(std::uint8_t(m_bytes[next])) != Type::SnapshotEnd))
        return false;
    if (m_build) {
        m_snapshotParts.push_back(m_snapshot->finish());
        m_aheadUnits += m_snapshotParts.back().size();
        m_snapshot.emplace();
    }
    m_holes.push_back({m_snapshotParts.size(), next - recordStart - FrameSize});
    m_snapshotParts.emplace_back();
    m_pos = next;
    return true;
}

RecordReading::Taken RecordReading::snapshotStart(PayloadReader &r)
{
    m_snapshotSize = qsizetype(r.number());
    if (!r.ok() || m_snapshotSize < 0 || m_out.base == JournalContents::Base::File)
        return Taken::Spoilt;
    // Every character takes a byte at least: a claim beyond what follows, and beyond any text
    // the program could have journalled, is damage, not a text too large.
    if (m_snapshotSize > m_how.unitLimit && m_snapshotSize > m_bytes.size() - m_pos)
        return Taken::Spoilt;
    if (m_snapshotSize > m_how.unitLimit)
        return Taken::TooLarge;
    m_heldUnits = m_snapshotSize;
    m_snapshot.emplace();
    m_holes.clear();
    const qsizetype before = m_pos;
    m_snapshotParts = readChunksOnThreads(m_bytes, m_pos, m_snapshotSize, m_build);
    m_snapshotChunks = qsizetype(m_snapshotParts.size());
    m_snapshotBytes = m_pos - before - FrameSize * m_snapshotChunks;
    m_aheadUnits = 0;
    for (const Text &part : m_snapshotParts)
        m_aheadUnits += part.size();
    return Taken::Fits;
}

RecordReading::Taken RecordReading::snapshotChunk(PayloadReader &r, const Frame &frame)
{
    if (!m_snapshot)
        return Taken::Spoilt;
    if (m_build && !r.appendText(*m_snapshot, m_snapshotSize - m_aheadUnits))
        return Taken::Spoilt;
    ++m_snapshotChunks;
    m_snapshotBytes += frame.payload.size();
    return Taken::Fits;
}

RecordReading::Taken RecordReading::snapshotEnd(PayloadReader &r)
{
    const qsizetype end = qsizetype(r.number());
    bool fits = r.ok() && m_snapshot.has_value() && end == m_snapshotSize;
    if (fits && m_build) {
        m_snapshotParts.push_back(m_snapshot->finish());
        qsizetype have = 0;
        for (const Text &part : m_snapshotParts)
            have += part.size();
        const qsizetype missing = end - have;
        fits = m_holes.empty() ? missing == 0 : missing >= 0;
        const Text whole =
            fits ? withHolesFilled(std::move(m_snapshotParts), m_holes, missing) : Text();
        fits = fits && whole.size() == end;
        if (fits)
            m_replay.emplace(whole);
    }
    m_snapshot.reset();
    m_snapshotParts.clear();
    m_holes.clear();
    if (!fits)
        return Taken::Spoilt;
    m_based = true;
    m_size = end;
    m_out.base = JournalContents::Base::Snapshot;
    return Taken::Fits;
}

RecordReading::Taken RecordReading::fileBase(PayloadReader &r)
{
    const qsizetype units = qsizetype(r.number());
    if (!r.ok() || units < 0 || m_out.base != JournalContents::Base::None)
        return Taken::Spoilt;
    m_out.base = JournalContents::Base::File;
    m_out.baseUnits = units;
    m_based = true;
    m_size = units;
    // The edits are composed now; the file's text is needed only at the end.
    if (m_build)
        m_replay.emplace(units);
    if (m_how.fileBased)
        m_how.fileBased(m_out.header);
    return Taken::Fits;
}

RecordReading::Taken RecordReading::edits(PayloadReader &r)
{
    if (!m_based)
        return Taken::Spoilt;
    // A flush counts only when all its edits apply: collect them first.
    const qsizetype resultSize = qsizetype(r.number());
    const std::uint64_t count = r.number();
    std::vector<Edit> edits;
    qsizetype now = m_size;
    qsizetype inserted = 0;
    for (std::uint64_t i = 0; r.ok() && i < count; ++i) {
        Edit e;
        e.position = qsizetype(r.number());
        e.removed = qsizetype(r.number());
        e.inserted = r.text();
        if (e.position < 0 || e.removed < 0 || e.position > now || e.removed > now - e.position)
            return Taken::Spoilt;
        now += e.inserted.size() - e.removed;
        inserted += e.inserted.size();
        edits.push_back(std::move(e));
    }
    if (!r.ok() || now != resultSize)
        return Taken::Spoilt;
    if (inserted > m_how.unitLimit - m_heldUnits)
        return Taken::TooLarge;
    m_heldUnits += inserted;
    m_out.saved.reset(); // typed after that save: it does not hold this text
    m_size = now;
    m_out.editCount += qsizetype(edits.size());
    if (m_replay) {
        for (const Edit &e : edits)
            m_replay->apply(e.position, e.removed, e.inserted);
    }
    return Taken::Fits;
}

RecordReading::Taken RecordReading::owner(PayloadReader &r)
{
    const qint64 pid = qint64(r.number());
    const quint64 start = r.number();
    if (!r.ok())
        return Taken::Spoilt;
    m_out.header.ownerPid = pid;
    m_out.header.ownerStartTime = start;
    return Taken::Fits;
}

RecordReading::Taken RecordReading::saved(const Frame &frame)
{
    JournalRecords::SavedFile saved;
    if (!parseSaved(frame.payload, &saved))
        return Taken::Spoilt;
    m_out.saved = saved;
    return Taken::Fits;
}

void RecordReading::takePartialSnapshot()
{
    qsizetype have = m_snapshotBytes; // about as many characters, when they are not built
    if (m_build) {
        m_snapshotParts.push_back(m_snapshot->finish());
        // How long a spoilt stretch was is not known here: about a character a byte.
        qsizetype missing = 0;
        for (const Hole &hole : m_holes)
            missing += std::max<qsizetype>(hole.bytes, 1);
        const Text partial = withHolesFilled(std::move(m_snapshotParts), m_holes, missing);
        have = partial.size();
        m_replay.emplace(partial);
    }
    m_based = true;
    m_size = have;
    m_out.base = JournalContents::Base::Snapshot;
    m_out.partialBase = true;
}

JournalContents RecordReading::finish()
{
    if (m_tooLarge) {
        m_out.status = JournalContents::Status::TooLarge;
        return std::move(m_out);
    }
    // A snapshot that never got to its end (the last write was cut short, or its end is spoilt):
    // what it holds is the beginning of the text, and that much is recovered.
    if (!m_based && m_snapshot && (m_out.cutShort || m_out.damaged) && m_snapshotChunks > 0)
        takePartialSnapshot();
    if (!m_based)
        return std::move(m_out);
    if (m_replay && m_out.base == JournalContents::Base::File) {
        const Text *fileText = m_how.fileText ? m_how.fileText() : nullptr;
        if (!fileText || fileText->size() != m_out.baseUnits) {
            m_out.status = JournalContents::Status::FileMismatch;
            return std::move(m_out);
        }
        m_out.text = m_replay->result(*fileText);
    } else if (m_replay) {
        m_out.text = m_replay->result();
    }
    m_out.status = JournalContents::Status::Ok;
    m_out.size = m_size;
    return std::move(m_out);
}

} // namespace

JournalContents readJournal(QByteArrayView bytes, const JournalReading &how)
{
    JournalContents out;
    if (bytes.size() < PreambleSize || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        return out;
    out.version = qFromLittleEndian<std::uint32_t>(bytes.data() + sizeof Magic);
    if (out.version > Version) {
        out.status = JournalContents::Status::NewerVersion;
        return out;
    }
    if (out.version == 0)
        return out;

    qsizetype pos = PreambleSize;
    Frame frame{};
    if (nextFrame(bytes, pos, &frame) != FrameResult::Ok || frame.type != Type::Header ||
        !parseHeader(frame.payload, &out.header, out.version))
        return out;
    out.status = JournalContents::Status::NoText;
    out.recordsStart = out.intactEnd = pos;

    RecordReading reading(bytes, how, std::move(out), pos);
    reading.readRecords();
    return reading.finish();
}
