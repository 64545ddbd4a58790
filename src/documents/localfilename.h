// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QUrl;

// File names as the system holds them: bytes, which are UTF-8 almost always but need not be.
// Qt turns a byte that is not UTF-8 into U+FFFD, and that name no longer names the file; here
// each such byte becomes the unpaired surrogate U+DC80..U+DCFF instead, which no UTF-8 text can
// hold, so every name comes back byte for byte. Valid UTF-8 names decode as Qt decodes them.
class LocalFileName {
public:
    static QString decode(QByteArrayView bytes);
    static QByteArray encode(QStringView name);
    // The name for people to read: every byte that was not UTF-8 shown as U+FFFD.
    static QString displayed(QStringView name);
    // True when the name holds a byte that is not UTF-8 (Qt's own file classes cannot reach it).
    static bool holdsRawBytes(QStringView name);
    // The name a file: URL of this machine stands for, its escaped bytes taken as they are;
    // empty for any other URL.
    static QString ofLocalUrl(const QUrl &url);
};
