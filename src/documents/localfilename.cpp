// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/localfilename.h"

#include <QSysInfo>
#include <QUrl>

namespace {

// Converts file names between the system's bytes and QString without losing bytes that are not
// UTF-8. Decoding keeps well-formed sequences as characters and turns any other byte into this
// base plus the byte; that lands in the escape range, since bytes below 0x80 are well formed
// alone. Encoding, display and the raw byte test must agree on what an escape is: a unit in that
// range that does not follow a high surrogate. A file URL is reduced to its bytes and decoded the
// same way.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isEscape(QChar c)
{
    return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0. Overlong forms,
// surrogates and code points beyond U+10FFFF are not well formed.
qsizetype sequenceLength(QByteArrayView bytes, char32_t *codePoint)
{
    // The first byte is read unchecked, so bytes must not be empty. On a result of 0, *codePoint
    // is left untouched.
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    qsizetype length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // C0 and C1 could start only overlong forms, so they fall through to 0 like a stray
    // continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if (!isContinuation(at(i)))
            return 0;
        value = (value << 6) | (at(i) & 0x3F);
    }
    // E0 81 81 would give 0x41, below the least value 0x800 for three bytes. Surrogates must be
    // refused for the round trip too: ED B2 80 would give U+DC80, the same unit as the lone byte
    // 80.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

QString LocalFileName::decode(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    while (!bytes.isEmpty()) {
        char32_t codePoint = 0;
        const qsizetype length = sequenceLength(bytes, &codePoint);
        if (length == 0) {
            name.append(QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[0]))));
            // Just one byte is consumed, so the next may start a valid sequence: E9 74 becomes
            // U+DCE9 and then t.
            bytes = bytes.sliced(1);
            continue;
        }
        if (codePoint >= 0x10000) {
            name.append(QChar(QChar::highSurrogate(codePoint)));
            name.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            name.append(QChar(char16_t(codePoint)));
        }
        bytes = bytes.sliced(length);
    }
    return name;
}

QByteArray LocalFileName::encode(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A low surrogate right after a high one is half of a pair, not an escaped byte.
        const bool paired = i > 0 && name[i - 1].isHighSurrogate();
        if (!isEscape(c) || paired)
            continue;
        // The text before the escape is converted as one run, which keeps surrogate pairs whole;
        // toUtf8() could not give back the byte of a lone surrogate.
        bytes.append(name.sliced(runStart, i - runStart).toUtf8());
        // U+DCE9 minus 0xDC00 is the byte E9 again.
        bytes.append(char(c.unicode() - kEscapeBase));
        runStart = i + 1;
    }
    bytes.append(name.sliced(runStart).toUtf8());
    return bytes;
}

QString LocalFileName::displayed(QStringView name)
{
    QString shown = name.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // The byte's value is lost here, so the result must not go to encode() to reach the file.
        if (isEscape(shown[i]) && !(i > 0 && shown[i - 1].isHighSurrogate()))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

bool LocalFileName::holdsRawBytes(QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isEscape(name[i]) && !(i > 0 && name[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

QString LocalFileName::ofLocalUrl(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return QString();
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost") &&
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return QString();
    // QUrl::toLocalFile() would decode an escaped byte that is not UTF-8 as U+FFFD.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty() || !path.startsWith('/'))
        return QString();
    // An escaped %E9 is the single byte E9 by now, which decode() keeps as U+DCE9.
    return decode(path);
}
