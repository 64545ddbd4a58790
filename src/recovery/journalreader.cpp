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

    const bool build = how.buildText;
    bool tooLarge = false;
    // The base, once complete; `size` follows the text from then on.
    bool based = false;
    std::optional<JournalReplay> replay;
    qsizetype size = 0;
    std::optional<Text::Builder> snapshot;
    std::vector<Text> snapshotParts; // read ahead of the builder's, on threads
    std::vector<Hole> holes;
    qsizetype snapshotChunks = 0; // intact chunks taken
    qsizetype snapshotBytes = 0;  // and their payloads' bytes
    qsizetype snapshotSize = 0;
    qsizetype aheadUnits = 0;
    // What the text rebuilt from the journal holds beyond its file's own bytes.
    qsizetype heldUnits = 0;
    for (;;) {
        const qsizetype recordStart = pos;
        const FrameResult result = nextFrame(bytes, pos, &frame);
        if (result == FrameResult::End) {
            // Between two records, but inside a snapshot: its writer stopped there.
            out.cutShort = snapshot.has_value();
            break;
        }
        if (result != FrameResult::Ok) {
            // Cut short by a kill or a power cut, or damaged: only intact records after it tell
            // them apart.
            const qsizetype next = nextIntactRecord(bytes, recordStart + 1);
            if (next == NoRecord) {
                out.cutShort = true;
                break;
            }
            out.damaged = true;
            // A spoilt stretch of a snapshot costs only its own characters: they are shown as
            // U+FFFD once the snapshot's end says how many they were.
            if (snapshot && next >= 0 &&
                (Type(std::uint8_t(bytes[next])) == Type::SnapshotChunk ||
                 Type(std::uint8_t(bytes[next])) == Type::SnapshotEnd)) {
                if (build) {
                    snapshotParts.push_back(snapshot->finish());
                    aheadUnits += snapshotParts.back().size();
                    snapshot.emplace();
                }
                holes.push_back({snapshotParts.size(), next - recordStart - FrameSize});
                snapshotParts.emplace_back();
                pos = next;
                continue;
            }
            break;
        }
        PayloadReader r(frame.payload);
        bool fits = true;
        switch (frame.type) {
        case Type::SnapshotStart:
            snapshotSize = qsizetype(r.number());
            fits = r.ok() && snapshotSize >= 0 && out.base != JournalContents::Base::File;
            // Every character takes a byte at least: a claim beyond what follows, and beyond
            // any text the program could have journalled, is damage, not a text too large.
            if (fits && snapshotSize > how.unitLimit && snapshotSize > bytes.size() - pos) {
                fits = false;
                break;
            }
            if (fits && snapshotSize > how.unitLimit) {
                tooLarge = true;
                break;
            }
            heldUnits = snapshotSize;
            if (fits) {
                snapshot.emplace();
                holes.clear();
                const qsizetype before = pos;
                snapshotParts = readChunksOnThreads(bytes, pos, snapshotSize, build);
                snapshotChunks = qsizetype(snapshotParts.size());
                snapshotBytes = pos - before - FrameSize * snapshotChunks;
                aheadUnits = 0;
                for (const Text &part : snapshotParts)
                    aheadUnits += part.size();
            }
            break;
        case Type::SnapshotChunk:
            if (!snapshot)
                fits = false;
            else if (build)
                fits = r.appendText(*snapshot, snapshotSize - aheadUnits);
            if (fits) {
                ++snapshotChunks;
                snapshotBytes += frame.payload.size();
            }
            break;
        case Type::SnapshotEnd: {
            const qsizetype end = qsizetype(r.number());
            const bool started = snapshot.has_value();
            fits = r.ok() && started && end == snapshotSize;
            if (fits && build) {
                snapshotParts.push_back(snapshot->finish());
                qsizetype have = 0;
                for (const Text &part : snapshotParts)
                    have += part.size();
                const qsizetype missing = end - have;
                fits = holes.empty() ? missing == 0 : missing >= 0;
                const Text whole =
                    fits ? withHolesFilled(std::move(snapshotParts), holes, missing) : Text();
                fits = fits && whole.size() == end;
                if (fits)
                    replay.emplace(whole);
            }
            snapshot.reset();
            snapshotParts.clear();
            holes.clear();
            if (fits) {
                based = true;
                size = end;
                out.base = JournalContents::Base::Snapshot;
            }
            break;
        }
        case Type::FileBase: {
            const qsizetype units = qsizetype(r.number());
            fits = r.ok() && units >= 0 && out.base == JournalContents::Base::None;
            if (!fits)
                break;
            out.base = JournalContents::Base::File;
            out.baseUnits = units;
            based = true;
            size = units;
            // The edits are composed now; the file's text is needed only at the end.
            if (build)
                replay.emplace(units);
            if (how.fileBased)
                how.fileBased(out.header);
            break;
        }
        case Type::Edits: {
            if (!based) {
                fits = false;
                break;
            }
            // A flush counts only when all its edits apply: collect them first.
            const qsizetype resultSize = qsizetype(r.number());
            const std::uint64_t count = r.number();
            std::vector<Edit> edits;
            qsizetype now = size;
            qsizetype inserted = 0;
            for (std::uint64_t i = 0; r.ok() && i < count; ++i) {
                Edit e;
                e.position = qsizetype(r.number());
                e.removed = qsizetype(r.number());
                e.inserted = r.text();
                if (e.position < 0 || e.removed < 0 || e.position > now ||
                    e.removed > now - e.position) {
                    fits = false;
                    break;
                }
                now += e.inserted.size() - e.removed;
                inserted += e.inserted.size();
                edits.push_back(std::move(e));
            }
            fits = fits && r.ok() && now == resultSize;
            if (fits && (inserted > how.unitLimit - heldUnits)) {
                tooLarge = true;
                break;
            }
            heldUnits += inserted;
            if (fits) {
                out.saved.reset(); // typed after that save: it does not hold this text
                size = now;
                out.editCount += qsizetype(edits.size());
                if (replay) {
                    for (const Edit &e : edits)
                        replay->apply(e.position, e.removed, e.inserted);
                }
            }
            break;
        }
        case Type::Owner: {
            const qint64 pid = qint64(r.number());
            const quint64 start = r.number();
            fits = r.ok();
            if (fits) {
                out.header.ownerPid = pid;
                out.header.ownerStartTime = start;
            }
            break;
        }
        case Type::Sealed:
            out.sealed = true;
            break;
        case Type::Saved: {
            JournalRecords::SavedFile saved;
            fits = parseSaved(frame.payload, &saved);
            if (fits)
                out.saved = saved;
            break;
        }
        default:
            fits = false; // a header in the middle, or a type this version does not know
            break;
        }
        if (tooLarge)
            break;
        if (!fits) {
            // An intact record that does not fit is never a cut-off write.
            out.damaged = true;
            break;
        }
        // A snapshot's records are taken together, with its end.
        if (!snapshot)
            out.intactEnd = pos;
    }
    if (tooLarge) {
        out.status = JournalContents::Status::TooLarge;
        return out;
    }
    // A snapshot that never got to its end (the last write was cut short, or its end is spoilt):
    // what it holds is the beginning of the text, and that much is recovered.
    if (!based && snapshot && (out.cutShort || out.damaged) && snapshotChunks > 0) {
        qsizetype have = snapshotBytes; // about as many characters, when they are not built
        if (build) {
            snapshotParts.push_back(snapshot->finish());
            // How long a spoilt stretch was is not known here: about a character a byte.
            qsizetype missing = 0;
            for (const Hole &hole : holes)
                missing += std::max<qsizetype>(hole.bytes, 1);
            const Text partial = withHolesFilled(std::move(snapshotParts), holes, missing);
            have = partial.size();
            replay.emplace(partial);
        }
        based = true;
        size = have;
        out.base = JournalContents::Base::Snapshot;
        out.partialBase = true;
    }
    if (!based)
        return out;
    if (replay && out.base == JournalContents::Base::File) {
        const Text *fileText = how.fileText ? how.fileText() : nullptr;
        if (!fileText || fileText->size() != out.baseUnits) {
            out.status = JournalContents::Status::FileMismatch;
            return out;
        }
        out.text = replay->result(*fileText);
    } else if (replay) {
        out.text = replay->result();
    }
    out.status = JournalContents::Status::Ok;
    out.size = size;
    return out;
}
