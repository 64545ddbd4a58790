#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole document file without ever leaving a damaged one behind: the bytes go to a
// temporary file beside the target, which replaces the target only once everything is on disk.
//
// - A symbolic link stays a link: the file it points to is the one written.
// - An existing file keeps its permission bits (and, where allowed, its owner and group).
// - A file without write permission is not replaced; that is an error, as is any target that
//   is not a regular file.
class TextFileWriter {
public:
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // The file a write to path ends up in: path with every symbolic link followed (also a link
    // whose target does not exist yet). Empty when the links loop.
    static QString resolveTarget(const QString &path);
};
