// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/recoveryscan.h"

#include "documents/fileidentity.h"
#include "documents/localfilename.h"
#include "documents/textfilereader.h"
#include "files/filedescriptor.h"
#include "files/systemcalls.h"
#include "platform/appinfo.h"
#include "recovery/journalfolder.h"
#include "recovery/processidentity.h"
#include "tasks/backgroundtask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Suffix = QStringLiteral(".journal");
const QString NewSuffix = QStringLiteral(".journal.new");

// pid-starttime-random.journal, as RecoveryJournal names them.
std::optional<ProcessIdentity> ownerFromName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)-(\\d+)-[0-9a-f]+\\.journal$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool pidOk = false;
    bool startOk = false;
    ProcessIdentity owner;
    owner.pid = match.captured(1).toLongLong(&pidOk);
    owner.startTime = match.captured(2).toULongLong(&startOk);
    if (!pidOk || !startOk)
        return std::nullopt;
    return owner;
}

qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

RecoveryScan::RecoveryScan(std::shared_ptr<JournalFolder> folder, qint64 sizeLimit)
    : m_folder(std::move(folder)),
      m_unitLimit(qsizetype(std::min<qint64>(sizeLimit, qint64(1) << 56) * UnitsPerFileByte)),
      m_byteLimit(qint64(m_unitLimit) * JournalBytesPerUnit + (qint64(64) << 20))
{}

