// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskmodel.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The key of m_writeAt: what before() notes on a thread is found again by after() on the same
// thread. Each thread has a single slot, so a call's before() must be followed by its own after()
// before that thread's next call.
std::size_t thisThread()
{
    return std::hash<std::thread::id>()(std::this_thread::get_id());
}

// Reads with pread from offset 0, so the descriptor's own position neither matters nor moves. A
// read error ends the loop just as the end of the file does, and what was read up to then is
// returned.
QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (qint64 at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(at));
        if (n <= 0)
            return bytes;
        bytes.append(buffer, qsizetype(n));
        at += n;
    }
}

// Returns an empty map when the list can't be read, and leaves out an attribute whose value can't
// be read.
std::map<QByteArray, QByteArray> attributesOf(int fd)
{
    std::map<QByteArray, QByteArray> attributes;
    char names[65536];
    const ssize_t length = ::flistxattr(fd, names, sizeof names);
    for (ssize_t at = 0; length > 0 && at < length;) {
        const QByteArray name(names + at);
        // flistxattr gives the names one after another, each ended by a zero byte, so the next
        // name starts one past the length of this one.
        at += name.size() + 1;
        char value[65536];
        const ssize_t n = ::fgetxattr(fd, name.constData(), value, sizeof value);
        if (n >= 0)
            attributes[name] = QByteArray(value, qsizetype(n));
    }
    return attributes;
}

QByteArray baseName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The folder part of a path: "/a/b" gives "/a", and "/a" gives "/" rather than an empty string.
QByteArray folderName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Empties the folder depth first, and removes the folder itself only when self is set. A failure
// is remembered in the result but doesn't stop the rest from being removed. A folder that can't be
// opened gives false at once.
bool removeTree(const QByteArray &path, bool self)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return false;
    bool ok = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray child = path + '/' + name;
        // lstat doesn't follow symbolic links, so a link to a folder is unlinked as a name and the
        // folder it points to is left alone.
        struct stat st {};
        if (::lstat(child.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = removeTree(child, true) && ok;
        else
            ok = ::unlink(child.constData()) == 0 && ok;
    }
    ::closedir(dir);
    return (!self || ::rmdir(path.constData()) == 0) && ok;
}

} // namespace

// Walks the tree under root into m_initial, keyed by inode number, so two hard links to a file
// share one node. Only st_ino identifies a file, so the tree has to lie on one file system. False
// means that something could not be read; the walk still goes on with the rest.
bool DiskModel::start(const QString &root)
{
    const std::lock_guard lock(m_mutex);
    m_root = root;
    m_initial.clear();
    m_operations.clear();
    m_known.clear();
    bool ok = true;
    // Returns the inode number of the path. On failure "return ok = false" does two things at
    // once: it marks the whole walk as failed and returns 0, the number that stands for no file.
    std::function<quint64(const QByteArray &)> take = [&](const QByteArray &path) -> quint64 {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return ok = false;
        const quint64 inode = quint64(st.st_ino);
        Inode &node = m_initial[inode];
        // Marks the inode as one to follow: record() drops operations on inodes that are not in
        // m_known.
        m_known[inode] = inode;
        node.meta.mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            node.folder = true;
            DIR *dir = ::opendir(path.constData());
            if (!dir)
                return ok = false;
            // The names are collected and the folder closed before going deeper, so the walk
            // doesn't hold a descriptor open for each level of the tree.
            std::vector<QByteArray> names;
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
            for (const QByteArray &name : names)
                m_initial[inode].entries[name] = take(path + '/' + name);
        } else if (S_ISREG(st.st_mode)) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                return ok = false;
            node.data = readAll(fd);
            node.meta.attributes = attributesOf(fd);
            ::close(fd);
        }
        return inode;
    };
    m_rootInode = take(QFile::encodeName(root));
    return ok;
}

// Both forms give 0 when there is no such file. before() and after() rely on that to tell a
// missing name from an existing one.
quint64 DiskModel::inodeOf(int fd) const
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? quint64(st.st_ino) : 0;
}

