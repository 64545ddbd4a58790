// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/fileidentity.h"
#include "documents/textdecoder.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <limits>

class Text;

// Reads a document file. Only regular files are read, so that choosing a FIFO or a device
// cannot hang the program.
//
// A file's text is its bytes, indexed by pages on the worker pool (TextSource) and decoded only
// where it is read. Files up to memoryHoldLimit() are read into memory once, so that nothing
// another program does to the file afterwards can take the text away; larger ones are read on
// demand through a descriptor kept open, each page checked against its checksum as it is read.
// Renaming or deleting the file changes nothing then; a page that was changed in place or cut
// off reads as placeholder characters and makes the text's source report damage, and a save
// that would need it fails.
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
        // Whether the text reads from the file on demand (else its bytes are held in memory).
        bool readsFile = false;
        // The reading was given up on purpose (progress said to stop).
        bool stopped = false;
        QString error;
    };

    struct Options {
        qint64 sizeLimit = NoLimit;
        // The most a page holds.
        qsizetype blockSize = TextDecoder::DefaultBlockSize;
        // What one worker indexes at once.
        qsizetype partBytes = TextSource::DefaultPartBytes;
        // Whether the bytes are held in memory: up to holdLimit (-1: memoryHoldLimit()).
        enum class Hold { ByLimit, InMemory, FromFile };
        Hold hold = Hold::ByLimit;
        qint64 holdLimit = -1;
        int threads = 0;
        // As TextSource::Options::progress.
        std::function<bool(qint64 done, qint64 total)> progress;
        // As TextSource::Options::firstPages and morePages: a beginning of the file as a text to
        // show, and how many of the file's bytes it holds.
        using Beginning = std::function<void(const TextDecoder::Result &, qint64 bytes)>;
        Beginning firstPages;
        Beginning morePages;
        std::chrono::milliseconds morePagesInterval{150};
    };

    static constexpr qint64 NoLimit = std::numeric_limits<qint64>::max();

    // The whole file as bytes.
    static Result read(const QString &path, qint64 sizeLimit = defaultSizeLimit());
    // The file as a text, its bytes read once, on several threads.
    static TextResult readText(const QString &path, qint64 sizeLimit = NoLimit,
                               qsizetype blockSize = TextDecoder::DefaultBlockSize);
    static TextResult readText(const QString &path, const Options &options);

    // Whether a file that text reads from on demand may have been changed in place or cut short
    // by another program since: a page found damaged, or a file whose size or time changed.
    static bool mayHaveLost(const Text &text);
    // How many characters of text stand on pages of its files that no longer read back as they
    // were read and are not shown as they were read either (each page read and checked; the
    // text's own edits cost nothing): what a save writes as U+FFFD.
    static qint64 lostCharacters(const Text &text);
    // Whether text reads any of its bytes from the file of that identity (device and inode),
    // so that overwriting the file in place would take them away.
    static bool readsFrom(const Text &text, const FileIdentity &file);
    // Makes text read from the open file at backupPath instead of the file of that identity,
    // once the backup is checked to hold the very bytes read (size and every page's checksum).
    // False, with text reading as before, when it does not.
    static bool readFromBackup(const Text &text, const FileIdentity &file,
                               const QString &backupPath, QString *error = nullptr);

    // What a document may add in memory, in bytes per byte of file: a text built in memory
    // (by Replace or by recovering a journal) takes two bytes a character plus its piece tree,
    // and Undo may keep three such versions besides the document.
    static constexpr qint64 OpenBytesPerFileByte = 8;

    // The largest text a document builds in memory (a Replace's result, a recovered journal):
    // OpenBytesPerFileByte times its size stays within half the physical memory (and of the
    // address-space limit, when one is set). At least 1 MiB. Files themselves open at any
    // size: their text is their bytes.
    static qint64 defaultSizeLimit();
    // The largest file whose bytes are held in memory: an eighth of the physical memory, or a
    // quarter of what is available now or of the address-space limit, whichever is least.
    static qint64 memoryHoldLimit();
};
