// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/systemcalls.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <set>
#include <vector>

// What a power cut may leave of the folders under a root, in the manner of the studies that
// record an application's file operations and rebuild every state a crash can leave (ALICE,
// CrashMonkey). The model takes the folders as they are (all of it on disk), then the program's
// file calls as they are made (through the seam every call passes), and for any point in them
// gives the states the disk may be found in after a power cut there:
//
// - bytes written since the file's last fsync or fdatasync may be lost, or kept in part, in
//   whole blocks of 4 KiB in any combination; its size may be the old or the new one (a size
//   grown without its blocks reads as zeros);
// - its mode and attributes are kept only by fsync (fdatasync keeps data alone);
// - names made, renamed or removed in a folder since its last fsync are kept in the order they
//   were changed, any number of the first of them (a journalling file system writes them in
//   order), independently from folder to folder.
//
// Renames between folders are not modelled (the program renames within a folder only).
class DiskModel {
public:
    // A disk as a crash left it: files by their path under the root, with what they carry.
    struct File {
        QByteArray data;
        unsigned mode = 0;
        std::map<QByteArray, QByteArray> attributes;
        friend bool operator==(const File &, const File &) = default;
    };
    struct Image {
        std::set<QString> folders; // "" is the root itself
        std::map<QString, File> files;
        // Further names of a file already in `files`: hard links.
        std::map<QString, QString> links;
        friend bool operator==(const Image &, const Image &) = default;
    };

    static constexpr qsizetype BlockBytes = 4096;

    // Takes the folders under root as they are now.
    bool start(const QString &root);
    // For the hook: the calls as they are made.
    void before(const SystemCalls::Call &call);
    void after(const SystemCalls::Call &call, long result);

    // How many operations that change the disk have been made so far: a point in the sequence.
    int operations() const;
    // What the operations did, one line each, for a failure's message.
    QString describe(int operation) const;
    // Whether the operations up to `point` renamed a file whose name ends so over another.
    bool renamedOver(const QString &suffix, int from, int to) const;

    // The states a power cut right after `point` operations may leave, the first of them the
    // one where nothing unsynced is kept, the second the one where all of it is; `limit` caps how
    // many are given (the others are chosen evenly, by a fixed seed).
    std::vector<Image> statesAt(int point, int limit) const;

    // Wipes the root and builds the image there.
    static bool build(const Image &image, const QString &root);

private:
    struct Meta {
        unsigned mode = 0;
        std::map<QByteArray, QByteArray> attributes;
        friend bool operator==(const Meta &, const Meta &) = default;
    };
    struct Inode {
        bool folder = false;
        QByteArray data;
        Meta meta;
        std::map<QByteArray, quint64> entries; // a folder's
    };
    struct Operation {
        enum Kind { Create, Write, Truncate, Sync, DataSync, Rename, Remove, Link, Meta } kind;
        quint64 inode = 0;  // the file, or the folder a name is in
        quint64 target = 0; // the file a name is made for
        QByteArray name;
        QByteArray name2;
        qint64 offset = 0;
        QByteArray data;
        DiskModel::Meta meta;
        bool folder = false; // Create: a folder
        QString text;
    };
    // The disk as the operations so far leave it, in memory, with what is on disk for certain.
    struct State {
        std::map<quint64, Inode> current;
        std::map<quint64, Inode> durable; // only what a sync made so
        std::map<quint64, std::set<qint64>> dirtyBlocks;
        std::map<quint64, bool> dirtySize;
        std::map<quint64, bool> dirtyMeta;
        std::map<quint64, std::vector<const Operation *>> pendingNames; // per folder
    };

    void record(Operation operation);
    quint64 inodeOf(int fd) const;
    quint64 inodeOf(int folder, const char *name) const;
    State replay(int point) const;
    static void apply(State &state, const Operation &operation);
    static void applyName(std::map<quint64, Inode> &inodes, const Operation &operation);

    mutable std::mutex m_mutex;
    QString m_root;
    quint64 m_rootInode = 0;
    std::map<quint64, Inode> m_initial;
    std::vector<Operation> m_operations;
    std::map<quint64, quint64> m_known; // inodes seen, created or taken at the start
    // Where each thread's write at the file's own offset begins.
    std::map<std::size_t, qint64> m_writeAt;
};
