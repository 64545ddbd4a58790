#pragma once

#include <QByteArray>

// How a document's text goes back to bytes: what was learnt when the file was read, so that an
// unedited document is written back byte for byte.
struct TextFormat {
    // A file that is not valid UTF-8 is read as Windows-1252, one byte a character.
    enum class Encoding : char { Utf8, Windows1252 };

    // Every sequence that the text area shows as a line end. Besides the usual three, a UTF-8
    // file may hold characters that the text area also takes as paragraph ends; each is kept
    // as a line break of its own kind so that it goes back to the file unchanged.
    enum class Break : char {
        Lf,
        CrLf,
        Cr,
        LineSeparator,      // U+2028
        ParagraphSeparator, // U+2029
        FrameStart,         // U+FDD0
        FrameEnd,           // U+FDD1
    };

    Encoding encoding = Encoding::Utf8;
    bool byteOrderMark = false;
    // The kind of a uniform file, or the most frequent kind of a mixed one; used for every break
    // once the number of breaks has changed.
    Break lineBreak = Break::Lf;
    // For a mixed file only: the kind of each break in order (one byte each, see Break).
    QByteArray breaks;
    // Whether saving ends the text with a line break when it lacks one. True for new documents
    // and files that ended with one; false for files that did not, so they keep their shape.
    bool finalBreak = true;

    friend bool operator==(const TextFormat &, const TextFormat &) = default;
};
