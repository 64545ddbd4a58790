// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textdecoder.h"

#include <QByteArray>

#include <algorithm>

// Turns bytes into a Text backed by an indexed TextSource, and the counts from indexing into a
// TextFormat. decode copies the bytes, has them indexed and passes source and summary to
// fromSource, which calls formatOf; a caller with a source already indexed starts at fromSource.
qsizetype TextDecoder::pageBytesFor(qsizetype blockSize)
{
    return std::clamp<qsizetype>(blockSize, 1, TextSource::DefaultPageBytes);
}

TextFormat TextDecoder::formatOf(const TextSource::Summary &summary)
{
    using Break = TextFormat::Break;
    TextFormat format;
    format.encoding = summary.encoding == TextSource::Encoding::Utf8
                          ? TextFormat::Encoding::Utf8
                          : TextFormat::Encoding::Windows1252;
    format.byteOrderMark = summary.byteOrderMark;
    // The most frequent kind, ties going to the first of LF, CRLF, CR.
    format.lineBreak = Break::Lf;
    // With lf 2, crlf 5 and cr 5 the result is CrLf, as cr must be strictly greater to win. A text
    // without breaks keeps Lf.
    qsizetype most = summary.lf;
    if (summary.crlf > most) {
        format.lineBreak = Break::CrLf;
        most = summary.crlf;
    }
    if (summary.cr > most)
        format.lineBreak = Break::Cr;
    format.finalBreak = summary.units > 0 && summary.endsWithBreak;
    return format;
}

TextDecoder::Result TextDecoder::fromSource(const std::shared_ptr<const TextSource> &source,
                                            const TextSource::Summary &summary)
{
    Result result;
    result.text = Text::fromSource(source);
    result.format = formatOf(summary);
    result.longestLine = summary.longestLine;
    return result;
}

TextDecoder::Result TextDecoder::decode(QByteArrayView bytes, qsizetype pageBytes)
{
    TextSource::Options options;
    options.pageBytes = pageBytesFor(pageBytes);
    // Keeps a part at least as large as a page.
    options.partBytes = std::max(options.pageBytes, TextSource::DefaultPartBytes);
    TextSource::Summary summary;
    QString error;
    const auto source = TextSource::index(
        TextSource::inMemory(QByteArray(bytes.data(), bytes.size())), options, &summary, &error);
    // When indexing fails the caller gets a default Result, and the error text is dropped.
    return source ? fromSource(source, summary) : Result();
}