QStringList RecoveryScan::endedJournals() const
{
    const QStringList entries = m_folder->entries();
    QList<QPair<qint64, QString>> found;
    for (const QString &entry : entries) {
        QString name = entry;
        if (entry.endsWith(NewSuffix)) {
            // A journal written beside another, to take its place, when its run ended. Beside
            // the journal, only a sealed one holds all of it; alone, any whole one is the text.
            name.chop(4);
            const std::optional<ProcessIdentity> owner = ownerFromName(name);
            if (!owner || owner->isRunning())
                continue;
            JournalReading examine;
            examine.buildText = false;
            const JournalFolder::ReadResult read = m_folder->readPrivateFile(entry, m_byteLimit);
            if (read.problem == JournalFolder::Problem::Unreadable)
                continue; // looked at again at a later start
            const JournalContents fresh = readJournal(read.bytes, examine);
            // Every record intact: a copy that a power cut left with holes or a torn end is not
            // the journal it was to replace.
            const bool whole =
                fresh.status == JournalContents::Status::Ok && !fresh.damaged && !fresh.cutShort;
            // One that holds no text at all (its run ended before any reached the disk) never
            // held anything to lose: it goes without a word.
            const bool empty = read.problem == JournalFolder::Problem::None &&
                               (fresh.status == JournalContents::Status::NotAJournal ||
                                fresh.status == JournalContents::Status::NoText);
            // Beside its journal (which sorts before it, and is taken on its own), only a sealed
            // one takes its place.
            if ((entries.contains(name) && !(whole && fresh.sealed)) || empty) {
                m_folder->remove(entry);
                continue;
            }
            if (!m_folder->rename(entry, name))
                continue;
        } else if (!entry.endsWith(Suffix)) {
            continue;
        }
        const std::optional<ProcessIdentity> owner = ownerFromName(name);
        if (owner && owner->isRunning())
            continue;
        struct stat st {};
        if (SystemCalls::statAt(m_folder->fd(), QFile::encodeName(name).constData(), &st,
                                AT_SYMLINK_NOFOLLOW) != 0 ||
            std::any_of(found.cbegin(), found.cend(),
                        [&](const auto &f) { return f.second == name; }))
            continue;
        found.append({modifiedNs(st), name});
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    QStringList names;
    for (const auto &entry : std::as_const(found))
        names << entry.second;
    return names;
}

void RecoveryScan::setAside(const QString &fileName) const
{
    m_folder->rename(fileName, fileName + QStringLiteral(".damaged"));
    m_folder->sync();
}

// A file read on a thread of its own; the one who waits for it takes the result.
struct RecoveryScan::FileRead {
    explicit FileRead(const QString &path)
        : task([path](const std::stop_token &stop) {
              TextFileReader::Options options;
              options.progress = [stop](qint64, qint64) { return !stop.stop_requested(); };
              // A file opens at any size: its text is its own bytes.
              return TextFileReader::readText(path, options);
          })
    {}

    // A file that memory ran out for counts as one that could not be read.
    TextFileReader::TextResult &wait()
    {
        if (!taken) {
            taken = true;
            try {
                result = task.take();
            } catch (const std::bad_alloc &) {
                result = TextFileReader::TextResult();
                result.error = QStringLiteral("out of memory");
            }
        }
        return result;
    }

    BackgroundTask<TextFileReader::TextResult> task;
    bool taken = false;
    TextFileReader::TextResult result;
};

RecoveryScan::Outcome RecoveryScan::examine(const QString &fileName, Candidate *candidate,
                                            bool readAhead) const
{
    // Memory that runs out anywhere in the reading, on any of its threads, touches no journal.
    try {
        return examineJournal(fileName, candidate, readAhead);
    } catch (const std::bad_alloc &) {
        return Outcome::NoMemory;
    }
}

RecoveryScan::Outcome RecoveryScan::examineJournal(const QString &fileName, Candidate *candidate,
                                                   bool readAhead) const
{
    const JournalFolder::ReadResult read = m_folder->readPrivateFile(fileName, m_byteLimit);
    switch (read.problem) {
    case JournalFolder::Problem::None:
        break;
    case JournalFolder::Problem::Missing:
        return Outcome::Nothing;
    case JournalFolder::Problem::TooLarge:
        setAside(fileName);
        return Outcome::TooLarge;
    case JournalFolder::Problem::Unreadable:
        return Outcome::ReadFailed; // nothing is known of it yet: it stays as it is
    default:
        // Not ours, readable by others, or not a file at all: never read, only moved aside.
        setAside(fileName);
        return Outcome::SetAside;
    }
    JournalReading how;
    how.unitLimit = m_unitLimit;
    how.buildText = false;
    Candidate found;
    found.fileName = fileName;
    found.modifiedMs = read.modifiedMs;
    found.setAsidePath = QDir::toNativeSeparators(setAsidePath(fileName));
    if (readAhead) {
        how.fileBased = [&found](const JournalHeader &header) {
            found.fileRead = std::make_shared<FileRead>(header.origin.path);
        };
    }
    found.contents = readJournal(read.bytes, how);
    const JournalContents &contents = found.contents;
    switch (contents.status) {
    case JournalContents::Status::NewerVersion:
        return Outcome::Newer;
    case JournalContents::Status::TooLarge:
        setAside(fileName);
        return Outcome::TooLarge;
    case JournalContents::Status::Ok:
        break;
    default:
        // Not a journal, or one cut short before it held any text: set aside like any other.
        setAside(fileName);
        return Outcome::SetAside;
    }
    const ProcessIdentity owner{contents.header.ownerPid, contents.header.ownerStartTime};
    if (owner.isRunning())
        return Outcome::Nothing;
    // The run ended in the middle of a save, after it had marked the journal: when the file
    // holds what that save wrote, the text is saved, and there is nothing to offer or to say.
    if (contents.saved && holdsSaved(*contents.saved)) {
        m_folder->remove(fileName);
        m_folder->sync();
        return Outcome::Nothing;
    }
    if (contents.base == JournalContents::Base::File) {
        // Every flush of a journal of edits carries some: one with none was cut short at its
        // first, and would only give back the file as it is.
        if (contents.editCount == 0) {
            setAside(fileName);
            return Outcome::SetAside;
        }
        const Outcome file = checkFile(found);
        if (file == Outcome::FileChanged)
            setAside(fileName);
        if (file != Outcome::Offer) {
            found.fileRead.reset(); // not offered: not read either
            *candidate = std::move(found);
            return file;
        }
    } else {
        found.fileChanged = fileChanged(contents.header.origin);
    }
    *candidate = std::move(found);
    return Outcome::Offer;
}

// Whether a journal's file still holds the bytes its edits start from: the stat that says so
// costs nothing; where it does not (a touch, or an identical copy put in its place), only the
// bytes can tell.
RecoveryScan::Outcome RecoveryScan::checkFile(const Candidate &candidate) const
{
    const DocumentOrigin &origin = candidate.contents.header.origin;
    if (origin.path.isEmpty() || !origin.file.checksumKnown)
        return Outcome::FileChanged;
    const FileDescriptor file(SystemCalls::open(LocalFileName::encode(origin.path).constData(),
                                                O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return Outcome::FileUnreadable;
    const int fd = file.get();
    const FileIdentity now = FileIdentity::ofDescriptor(fd);
    Outcome outcome = Outcome::Offer;
    if (!now.known || now.size != origin.file.size) {
        outcome = now.known ? Outcome::FileChanged : Outcome::FileUnreadable;
    } else if (!now.sameState(origin.file)) {
        quint64 checksum = 0;
        qint64 size = 0;
        if (!FileChecksum::ofDescriptor(fd, &checksum, &size))
            outcome = Outcome::FileUnreadable;
        else if (size != origin.file.size || checksum != origin.file.checksum)
            outcome = Outcome::FileChanged;
    }
    return outcome;
}

bool RecoveryScan::holdsSaved(const JournalRecords::SavedFile &saved)
{
    const FileDescriptor file(SystemCalls::open(LocalFileName::encode(saved.path).constData(),
                                                O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.isOpen() || SystemCalls::statOpen(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        qint64(st.st_size) != saved.size)
        return false;
    quint64 checksum = 0;
    qint64 size = 0;
    return FileChecksum::ofDescriptor(file.get(), &checksum, &size) && size == saved.size &&
           checksum == saved.checksum;
}

QList<JournalRecords::SavedFile> RecoveryScan::completedSaves() const
{
    QList<JournalRecords::SavedFile> found;
    for (const QString &name : endedJournals()) {
        JournalReading how;
        how.buildText = false;
        const JournalFolder::ReadResult read = m_folder->readPrivateFile(name, m_byteLimit);
        if (read.problem != JournalFolder::Problem::None)
            continue;
        const JournalContents contents = readJournal(read.bytes, how);
        if (contents.saved && holdsSaved(*contents.saved))
            found << *contents.saved;
    }
    return found;
}

void RecoveryScan::readAhead(Candidate &candidate)
{
    if (candidate.contents.base == JournalContents::Base::File && !candidate.fileRead)
        candidate.fileRead = std::make_shared<FileRead>(candidate.contents.header.origin.path);
}

RecoveryScan::Outcome RecoveryScan::load(Candidate &candidate) const
{
    try {
        return loadJournal(candidate);
    } catch (const std::bad_alloc &) {
        return Outcome::NoMemory;
    }
}

RecoveryScan::Outcome RecoveryScan::loadJournal(Candidate &candidate) const
{
    const JournalFolder::ReadResult read =
        m_folder->readPrivateFile(candidate.fileName, m_byteLimit);
    // Changed since it was examined: judged afresh, and left for another time if it would still
    // be offered, since the text that was chosen may not be the one it holds now.
    const auto again = [&] {
        const Outcome outcome = examine(candidate.fileName, &candidate);
        return outcome == Outcome::Offer ? Outcome::Nothing : outcome;
    };
    if (read.problem == JournalFolder::Problem::Missing)
        return Outcome::Nothing;
    if (read.problem != JournalFolder::Problem::None)
        return again();
    JournalReading how;
    how.unitLimit = m_unitLimit;
    bool fileChanged = false;
    // The file is read on a thread of its own (from before the question, where it was read
    // ahead) while the journal's edits are read and put together here: recovery then costs
    // about what opening the file does.
    readAhead(candidate);
    const std::shared_ptr<FileRead> reading = std::move(candidate.fileRead);
    if (reading) {
        const DocumentOrigin &origin = candidate.contents.header.origin;
        how.fileText = [&]() -> const Text * {
            const TextFileReader::TextResult &file = reading->wait();
            const FileIdentity &now = file.identity;
            // Read whole and unchanged while it was read, with the very bytes the edits were
            // made to: then, and only then, do the edits belong on this text.
            if (!file.ok)
                return nullptr;
            if (!now.checksumKnown || now.size != origin.file.size ||
                now.checksum != origin.file.checksum) {
                fileChanged = true;
                return nullptr;
            }
            return &file.decoded.text;
        };
    }
    JournalContents contents = readJournal(read.bytes, how);
    const bool fileRead = reading && reading->wait().ok;
    if (reading)
        reading->result = TextFileReader::TextResult();
    if (contents.status == JournalContents::Status::FileMismatch && !fileRead)
        return Outcome::FileUnreadable;
    if (contents.status == JournalContents::Status::FileMismatch && fileChanged) {
        setAside(candidate.fileName);
        return Outcome::FileChanged;
    }
    switch (contents.status) {
    case JournalContents::Status::Ok:
        break;
    case JournalContents::Status::FileMismatch:
        // The same bytes, read as another text than the one the edits were made to.
        setAside(candidate.fileName);
        return Outcome::FileChanged;
    default:
        return again();
    }
    candidate.contents = std::move(contents);
    return Outcome::Offer;
}

RecoveryScan::Outcome RecoveryScan::load(const QString &fileName, Candidate *candidate) const
{
    const Outcome examined = examine(fileName, candidate);
    return examined == Outcome::Offer ? load(*candidate) : examined;
}

void RecoveryScan::decline(const Candidate &candidate) const
{
    if (candidate.contents.damaged || candidate.contents.cutShort)
        setAside(candidate.fileName);
    else
        m_folder->remove(candidate.fileName);
    m_folder->sync();
}

bool RecoveryScan::fileChanged(const DocumentOrigin &origin)
{
    if (!origin.file.known || origin.path.isEmpty())
        return false;
    const FileDescriptor file(SystemCalls::open(LocalFileName::encode(origin.path).constData(),
                                                O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return true;
    const int fd = file.get();
    const FileIdentity now = FileIdentity::ofDescriptor(fd);
    bool changed = true;
    // A journal of the earlier format knows the file's size and time, but not which file it was.
    const bool whichUnknown = origin.file.device == 0 && origin.file.inode == 0;
    if (now.known && now.size == origin.file.size) {
        if (now.modifiedNs == origin.file.modifiedNs &&
            (whichUnknown || now.sameFile(origin.file))) {
            changed = false;
        } else if (origin.file.checksumKnown) {
            // Touched, or replaced by a copy, but perhaps not changed: only the bytes can tell.
            quint64 checksum = 0;
            qint64 size = 0;
            changed = !FileChecksum::ofDescriptor(fd, &checksum, &size) ||
                      size != origin.file.size || checksum != origin.file.checksum;
        }
    }
    return changed;
}

QString RecoveryScan::documentName(const Candidate &candidate)
{
    const QString &name = candidate.contents.header.origin.name;
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

namespace {

QString nameList(const QStringList &names)
{
    constexpr int Shown = 5;
    QString list = names.mid(0, Shown).join(QStringLiteral(", "));
    if (names.size() > Shown)
        list += QCoreApplication::translate("RecoveryScan", " and %n more", nullptr,
                                            int(names.size() - Shown));
    return list;
}

QString questionText()
{
    return QCoreApplication::translate("RecoveryScan",
                                       "Recover the text that was not saved when %1 last ended?")
        .arg(AppInfo::Title);
}

} // namespace

QString RecoveryScan::setAsidePath(const QString &fileName) const
{
    return m_folder->filePath(fileName + QStringLiteral(".damaged"));
}

QStringList RecoveryScan::Notes::lines(bool offered) const
{
    QStringList lines;
    if (!changed.isEmpty())
        lines << QCoreApplication::translate(
                     "RecoveryScan",
                     "The unsaved changes to %1 cannot be recovered: the file has changed on "
                     "disk since, and they cannot be placed in it. They were set aside.")
                     .arg(nameList(changed));
    if (!unreadable.isEmpty())
        lines << QCoreApplication::translate(
                     "RecoveryScan",
                     "The unsaved changes to %1 cannot be recovered now: the file cannot be "
                     "read. They are kept for the next start.")
                     .arg(nameList(unreadable));
    if (setAside == 1)
        lines << (offered ? QCoreApplication::translate(
                                "RecoveryScan",
                                "Another recovery file could not be read and was set aside.")
                          : QCoreApplication::translate(
                                "RecoveryScan", "A recovery file could not be read and was set "
                                                "aside."));
    else if (setAside > 1)
        lines << (offered
                      ? QCoreApplication::translate("RecoveryScan",
                                                    "%1 other recovery files could not be read and "
                                                    "were set aside.")
                      : QCoreApplication::translate("RecoveryScan",
                                                    "%1 recovery files could not be read and were "
                                                    "set aside."))
                     .arg(setAside);
    if (!setAsideFiles.isEmpty())
        lines << QCoreApplication::translate("RecoveryScan", "Kept aside as: %1")
                     .arg(nameList(setAsideFiles));
    if (readFailed > 0)
        lines << QCoreApplication::translate(
            "RecoveryScan",
            "%n recovery file(s) could not be read now; they are kept for the "
            "next start.",
            nullptr, readFailed);
    return lines;
}

QString RecoveryScan::question(const Candidate &candidate, int setAside)
{
    Notes notes;
    notes.setAside = setAside;
    return question(candidate, notes);
}

QString RecoveryScan::question(const Candidate &candidate, const Notes &notes)
{
    QStringList lines;
    lines << documentName(candidate);
    if (candidate.fileChanged)
        lines << QCoreApplication::translate("RecoveryScan", "The file has changed on disk since.");
    const JournalContents &contents = candidate.contents;
    if (contents.damaged && !contents.partialBase)
        lines << QCoreApplication::translate(
            "RecoveryScan", "Part of the recovery file was damaged; the text is recovered as far "
                            "as it could be read, and what could not be read of it shows as "
                            "\uFFFD.");
    else if (contents.damaged || contents.cutShort)
        lines << QCoreApplication::translate(
            "RecoveryScan", "The recovery file was cut short: the text is recovered as far as it "
                            "was written, and the end of it is lost.");
    if (contents.damaged || contents.cutShort)
        lines << QCoreApplication::translate("RecoveryScan",
                                             "The recovery file is then kept aside as %1.")
                     .arg(candidate.setAsidePath);
    lines << notes.lines();
    return questionText() + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

QString RecoveryScan::listQuestion(const Notes &notes)
{
    QStringList lines;
    lines << QCoreApplication::translate(
        "RecoveryScan", "Several texts were left unsaved. One can be recovered now; the others "
                        "can be kept for the next start, or discarded.");
    lines << notes.lines();
    return questionText() + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

QString RecoveryScan::notice(const Notes &notes)
{
    return notes.lines(false).join(QLatin1Char('\n'));
}

QString RecoveryScan::keepQuestion(const Notes &notes)
{
    Notes changed = notes;
    changed.unreadable.clear();
    QStringList lines = changed.lines(false);
    lines << QCoreApplication::translate(
                 "RecoveryScan",
                 "The unsaved changes to %1 cannot be recovered now: the file cannot be read.")
                 .arg(nameList(notes.unreadable));
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
           QCoreApplication::translate("RecoveryScan",
                                       "Keep them, to try again at the next start?");
}
