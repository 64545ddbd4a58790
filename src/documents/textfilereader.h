#pragma once

#include "documents/textdecoder.h"

#include <QByteArray>
#include <QString>

// Reads a document file. Only regular files are read, and none larger than a limit, so that
// choosing a FIFO, a device or a huge file cannot hang or exhaust the program.
class TextFileReader {
public:
    struct Result {
        bool ok = false;
        QByteArray bytes;
        QString error; // why it failed, for diagnosis; the user sees the program's own message
    };
    struct TextResult {
        bool ok = false;
        TextDecoder::Result decoded;
        QString error;
    };

    // The whole file as bytes.
    static Result read(const QString &path, qint64 sizeLimit = defaultSizeLimit());
    // The file decoded straight into a text, a block at a time: no copy of the whole file is
    // held beside the text. A file that turns out not to be UTF-8 is read again from the
    // start as Windows-1252.
    static TextResult readText(const QString &path, qint64 sizeLimit = defaultSizeLimit(),
                               qsizetype blockSize = TextDecoder::DefaultBlockSize);

    // What an open document costs at its peak, in bytes of memory per byte of file: the text
    // (two bytes a character) and the text area's blocks and layout over it.
    static constexpr qint64 OpenBytesPerFileByte = 8;

    // The largest file opened: whatever an open of it may take at its peak
    // (OpenBytesPerFileByte times its size) stays within half the physical memory (and of the
    // address-space limit, when one is set). At least 1 MiB, at most 1 GiB, which keeps every
    // position within the text area's int range.
    static qint64 defaultSizeLimit();
    // The longest line opened, in characters. The text area lays a whole line out at once, at
    // about forty bytes a character, so one huge line can take more memory than the machine has
    // where the same text in ordinary lines would fit: a line may use a quarter of the memory.
    static qint64 defaultLineLimit();
};
