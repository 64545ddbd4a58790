// SPDX-License-Identifier: GPL-3.0-or-later
#include "benchinputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTextStream>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace {

enum class Shape { Lines, SingleLine, Latin1, CrLf, HexLine, Breaks };

struct Recipe {
    const char *key;
    const char *label;
    qint64 size;
    Shape shape;
};

// Ordinary prose-like words, some with letters outside ASCII so the text is real UTF-8.
constexpr std::array Words = {
    "the",  "quick",   "brown", "fox",      "jumps",   "over",      "lazy",   "dog",
    "and",  "a",       "naïve", "façade",   "of",      "window",    "editor", "line",
    "text", "the",     "file",  "is",       "saved",   "before",    "it",     "closes",
    "to",   "résumé",  "open",  "search",   "replace", "the",       "menu",   "with",
    "font", "printer", "in",    "document", "every",   "caf\u00e9", "the",    "words",
};

// Latin-1 bytes for the few non-ASCII words, so that the file is not valid UTF-8.
std::string toLatin1(const std::string &utf8)
{
    return QString::fromStdString(utf8).toLatin1().toStdString();
}

// Writes size bytes of the shape through `put`, a block at a time, so that even the largest
// input is never held whole. False as soon as put fails.
bool generate(qint64 size, Shape shape, const std::function<bool(const std::string &)> &put)
{
    constexpr size_t kBlock = size_t(8) << 20;
    std::string out;
    out.reserve(kBlock + 256);
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    qint64 written = 0;
    const auto flush = [&](bool always) {
        if (out.size() < kBlock && !always)
            return true;
        written += qint64(out.size());
        const bool ok = put(out);
        out.clear();
        return ok;
    };
    // The hostile ones: one line with no place to break it, and nothing but line breaks.
    if (shape == Shape::HexLine || shape == Shape::Breaks) {
        while (written + qint64(out.size()) < size) {
            out += shape == Shape::Breaks ? '\n' : "0123456789abcdef"[next() % 16];
            if (!flush(false))
                return false;
        }
        return flush(true);
    }
    const std::string lineEnd = shape == Shape::CrLf         ? "\r\n"
                                : shape == Shape::SingleLine ? " "
                                                             : "\n";
    const std::string lastLine = "and at the very end a zephyrine appears once";
    const qint64 bodySize = size - qint64(lastLine.size()) - 2;
    // Whole lines only, so that no multi-byte character is cut in two.
    std::string line;
    for (;;) {
        line.clear();
        const size_t width = 40 + next() % 60;
        while (line.size() < width) {
            if (!line.empty())
                line += ' ';
            line += Words[next() % Words.size()];
        }
        if (shape == Shape::Latin1)
            line = toLatin1(line);
        if (written + qint64(out.size() + line.size() + lineEnd.size()) > bodySize)
            break;
        out += line;
        out += lineEnd;
        if (!flush(false))
            return false;
    }
    out += lastLine;
    out += shape == Shape::SingleLine ? "" : lineEnd;
    return flush(true);
}

long availableMemoryKb()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    while (!meminfo.atEnd()) {
        const QByteArray line = meminfo.readLine();
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// A gigabyte only where the machine can hold it many times over and the disk has room;
// TARVIK_BENCH_1G=0 leaves it out, =1 makes it anyway.
bool wantGigabyte(const QString &dir)
{
    const QString wanted = qEnvironmentVariable("TARVIK_BENCH_1G");
    if (!wanted.isEmpty())
        return wanted == QLatin1String("1");
    constexpr long kNeededKb = 16L << 20;
    return availableMemoryKb() >= kNeededKb &&
           QStorageInfo(dir).bytesAvailable() > (qint64(4) << 30);
}

// The 10 GB document needs room for itself and for the two copies its saves write; where the
// disk has less, it is left out with a note. TARVIK_BENCH_10G=0 leaves it out, =1 makes it anyway.
constexpr qint64 kHugeSize = qint64(10) << 30;

bool wantHuge(const QString &dir)
{
    const QString wanted = qEnvironmentVariable("TARVIK_BENCH_10G");
    if (!wanted.isEmpty())
        return wanted == QLatin1String("1");
    const qint64 free = QStorageInfo(dir).bytesAvailable();
    if (free > 3 * kHugeSize + (qint64(4) << 30))
        return true;
    std::fprintf(stderr,
                 "bench: no room for the 10 GB document (%lld GB free, %lld GB needed): its "
                 "figures are left out\n",
                 static_cast<long long>(free >> 30),
                 static_cast<long long>((3 * kHugeSize + (qint64(4) << 30)) >> 30));
    return false;
}

QList<Recipe> recipes(bool smoke, const QString &dir)
{
    const qint64 mb = smoke ? 4 << 10 : 1 << 20;
    QList<Recipe> list{
        {"lines-1M", "1 MB lines", 1 * mb, Shape::Lines},
        {"lines-10M", "10 MB lines", 10 * mb, Shape::Lines},
        {"lines-100M", "100 MB lines", 100 * mb, Shape::Lines},
        {"single-10M", "10 MB one line", 10 * mb, Shape::SingleLine},
        {"latin1-10M", "10 MB not UTF-8", 10 * mb, Shape::Latin1},
        {"crlf-10M", "10 MB CRLF lines", 10 * mb, Shape::CrLf},
        {"hex-2M", "2 MiB line of hex digits", 2 * mb, Shape::HexLine},
        {"breaks-60M", "60 MB of line breaks", 60 * mb, Shape::Breaks},
    };
    if (!smoke && wantGigabyte(dir))
        list.append({"lines-1G", "1 GB lines", 1024 * mb, Shape::Lines});
    if (!smoke && wantHuge(dir))
        list.append({"lines-10G", "10 GB lines", kHugeSize, Shape::Lines});
    return list;
}

QString manifestPath(const QString &dir)
{
    return QDir(dir).filePath(QStringLiteral("inputs.tsv"));
}

} // namespace

bool BenchInputs::make(const QString &dir, bool smoke, QString *error)
{
    QDir().mkpath(dir);
    QFile manifest(manifestPath(dir));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = manifest.errorString();
        return false;
    }
    QTextStream list(&manifest);
    for (const Recipe &recipe : recipes(smoke, dir)) {
        const QString name = QString::fromLatin1(recipe.key) + QStringLiteral(".txt");
        QFile file(QDir(dir).filePath(name));
        const bool ok =
            file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            generate(recipe.size, recipe.shape, [&file](const std::string &block) {
                return file.write(block.data(), qint64(block.size())) == qint64(block.size());
            });
        if (!ok) {
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return false;
        }
        list << recipe.key << '\t' << recipe.label << '\t' << name << '\n';
    }
    return true;
}

QList<BenchInput> BenchInputs::load()
{
    QList<BenchInput> inputs;
    const QString dir = qEnvironmentVariable("TARVIK_BENCH_INPUTS");
    if (dir.isEmpty())
        return inputs;
    QFile manifest(manifestPath(dir));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return inputs;
    while (!manifest.atEnd()) {
        const QStringList fields = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        if (fields.size() != 3)
            continue;
        BenchInput input{fields[0], fields[1], QDir(dir).filePath(fields[2]), 0};
        input.size = QFileInfo(input.path).size();
        inputs.append(input);
    }
    return inputs;
}

BenchInput BenchInputs::find(const QString &key)
{
    for (const BenchInput &input : load()) {
        if (input.key == key)
            return input;
    }
    return {};
}