// A symbolic link at the name gives the link's own inode, not that of the file it points to.
quint64 DiskModel::inodeOf(int folder, const char *name) const
{
    struct stat st {};
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? quint64(st.st_ino) : 0;
}

// Notes what can no longer be found out once the call has run, in the calling thread's slot of
// m_writeAt. What the number means depends on the kind of call: a file offset for a write, an
// inode for a rename, removal or link, and for an open the inode already at the name.
void DiskModel::before(const SystemCalls::Call &call)
{
    using Kind = SystemCalls::Kind;
    const std::lock_guard lock(m_mutex);
    const std::size_t thread = thisThread();
    switch (call.kind) {
    case Kind::Write:
        // A negative offset means a write at the descriptor's own position, which the write will
        // move, so the start is read now. A write with an explicit offset needs no note.
        if (call.offset < 0)
            m_writeAt[thread] = qint64(::lseek(call.fd, 0, SEEK_CUR));
        break;
    case Kind::Rename:
    case Kind::Remove:
        // The name's file, before the call changes the name.
        m_writeAt[thread] = qint64(inodeOf(call.fd, call.name));
        break;
    case Kind::Link: {
        struct stat st {};
        // The lookup follows a symbolic link exactly when the link call does, so the inode noted
        // is that of the file which gets the further name.
        m_writeAt[thread] = ::fstatat(call.fd, call.name, &st,
                                      call.flags & AT_SYMLINK_FOLLOW ? 0 : AT_SYMLINK_NOFOLLOW) == 0
                                ? qint64(st.st_ino)
                                : 0;
        break;
    }
    case Kind::Open:
        // Whether the name was there.
        m_writeAt[thread] =
            (call.flags & O_CREAT) && call.name ? qint64(inodeOf(call.fd, call.name)) : -1;
        break;
    default:
        break;
    }
}

