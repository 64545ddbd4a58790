// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textcodec.h"

#include "documents/textdecoder.h"
#include "documents/textencoder.h"

// Runs TextDecoder and TextEncoder over whole strings, and takes the encoding the decoder settles
// on as the test for valid UTF-8.
bool TextCodec::isValidUtf8(const QByteArray &bytes)
{
    return TextDecoder::decode(bytes).format.encoding == TextFormat::Encoding::Utf8;
}

TextCodec::Decoded TextCodec::decode(const QByteArray &bytes)
{
    TextDecoder::Result decoded = TextDecoder::decode(bytes);
    return Decoded{decoded.text.toString(), decoded.format};
}

QByteArray TextCodec::encode(const QString &text, const TextFormat &format, TextFormat *usedFormat)
{
    const Text content(text);
    // Must come before encode, which relies on each character having a byte in a single-byte
    // format.
    const TextFormat used = TextEncoder::formatFor(content, format);
    if (usedFormat)
        *usedFormat = used;
    QByteArray bytes;
    // Only an estimate: 800 units reserve 904 bytes, and append grows the array beyond that.
    bytes.reserve(text.size() + text.size() / 8 + 4);
    TextEncoder::encode(content, used, [&bytes](QByteArrayView block) {
        bytes.append(block);
        return true;
    });
    return bytes;
}
