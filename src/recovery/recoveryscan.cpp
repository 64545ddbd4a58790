#include "recovery/recoveryscan.h"

#include "platform/appinfo.h"
#include "recovery/journalfolder.h"
#include "recovery/processidentity.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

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
    : m_folder(std::move(folder)), m_sizeLimit(sizeLimit)
{}

QStringList RecoveryScan::endedJournals() const
{
    const QStringList entries = m_folder->entries();
    QList<QPair<qint64, QString>> found;
    for (const QString &entry : entries) {
        QString name = entry;
        if (entry.endsWith(NewSuffix)) {
            // A base that was being written when its run ended. Once finished, it holds the
            // newer text; unfinished, the journal it was to replace still stands.
            name.chop(4);
            const std::optional<ProcessIdentity> owner = ownerFromName(name);
            if (!owner || owner->isRunning())
                continue;
            const bool finished =
                readJournal(m_folder->readPrivateFile(entry, m_sizeLimit).bytes).status ==
                JournalContents::Status::Ok;
            if (entries.contains(name) && !finished)
                m_folder->remove(entry);
            else if (!m_folder->rename(entry, name))
                continue;
        } else if (!entry.endsWith(Suffix)) {
            continue;
        }
        const std::optional<ProcessIdentity> owner = ownerFromName(name);
        if (owner && owner->isRunning())
            continue;
        struct stat st {};
        if (::fstatat(m_folder->fd(), QFile::encodeName(name).constData(), &st,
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

RecoveryScan::Outcome RecoveryScan::load(const QString &fileName, Candidate *candidate) const
{
    const JournalFolder::ReadResult read = m_folder->readPrivateFile(fileName, m_sizeLimit);
    switch (read.problem) {
    case JournalFolder::Problem::None:
        break;
    case JournalFolder::Problem::Missing:
        return Outcome::Nothing;
    case JournalFolder::Problem::TooLarge:
        setAside(fileName);
        return Outcome::TooLarge;
    default:
        // Not ours, readable by others, or not a file at all: never read, only moved aside.
        setAside(fileName);
        return Outcome::SetAside;
    }
    Candidate found;
    found.fileName = fileName;
    found.contents = readJournal(read.bytes);
    switch (found.contents.status) {
    case JournalContents::Status::NotAJournal:
        setAside(fileName);
        return Outcome::SetAside;
    case JournalContents::Status::NewerVersion:
        return Outcome::Newer;
    case JournalContents::Status::NoText:
        if (found.contents.damaged) {
            setAside(fileName);
            return Outcome::SetAside;
        }
        m_folder->remove(fileName);
        m_folder->sync();
        return Outcome::Nothing;
    case JournalContents::Status::Ok:
        break;
    }
    const ProcessIdentity owner{found.contents.header.ownerPid,
                                found.contents.header.ownerStartTime};
    if (owner.isRunning())
        return Outcome::Nothing;
    found.fileChanged = fileChanged(found.contents.header.origin, m_sizeLimit);
    *candidate = std::move(found);
    return Outcome::Offer;
}

void RecoveryScan::decline(const Candidate &candidate) const
{
    if (candidate.contents.damaged)
        setAside(candidate.fileName);
    else
        m_folder->remove(candidate.fileName);
    m_folder->sync();
}

bool RecoveryScan::fileChanged(const DocumentOrigin &origin, qint64 sizeLimit)
{
    if (!origin.fileKnown || origin.path.isEmpty())
        return false;
    const int fd =
        ::open(QFile::encodeName(origin.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st {};
    bool changed = true;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == origin.fileSize) {
        if (modifiedNs(st) == origin.fileModifiedNs) {
            changed = false;
        } else if (!origin.fingerprint.isEmpty() && st.st_size <= sizeLimit) {
            // Touched but perhaps not changed: only the bytes can tell.
            QFile file;
            if (file.open(fd, QIODevice::ReadOnly, QFile::DontCloseHandle)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&file);
                changed = hash.result() != origin.fingerprint;
            }
        }
    }
    ::close(fd);
    return changed;
}

QString RecoveryScan::question(const Candidate &candidate, int setAside)
{
    QStringList lines;
    const QString &name = candidate.contents.header.origin.name;
    lines << (name.isEmpty() ? QStringLiteral("Untitled") : name);
    if (candidate.fileChanged)
        lines << QCoreApplication::translate("RecoveryScan", "The file has changed on disk since.");
    if (candidate.contents.damaged)
        lines << QCoreApplication::translate(
            "RecoveryScan", "Part of the recovery file was damaged; the text is recovered as far "
                            "as it could be read.");
    if (setAside == 1)
        lines << QCoreApplication::translate(
            "RecoveryScan", "Another recovery file could not be read and was set aside.");
    else if (setAside > 1)
        lines << QCoreApplication::translate(
                     "RecoveryScan", "%1 other recovery files could not be read and were set "
                                     "aside.")
                     .arg(setAside);
    return QCoreApplication::translate("RecoveryScan", "Recover the text that was not saved when "
                                                       "%1 last ended?")
               .arg(AppInfo::Title) +
           QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}