// Turns a call that succeeded into an Operation and hands it to record(). Failed calls, opens that
// neither create nor truncate, and writes of zero bytes leave no operation. Folders and files are
// identified by inode, looked up after the call, except where before() had to note them.
void DiskModel::after(const SystemCalls::Call &call, long result)
{
    using Kind = SystemCalls::Kind;
    if (result < 0)
        return;
    qint64 noted = 0;
    {
        // The lock is held only to read the note: record() takes the same mutex, which is not
        // recursive, so holding it until then would deadlock.
        const std::lock_guard lock(m_mutex);
        noted = m_writeAt[thisThread()];
    }
    const auto metaOf = [](int fd) {
        DiskModel::Meta meta;
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            meta.mode = st.st_mode & 07777;
        meta.attributes = attributesOf(fd);
        return meta;
    };
    Operation op{};
    switch (call.kind) {
    case Kind::Open: {
        const int fd = int(result);
        const quint64 inode = inodeOf(fd);
        // O_TMPFILE contains the O_DIRECTORY bit, so all its bits must be compared; a plain test
        // for non-zero would also match an open of a folder.
        if ((call.flags & O_TMPFILE) == O_TMPFILE) {
            op.kind = Operation::Create;
            // Here call.name is the folder the file is made in. op.name stays empty, so apply()
            // gives the file no entry, and it shows up in an image only once a Link operation
            // names it.
            op.inode = inodeOf(call.fd, call.name);
            op.target = inode;
            op.meta = metaOf(fd);
            op.text = QStringLiteral("make a file without a name");
        } else if ((call.flags & O_CREAT) && noted == 0) {
            // An absolute path is split into its folder and last part, because entries are kept
            // per folder under plain names. Otherwise the name is taken as it is, in the folder
            // open at call.fd.
            const QByteArray path = call.name;
            const bool absolute = path.startsWith('/');
            op.kind = Operation::Create;
            op.inode =
                absolute ? inodeOf(AT_FDCWD, folderName(path).constData()) : inodeOf(call.fd);
            op.name = absolute ? baseName(path) : path;
            op.target = inode;
            op.meta = metaOf(fd);
            op.text = QStringLiteral("create ") + QString::fromUtf8(op.name);
        } else if ((call.flags & O_TRUNC) && inode) {
            op.kind = Operation::Truncate;
            op.inode = inode;
            op.offset = 0;
            op.text = QStringLiteral("open, truncating");
        } else {
            return;
        }
        break;
    }
    case Kind::Write:
        if (result == 0)
            return;
        op.kind = Operation::Write;
        op.inode = inodeOf(call.fd);
        op.offset = call.offset >= 0 ? call.offset : noted;
        // Only the bytes that were really written, since a write may be shorter than asked: result
        // is the count, not the size of the request.
        op.data = QByteArray(static_cast<const char *>(call.data), qsizetype(result));
        op.text = QStringLiteral("write %1 bytes at %2").arg(result).arg(op.offset);
        break;
    case Kind::Truncate:
        op.kind = Operation::Truncate;
        op.inode = inodeOf(call.fd);
        op.offset = call.offset;
        op.text = QStringLiteral("truncate to %1").arg(call.offset);
        break;
    case Kind::Sync:
        op.kind = Operation::Sync;
        op.inode = inodeOf(call.fd);
        op.text = QStringLiteral("fsync");
        break;
    case Kind::DataSync:
        op.kind = Operation::DataSync;
        op.inode = inodeOf(call.fd);
        op.text = QStringLiteral("fdatasync");
        break;
    case Kind::Rename:
        op.kind = Operation::Rename;
        op.inode = inodeOf(call.fd);
        // After the rename the old name is gone, so the file is the one before() found there.
        op.target = quint64(noted);
        op.name = call.name;
        op.name2 = call.name2;
        op.text = QStringLiteral("rename %1 to %2")
                      .arg(QString::fromUtf8(op.name), QString::fromUtf8(op.name2));
        if (inodeOf(call.fd2) != op.inode)
            op.text += QStringLiteral(" (into another folder: not modelled)");
        break;
    case Kind::Remove:
        op.kind = Operation::Remove;
        if (call.fd == AT_FDCWD) {
            const QByteArray path = call.name;
            op.inode = inodeOf(AT_FDCWD, folderName(path).constData());
            op.name = baseName(path);
        } else {
            op.inode = inodeOf(call.fd);
            op.name = call.name;
        }
        op.target = quint64(noted);
        op.text = QStringLiteral("remove ") + QString::fromUtf8(op.name);
        break;
    case Kind::Link:
        op.kind = Operation::Link;
        op.inode = inodeOf(call.fd2);
        op.target = quint64(noted);
        op.name = call.name2;
        op.text = QStringLiteral("link ") + QString::fromUtf8(op.name);
        break;
    case Kind::MakeFolder: {
        const QByteArray path = call.name;
        op.kind = Operation::Create;
        op.folder = true;
        op.inode = inodeOf(AT_FDCWD, folderName(path).constData());
        op.name = baseName(path);
        op.target = inodeOf(AT_FDCWD, path.constData());
        op.meta.mode = call.mode;
        op.text = QStringLiteral("make the folder ") + QString::fromUtf8(op.name);
        break;
    }
    case Kind::ChangeMode:
    case Kind::CopyAttributes:
    case Kind::CopyPermissions: {
        // A mode change acts on fd, but the copying calls change fd2, their destination. The mode
        // and attributes are then read back from that file, so the operation holds what the call
        // left there rather than what it was asked for.
        const int fd = call.kind == Kind::ChangeMode ? call.fd : call.fd2;
        op.kind = Operation::Meta;
        op.inode = inodeOf(fd);
        op.meta = metaOf(fd);
        op.text = QStringLiteral("%1 (mode %2)")
                      .arg(QLatin1String(SystemCalls::name(call.kind)))
                      .arg(op.meta.mode, 0, 8);
        break;
    }
    default:
        return;
    }
    record(std::move(op));
}

