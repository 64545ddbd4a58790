#pragma once

#include "documents/fileidentity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Writes a whole document file without ever leaving a damaged one behind: the bytes go to a
// temporary file beside the target, which replaces the target only once every byte has been
// written and synced to disk. Any failed write (a full disk, a file size limit, a lost
// connection) leaves the old file as it was, and no temporary file behind.
//
// - A symbolic link stays a link: the file it points to is the one written.
// - An existing file keeps its permission bits (and, where allowed, its owner and group).
// - A file without write permission is not replaced; that is an error, as is any target that
//   is not a regular file.
// - The temporary name is short, so any name the folder can hold can be saved over.
class TextFileWriter {
public:
    // Hands each run of bytes to the file in order; returns false once a write has failed.
    using Sink = std::function<bool(QByteArrayView)>;
    // Produces the file's bytes into the sink; returns false when it gave up (the sink failed).
    using Producer = std::function<bool(const Sink &)>;

    // `written`, when given, receives the identity of the file as written, checksum included.
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                      FileIdentity *written = nullptr);
    static bool write(const QString &path, const Producer &produce, QString *error = nullptr,
                      FileIdentity *written = nullptr);

    // The file a write to path ends up in: path with every symbolic link followed (also a link
    // whose target does not exist yet). Empty when the links loop.
    static QString resolveTarget(const QString &path);

    // A write beyond the file size limit must fail with an error, not end the program; called
    // once at start-up.
    static void ignoreFileSizeSignal();
};
