#pragma once

#include <QByteArray>
#include <QString>

// Reads a whole document file. Only regular files are read, and none larger than a limit, so
// that choosing a FIFO, a device or a huge file cannot hang or exhaust the program.
class TextFileReader {
public:
    struct Result {
        bool ok = false;
        QByteArray bytes;
        QString error; // why it failed, for diagnosis; the user sees the program's own message
    };

    static Result read(const QString &path, qint64 sizeLimit = defaultSizeLimit());

    // The largest file opened: a sixteenth of the physical memory (and of the address-space
    // limit, when one is set), since an open document of ordinary lines takes about eight times
    // its size at its peak (bytes, text, and the text area's blocks and layout). At least 1 MiB,
    // at most 1 GiB, which keeps every position within the text area's int range.
    static qint64 defaultSizeLimit();
    // The longest line opened, in characters. The text area lays a whole line out at once, at
    // about forty bytes a character, so one huge line can take more memory than the machine has
    // where the same text in ordinary lines would fit: a line may use a quarter of the memory.
    static qint64 defaultLineLimit();
};
