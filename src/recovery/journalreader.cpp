#include "recovery/journalreader.h"

#include "recovery/crc32.h"
#include "recovery/journalrecords.h"
#include "recovery/journalreplay.h"

#include <QtEndian>

#include <cstring>
#include <optional>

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
        return true;
    }
    return false;
}

// Whether an intact record starts anywhere after `from`. The search is bounded, and gives yes
// once it has checked a great deal: saying "damaged" of a merely cut-short file costs the user a
// line of text, while the opposite would hide a loss.
bool intactRecordFollows(QByteArrayView bytes, qsizetype from)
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
            return true;
        const std::uint32_t stored =
            qFromLittleEndian<std::uint32_t>(bytes.data() + at + 5 + qsizetype(length));
        if (crc32(bytes.data() + at, std::size_t(length) + 5) == stored)
            return true;
    }
    return false;
}

} // namespace

JournalContents readJournal(QByteArrayView bytes)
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
        !parseHeader(frame.payload, &out.header))
        return out;
    out.status = JournalContents::Status::NoText;

    std::optional<JournalReplay> replay;
    std::optional<Text::Builder> snapshot;
    qsizetype snapshotSize = 0;
    for (;;) {
        const qsizetype recordStart = pos;
        const FrameResult result = nextFrame(bytes, pos, &frame);
        if (result == FrameResult::End)
            break;
        if (result != FrameResult::Ok) {
            // Cut short by a kill, or damaged: only intact records after it tell them apart.
            out.damaged = intactRecordFollows(bytes, recordStart + 1);
            break;
        }
        PayloadReader r(frame.payload);
        bool fits = true;
        switch (frame.type) {
        case Type::SnapshotStart:
            snapshotSize = qsizetype(r.number());
            snapshot.emplace();
            fits = r.ok() && snapshotSize >= 0;
            break;
        case Type::SnapshotChunk: {
            fits = snapshot && r.appendText(*snapshot, snapshotSize);
            break;
        }
        case Type::SnapshotEnd: {
            const qsizetype size = qsizetype(r.number());
            fits = r.ok() && snapshot && size == snapshotSize && snapshot->size() == size;
            if (fits) {
                replay.emplace(snapshot->finish());
                snapshot.reset();
            }
            break;
        }
        case Type::Edits: {
            if (!replay) {
                fits = false;
                break;
            }
            // A flush counts only when all its edits apply: collect them first.
            const qsizetype resultSize = qsizetype(r.number());
            const std::uint64_t count = r.number();
            std::vector<Edit> edits;
            qsizetype size = replay->size();
            for (std::uint64_t i = 0; r.ok() && i < count; ++i) {
                Edit e;
                e.position = qsizetype(r.number());
                e.removed = qsizetype(r.number());
                e.inserted = r.text();
                if (e.position < 0 || e.removed < 0 || e.position > size ||
                    e.removed > size - e.position) {
                    fits = false;
                    break;
                }
                size += e.inserted.size() - e.removed;
                edits.push_back(std::move(e));
            }
            fits = fits && r.ok() && size == resultSize;
            if (fits) {
                for (const Edit &e : edits)
                    replay->apply(e.position, e.removed, e.inserted);
            }
            break;
        }
        default:
            fits = false; // a header in the middle, or a type this version does not know
            break;
        }
        if (!fits) {
            // An intact record that does not fit is never a cut-off write.
            out.damaged = true;
            break;
        }
    }
    if (replay) {
        out.status = JournalContents::Status::Ok;
        out.text = replay->result();
        out.editCount = replay->editCount();
    }
    return out;
}
