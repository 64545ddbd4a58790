// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a document's text goes back to bytes: what was learnt when the file was read, so that an
// unedited document is written back byte for byte.
struct TextFormat {
    // A file that is not valid UTF-8 is read as Windows-1252, one byte a character.
    enum class Encoding : char { Utf8, Windows1252 };

    // The line breaks a file may hold, each of which the text holds as one '\n'. Every other
    // character (U+2028 and U+2029 too) is text.
    enum class Break : char { Lf, CrLf, Cr };

    Encoding encoding = Encoding::Utf8;
    bool byteOrderMark = false;
    // The kind of a uniform file, or the most frequent kind of a mixed one: the kind of every
    // line break that editing adds. Those of the file's own bytes go back as they were read.
    Break lineBreak = Break::Lf;
    // Whether saving ends the text with a line break when it lacks one. True for new documents
    // and files that ended with one; false for files that did not, so they keep their shape.
    bool finalBreak = true;

    friend bool operator==(const TextFormat &, const TextFormat &) = default;
};
