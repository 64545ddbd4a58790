#pragma once

#include "documents/fileidentity.h"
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
        // The file as it was read, with the checksum of the bytes decoded; the checksum is not
        // known when the file changed while it was being read.
        FileIdentity identity;
        QString error;
    };

    // The whole file as bytes.
    static Result read(const QString &path, qint64 sizeLimit = defaultSizeLimit());
    // The file decoded straight into a text, a block at a time: no copy of the whole file is
    // held beside the text. A file that turns out not to be UTF-8 is read again from the
    // start as Windows-1252.
    static TextResult readText(const QString &path, qint64 sizeLimit = defaultSizeLimit(),
                               qsizetype blockSize = TextDecoder::DefaultBlockSize);

    // What a document may come to cost, in bytes of memory per byte of file. The text takes two
    // bytes a character (a file byte is at most one character) plus its piece tree, about 2.05
    // in all; reading adds one block, and the view lays out only what is on screen, so neither
    // grows with the file. Every whole-document replacement (Replace, itself held to this
    // limit) keeps the text before it for Undo: room for the document and three such versions.
    static constexpr qint64 OpenBytesPerFileByte = 8;

    // The largest file opened: OpenBytesPerFileByte times its size stays within half the
    // physical memory (and of the address-space limit, when one is set), so the program, the
    // window system and the rest of the desktop keep the other half. At least 1 MiB.
    static qint64 defaultSizeLimit();
    // The longest line opened, in characters. The view lays a long line out a piece at a time
    // around what is visible, so a line costs no more than its characters: the only bound is
    // the document's own.
    static qint64 defaultLineLimit();
};
