#include "documents/textcodec.h"

#include <QStringDecoder>

#include <array>

namespace {

using Break = TextFormat::Break;

constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;
constexpr int kBreakKinds = 7;

const QByteArray kBom("\xEF\xBB\xBF");

QStringView breakText(Break kind)
{
    static const std::array<QString, kBreakKinds> texts = {
        QStringLiteral("\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r"),
        QString(QChar(kLineSeparator)),
        QString(QChar(kParagraphSeparator)),
        QString(QChar(kFrameStart)),
        QString(QChar(kFrameEnd)),
    };
    return texts[static_cast<size_t>(kind)];
}

bool isLatin1(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

bool TextCodec::isValidUtf8(const QByteArray &bytes)
{
    // Strict: no overlong forms, no surrogates, nothing above U+10FFFF. Only then does decoding
    // and encoding again give the very same bytes.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

TextCodec::Decoded TextCodec::decode(const QByteArray &bytes)
{
    Decoded result;
    TextFormat &format = result.format;

    QString raw;
    if (isValidUtf8(bytes)) {
        format.byteOrderMark = bytes.startsWith(kBom);
        // Keep any further U+FEFF as a character: only the first one is the mark.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        raw = decoder(QByteArrayView(bytes).sliced(format.byteOrderMark ? kBom.size() : 0));
    } else {
        format.encoding = TextFormat::Encoding::Latin1;
        raw = QString::fromLatin1(bytes);
    }

    QString &text = result.text;
    QByteArray kinds;
    std::array<qsizetype, kBreakKinds> counts{};
    const qsizetype n = raw.size();
    const char16_t *chars = reinterpret_cast<const char16_t *>(raw.constData());
    // Text between breaks is copied a run at a time; a file of plain LF lines needs no copy.
    qsizetype runStart = 0;
    bool copying = false;
    const auto flushRun = [&](qsizetype end) {
        text.append(QStringView(chars + runStart, end - runStart));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i];
        if (c > u'\r' && c < kLineSeparator)
            continue;
        Break kind;
        qsizetype width = 1;
        switch (c) {
        case u'\n':
            kind = Break::Lf;
            break;
        case u'\r':
            if (i + 1 < n && chars[i + 1] == u'\n') {
                kind = Break::CrLf;
                width = 2;
            } else {
                kind = Break::Cr;
            }
            break;
        case kLineSeparator:
            kind = Break::LineSeparator;
            break;
        case kParagraphSeparator:
            kind = Break::ParagraphSeparator;
            break;
        case kFrameStart:
            kind = Break::FrameStart;
            break;
        case kFrameEnd:
            kind = Break::FrameEnd;
            break;
        default:
            continue;
        }
        kinds.append(static_cast<char>(kind));
        ++counts[static_cast<size_t>(kind)];
        if (kind == Break::Lf && !copying)
            continue; // still identical to the decoded text
        if (!copying) {
            copying = true;
            text.reserve(n);
        }
        flushRun(i);
        text.append(u'\n');
        i += width - 1;
        runStart = i + 1;
    }
    if (!copying)
        text = std::move(raw);
    else
        flushRun(n);

    int majority = 0;
    int kindsUsed = 0;
    for (int k = 0; k < kBreakKinds; ++k) {
        if (counts[k] > 0)
            ++kindsUsed;
        if (counts[k] > counts[majority])
            majority = k;
    }
    format.lineBreak = static_cast<Break>(majority);
    if (kindsUsed > 1)
        format.breaks = kinds;
    format.finalBreak = text.endsWith(u'\n');
    return result;
}

QByteArray TextCodec::encode(const QString &text, const TextFormat &format, TextFormat *usedFormat)
{
    const qsizetype breakCount = text.count(u'\n');
    const bool perBreak = !format.breaks.isEmpty() && format.breaks.size() == breakCount;

    QString out;
    if (!perBreak && format.lineBreak == Break::Lf) {
        out = text; // already in the file's shape
    } else {
        out.reserve(text.size() + breakCount + 2);
        const QStringView view(text);
        qsizetype breakIndex = 0;
        qsizetype runStart = 0;
        for (qsizetype i = view.indexOf(u'\n'); i >= 0; i = view.indexOf(u'\n', runStart)) {
            out.append(view.sliced(runStart, i - runStart));
            const Break kind =
                perBreak ? static_cast<Break>(format.breaks.at(breakIndex++)) : format.lineBreak;
            out.append(breakText(kind));
            runStart = i + 1;
        }
        out.append(view.sliced(runStart));
    }
    if (format.finalBreak && !text.endsWith(u'\n'))
        out.append(breakText(format.lineBreak));

    TextFormat used = format;
    if (!perBreak)
        used.breaks.clear(); // the file is written uniform now
    if (used.encoding == TextFormat::Encoding::Latin1 && !isLatin1(out)) {
        used.encoding = TextFormat::Encoding::Utf8;
        used.byteOrderMark = false;
    }
    if (usedFormat)
        *usedFormat = used;

    if (used.encoding == TextFormat::Encoding::Latin1)
        return out.toLatin1();
    QByteArray bytes = used.byteOrderMark ? kBom : QByteArray();
    bytes += out.toUtf8();
    return bytes;
}