// Keeps the operation only if its folder or file is known. A Create inside a known folder makes
// its new inode known as well, which is how files and folders made after start() come to be
// followed at any depth.
void DiskModel::record(Operation operation)
{
    const std::lock_guard lock(m_mutex);
    // Only what happens to the folders under the root.
    if (operation.kind == Operation::Create) {
        if (!m_known.count(operation.inode))
            return;
        m_known[operation.target] = operation.target;
    } else if (!m_known.count(operation.inode)) {
        return;
    }
    // The number in front is the operation's index in m_operations. It is taken under the same
    // lock as the push, so it matches the index describe() expects.
    operation.text = QStringLiteral("%1: %2").arg(m_operations.size()).arg(operation.text);
    m_operations.push_back(std::move(operation));
}

int DiskModel::operations() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_operations.size());
}

// An index out of range gives an empty string.
QString DiskModel::describe(int operation) const
{
    const std::lock_guard lock(m_mutex);
    return operation >= 0 && operation < int(m_operations.size()) ? m_operations[operation].text
                                                                  : QString();
}

// Looks at the operations from `from` up to but not including `to`, both cut to the range that
// exists. The suffix is compared with the name before the rename, not with the new one.
bool DiskModel::renamedOver(const QString &suffix, int from, int to) const
{
    const std::lock_guard lock(m_mutex);
    for (int i = std::max(from, 0); i < std::min(to, int(m_operations.size())); ++i) {
        const Operation &op = m_operations[i];
        if (op.kind == Operation::Rename && QString::fromUtf8(op.name).endsWith(suffix))
            return true;
    }
    return false;
}

// Changes one folder's entries. It serves both the current state in apply() and the images in
// statesAt(), and takes the inode from op.target instead of looking it up under the old name, so
// it doesn't depend on what the map holds.
void DiskModel::applyName(std::map<quint64, Inode> &inodes, const Operation &op)
{
    std::map<QByteArray, quint64> &entries = inodes[op.inode].entries;
    switch (op.kind) {
    case Operation::Create:
    case Operation::Link:
        entries[op.name] = op.target;
        break;
    case Operation::Rename:
        // Setting name2 replaces the entry of a file already there, which loses that name as it
        // would on disk. Erasing comes first, so a rename to the same name keeps the entry.
        entries.erase(op.name);
        entries[op.name2] = op.target;
        break;
    case Operation::Remove:
        entries.erase(op.name);
        break;
    default:
        break;
    }
}

// Carries one operation into the state. Changes go to `current`, and the dirty marks and pending
// names tell how it may differ from `durable`. Only a sync moves contents over, and it clears the
// marks that go with them.
void DiskModel::apply(State &state, const Operation &op)
{
    // Marks each block that the bytes from `from` up to `to` touch. Ten bytes written at 4090 end
    // at 4100, so blocks 0 and 1 are marked.
    const auto markBlocks = [&](quint64 inode, qint64 from, qint64 to) {
        for (qint64 b = from / BlockBytes; b * BlockBytes < to; ++b)
            state.dirtyBlocks[inode].insert(b);
    };
    switch (op.kind) {
    case Operation::Create: {
        Inode fresh;
        fresh.folder = op.folder;
        fresh.meta = op.meta;
        state.current[op.target] = fresh;
        // A new file's bytes are nothing on disk until synced; its mode comes with its name.
        state.durable[op.target] = fresh;
        if (!op.name.isEmpty()) {
            applyName(state.current, op);
            // The pointer leads into m_operations, so a State may be used only while that vector
            // doesn't change.
            state.pendingNames[op.inode].push_back(&op);
        }
        break;
    }
    case Operation::Write: {
        QByteArray &data = state.current[op.inode].data;
        const qint64 end = op.offset + op.data.size();
        if (end > data.size()) {
            // A write past the end grows the file, and the gap between the old end and the offset
            // reads as zeros.
            data.resize(qsizetype(end), '\0');
            state.dirtySize[op.inode] = true;
        }
        std::copy(op.data.cbegin(), op.data.cend(), data.begin() + op.offset);
        markBlocks(op.inode, op.offset, end);
        break;
    }
    case Operation::Truncate: {
        QByteArray &data = state.current[op.inode].data;
        const qint64 before = data.size();
        data.resize(qsizetype(op.offset), '\0');
        state.dirtySize[op.inode] = true;
        // The bytes between the old and the new size are the ones that change. Cutting 10000 bytes
        // to 5000 marks blocks 1 and 2.
        markBlocks(op.inode, std::min(before, op.offset), std::max(before, op.offset));
        break;
    }
    case Operation::Sync:
        if (state.current[op.inode].folder) {
            // An fsync of a folder puts its names on disk, so none of its name changes is pending
            // any more.
            state.durable[op.inode].entries = state.current[op.inode].entries;
            state.pendingNames[op.inode].clear();
        }
        state.durable[op.inode].meta = state.current[op.inode].meta;
        state.dirtyMeta[op.inode] = false;
        // fsync does all that fdatasync does, so it goes on to the data, the blocks and the size.
        [[fallthrough]];
    case Operation::DataSync:
        state.durable[op.inode].data = state.current[op.inode].data;
        state.dirtyBlocks[op.inode].clear();
        state.dirtySize[op.inode] = false;
        break;
    case Operation::Rename:
    case Operation::Remove:
    case Operation::Link:
        applyName(state.current, op);
        state.pendingNames[op.inode].push_back(&op);
        break;
    case Operation::Meta:
        state.current[op.inode].meta = op.meta;
        state.dirtyMeta[op.inode] = true;
        break;
    }
}

// Starts with everything on disk, as start() found it, and applies the first `point` operations.
// The caller must hold m_mutex for as long as it uses the result, because pendingNames points into
// m_operations.
DiskModel::State DiskModel::replay(int point) const
{
    State state;
    state.current = m_initial;
    state.durable = m_initial;
    for (int i = 0; i < point && i < int(m_operations.size()); ++i)
        apply(state, m_operations[i]);
    return state;
}

// Replays up to the point, lists what is still open there as choices, and builds an image for each
// pick of one way per choice. Trying every combination would grow too fast, so it takes the two
// extremes, their neighbours and some random picks.
std::vector<DiskModel::Image> DiskModel::statesAt(int point, int limit) const
{
    const std::lock_guard lock(m_mutex);
    const State state = replay(point);

    // Each thing a power cut may keep or lose, with how many ways it may go; way 0 loses all of
    // it, the last way keeps all of it.
    struct Choice {
        enum { Names, Blocks, Size, Meta } what;
        // The file, or for Names the folder whose changes are pending.
        quint64 inode;
        int ways;
        std::vector<std::vector<qint64>> subsets; // Blocks: the blocks each way keeps
    };
    std::vector<Choice> choices;
    for (const auto &[folder, pending] : state.pendingNames) {
        // With n pending changes there are n + 1 ways: keep none of them, the first, the first
        // two, and so on up to all n.
        if (!pending.empty())
            choices.push_back({Choice::Names, folder, int(pending.size()) + 1, {}});
    }
    for (const auto &[inode, blocks] : state.dirtyBlocks) {
        if (blocks.empty())
            continue;
        const std::vector<qint64> all(blocks.cbegin(), blocks.cend());
        Choice choice{Choice::Blocks, inode, 0, {}};
        if (all.size() <= 4) {
            // Each bit of the mask stands for one block. For blocks 0 and 1 the subsets are none,
            // {0}, {1} and both, so the first loses everything and the last keeps everything, as
            // the picks below require.
            for (unsigned mask = 0; mask < (1u << all.size()); ++mask) {
                std::vector<qint64> kept;
                for (std::size_t b = 0; b < all.size(); ++b) {
                    if (mask & (1u << b))
                        kept.push_back(all[b]);
                }
                choice.subsets.push_back(kept);
            }
        } else {
            // From five blocks on, only some subsets are tried: none, each block alone, all but
            // one, the first n, and all. Five blocks give 1 + 10 + 3 + 1 = 15 ways instead of 32.
            // None must stay first and all must stay last.
            choice.subsets.push_back({});
            for (std::size_t b = 0; b < all.size(); ++b) {
                choice.subsets.push_back({all[b]});
                std::vector<qint64> others = all;
                others.erase(others.begin() + qsizetype(b));
                choice.subsets.push_back(others);
            }
            // The first blocks, in order, as a disk that writes from the start would keep them.
            for (std::size_t n = 2; n < all.size(); ++n)
                choice.subsets.push_back(std::vector<qint64>(all.begin(), all.begin() + n));
            choice.subsets.push_back(all);
        }
        choice.ways = int(choice.subsets.size());
        choices.push_back(choice);
    }
    for (const auto &[inode, dirty] : state.dirtySize) {
        // A size that has come back to the one on disk leaves nothing to choose, so it adds no
        // choice.
        if (dirty && state.durable.at(inode).data.size() != state.current.at(inode).data.size())
            choices.push_back({Choice::Size, inode, 2, {}});
    }
    for (const auto &[inode, dirty] : state.dirtyMeta) {
        if (dirty && !(state.durable.at(inode).meta == state.current.at(inode).meta))
            choices.push_back({Choice::Meta, inode, 2, {}});
    }

    // Builds the disk for one pick: ways[c] is the way taken for choices[c]. It starts from a copy
    // of the durable state, applies the pending names that are kept, and then walks from the root,
    // so a file that no kept name leads to is not in the image.
    const auto imageOf = [&](const std::vector<int> &ways) {
        std::map<quint64, Inode> inodes = state.durable;
        std::map<quint64, const std::vector<qint64> *> keptBlocks;
        std::map<quint64, bool> newSize;
        std::map<quint64, bool> newMeta;
        for (std::size_t c = 0; c < choices.size(); ++c) {
            const Choice &choice = choices[c];
            switch (choice.what) {
            case Choice::Names: {
                // The changes are applied from the oldest on, so what is kept is always an
                // unbroken beginning of the folder's changes.
                const auto &pending = state.pendingNames.at(choice.inode);
                for (int i = 0; i < ways[c]; ++i)
                    applyName(inodes, *pending[std::size_t(i)]);
                break;
            }
            case Choice::Blocks:
                keptBlocks[choice.inode] = &choice.subsets[std::size_t(ways[c])];
                break;
            case Choice::Size:
                newSize[choice.inode] = ways[c] == 1;
                break;
            case Choice::Meta:
                newMeta[choice.inode] = ways[c] == 1;
                break;
            }
        }
        Image image;
        std::map<quint64, QString> named;
        std::function<void(quint64, const QString &)> walk = [&](quint64 inode,
                                                                 const QString &path) {
            const Inode &node = inodes[inode];
            // A file met again under another name becomes a link to the path where it was first
            // met. Entries are sorted by name, so the same tree gives the same first path.
            if (!node.folder && named.count(inode)) {
                image.links[path] = named[inode];
                return;
            }
            named[inode] = path;
            if (node.folder) {
                image.folders.insert(path);
                for (const auto &[name, child] : node.entries)
                    walk(child, path.isEmpty() ? QString::fromUtf8(name)
                                               : path + QLatin1Char('/') + QString::fromUtf8(name));
                return;
            }
            const QByteArray &now = state.current.at(inode).data;
            QByteArray data = node.data;
            // The size on disk, or the new one, which a block not kept reads as zeros in.
            const qsizetype size =
                newSize.count(inode) && newSize[inode] ? now.size() : data.size();
            data.resize(size, '\0');
            if (keptBlocks.count(inode)) {
                for (const qint64 b : *keptBlocks[inode]) {
                    const qsizetype from = qsizetype(b * BlockBytes);
                    // A kept block is cut to the size chosen and to the current data, so without
                    // the new size its bytes past the old end are lost. If 5000 bytes are written
                    // to an empty file and only the size and block 1 are kept, it reads as 4096
                    // zeros followed by the last 904 bytes.
                    const qsizetype to =
                        std::min({qsizetype((b + 1) * BlockBytes), size, now.size()});
                    if (from < to)
                        std::copy(now.cbegin() + from, now.cbegin() + to, data.begin() + from);
                }
            }
            const DiskModel::Meta &meta =
                newMeta.count(inode) && newMeta[inode] ? state.current.at(inode).meta : node.meta;
            image.files[path] = File{data, meta.mode, meta.attributes};
        };
        walk(m_rootInode, QString());
        return image;
    };

    std::vector<std::vector<int>> picks;
    std::vector<int> least(choices.size(), 0);
    std::vector<int> most(choices.size());
    for (std::size_t c = 0; c < choices.size(); ++c)
        most[c] = choices[c].ways - 1;
    picks.push_back(least);
    picks.push_back(most);
    // For each choice, every other way is tried once with all the rest lost and once with all the
    // rest kept. With three ways, `one` takes 1 and 2 from the least, and `other` takes 1 and 0
    // from the most.
    for (std::size_t c = 0; c < choices.size(); ++c) {
        for (int way = 1; way < choices[c].ways - 1 + 1; ++way) {
            std::vector<int> one = least;
            one[c] = way;
            picks.push_back(one);
            std::vector<int> other = most;
            other[c] = choices[c].ways - 1 - way;
            picks.push_back(other);
        }
    }
    // The seed depends on the point alone, so a failing state comes up again when the same
    // operations are run again.
    QRandomGenerator random(quint32(point) * 2654435761u + 17);
    for (int extra = 0; extra < limit && !choices.empty(); ++extra) {
        std::vector<int> any(choices.size());
        for (std::size_t c = 0; c < choices.size(); ++c)
            any[c] = int(random.bounded(quint32(choices[c].ways)));
        picks.push_back(any);
    }

    std::vector<Image> images;
    for (const std::vector<int> &pick : picks) {
        // The extremes and single changes come before the random picks, so a small limit drops the
        // random ones first.
        if (int(images.size()) >= limit)
            break;
        Image image = imageOf(pick);
        // Different picks can give the same disk, for instance when they differ only in a file
        // without a name. Such doubles are dropped, so fewer than `limit` images may come back,
        // and just one when nothing is pending.
        if (std::find(images.cbegin(), images.cend(), image) == images.cend())
            images.push_back(std::move(image));
    }
    return images;
}

// Returns false at the first step that fails, leaving the root partly built. The root folder must
// already exist: it is emptied, not created.
bool DiskModel::build(const Image &image, const QString &root)
{
    const QByteArray base = QFile::encodeName(root);
    if (!removeTree(base, false))
        return false;
    // The set is sorted, so "a" comes before "a/b" and each parent exists when its child is made.
    // An image holds no modes for folders, so all of them get 0700.
    for (const QString &folder : image.folders) {
        if (!folder.isEmpty() &&
            ::mkdir((base + '/' + QFile::encodeName(folder)).constData(), 0700) != 0)
            return false;
    }
    for (const auto &[path, file] : image.files) {
        const QByteArray name = base + '/' + QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // A short write counts as a failure; an empty file passes, with 0 bytes written of 0.
        bool ok = ::write(fd, file.data.constData(), size_t(file.data.size())) == file.data.size();
        for (const auto &[attribute, value] : file.attributes) {
            // Attributes in the system namespace, such as access control lists, are not set again.
            if (!attribute.startsWith("system."))
                ok = ::fsetxattr(fd, attribute.constData(), value.constData(), size_t(value.size()),
                                 0) == 0 &&
                     ok;
        }
        // The mode comes after the data and attributes, since setting a user attribute needs write
        // permission, which the file's final mode may not give. fchmod also sets the exact mode,
        // whatever the umask took away at creation.
        ok = ::fchmod(fd, file.mode) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            return false;
    }
    // Links come last because the file each one points to must already be there.
    for (const auto &[path, first] : image.links) {
        if (::link((base + '/' + QFile::encodeName(first)).constData(),
                   (base + '/' + QFile::encodeName(path)).constData()) != 0)
            return false;
    }
    return true;
}
