// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text.h"
#include "engine/textsource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Where a model's texts start from: nothing, or a file's bytes held in memory or read from the
// file, in pages small enough that breaks and surrogate pairs fall across their edges.
enum class Origin { Strings, BytesInMemory, BytesInFile };
// Lets the enum serve as a test data column, which modelledEditing_data() fills and
// modelledEditing() fetches.
Q_DECLARE_METATYPE(Origin)

namespace {

// A text whose parts are sure to lie in separate spans: each part is stored before the one
// ahead of it, so no two neighbours sit side by side in storage and get merged.
Text fragmented(const QStringList &parts)
{
    // Filled by index from the back, so the texts are created in reverse while their order in the
    // result stays that of the parts. No parts give an empty text.
    std::vector<Text> texts(size_t(parts.size()));
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
        texts[size_t(i)] = Text(parts[i]);
    return Text::concatenated(texts);
}

// Counts the stretches of storage the text is read from; the callback returns true to be given the
// next one.
qsizetype spanCount(const Text &text)
{
    qsizetype count = 0;
    text.forEachSpan([&count](QStringView) {
        ++count;
        return true;
    });
    return count;
}

// Joins the spans of a range. The range may reach outside the text: clampedRanges() expects the
// same clamping here as from mid().
QString viaSpans(const Text &text, qsizetype position, qsizetype length)
{
    QString all;
    text.forEachSpan(position, length, [&all](QStringView span) {
        all += span;
        return true;
    });
    return all;
}

// Reads from a position to the end through a SpanReader, whose empty span means that nothing is
// left.
QString viaReader(const Text &text, qsizetype from)
{
    QString all;
    Text::SpanReader reader(text, from);
    for (QStringView span = reader.next(); !span.isEmpty(); span = reader.next())
        all += span;
    return all;
}

// The line queries answered the slow way, from the plain string.
struct Lines {
    // Records where each line starts: 0, and the position after each break. "ab\n" gives starts 0
    // and 3 with size 3, hence two lines, the second one empty.
    explicit Lines(const QString &s)
    {
        starts.push_back(0);
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s[i] == u'\n')
                starts.push_back(i + 1);
        }
        size = s.size();
    }
    qsizetype count() const { return qsizetype(starts.size()); }
    // A line before the first starts at 0, and one past the last at the end of the text, the
    // clamping that Text has to show as well.
    qsizetype start(qsizetype line) const
    {
        if (line <= 0)
            return 0;
        return line < count() ? starts[size_t(line)] : size;
    }
    qsizetype length(qsizetype line) const
    {
        line = std::max<qsizetype>(line, 0);
        if (line >= count())
            return 0;
        const qsizetype end = line + 1 < count() ? starts[size_t(line + 1)] - 1 : size;
        return end - start(line);
    }
    qsizetype at(qsizetype position) const
    {
        position = std::clamp<qsizetype>(position, 0, size);
        return qsizetype(std::upper_bound(starts.begin(), starts.end(), position) -
                         starts.begin()) -
               1;
    }
    std::vector<qsizetype> starts;
    qsizetype size = 0;
};

// The source of all random choices in a run. They are drawn from one generator in sequence, so a
// seed fixes the whole run, and one more or one fewer draw changes everything after it.
class Model {
public:
    explicit Model(quint32 seed) : m_random(seed) {}

    // The distribution requires low <= high, so callers keep their upper bound from falling below
    // the lower one when a text is empty.
    qsizetype pick(qsizetype low, qsizetype high) // inclusive
    {
        return std::uniform_int_distribution<qsizetype>(low, high)(m_random);
    }
    bool chance(int percent) { return pick(0, 99) < percent; }

    // Returns at least the asked length, and up to 5 units more when the last addition is "needle"
    // or a surrogate pair. Callers therefore go by the size of the result. A length of 0 gives an
    // empty string.
    QString randomText(qsizetype length)
    {
        QString s;
        while (s.size() < length) {
            // Of 20 equally likely kinds one is a break, one a surrogate pair and one the word
            // "needle"; the other 17 are letters from a to f. So few letters make repeated and
            // partial matches common in searches.
            const qsizetype kind = pick(0, 19);
            if (kind == 0)
                s += u'\n';
            else if (kind == 1)
                s += QString::fromUcs4(U"\U0001F600");
            else if (kind == 2)
                s += QStringLiteral("needle");
            else
                s += QChar(char16_t(u'a' + pick(0, 5)));
        }
        return s;
    }

private:
    std::mt19937 m_random;
};

// Every query of a value against the plain string it must equal.
void compareAll(const Text &text, const QString &expected, Model &model)
{
    // A failed QCOMPARE returns from this function alone, so runModel() asks
    // QTest::currentTestFailed() after calling it.
    QCOMPARE(text.size(), expected.size());
    QCOMPARE(text.toString(), expected);
    QVERIFY(text.contentEquals(expected));
    const Lines lines(expected);
    QCOMPARE(text.lineCount(), lines.count());
    for (int i = 0; i < 12; ++i) {
        // The bounds reach one below the first line and beyond the last, so out-of-range lines are
        // queried too; the position below is picked in the same way.
        const qsizetype line = model.pick(-1, lines.count() + 1);
        QCOMPARE(text.lineStart(line), lines.start(line));
        QCOMPARE(text.lineLength(line), lines.length(line));
        const qsizetype position = model.pick(-1, expected.size() + 1);
        QCOMPARE(text.lineAt(position), lines.at(position));
        if (position >= 0 && position < expected.size())
            QCOMPARE(text.at(position), expected[position].unicode());
        const qsizetype length = model.pick(0, 300);
        // QString::mid() shortens the length by the part before 0, while Text::mid() moves the
        // position to 0 and keeps the length. Clamping the position first makes the two agree.
        QCOMPARE(text.mid(position, length),
                 expected.mid(std::max<qsizetype>(position, 0), length));
    }
    for (int i = 0; i < 6; ++i) {
        const qsizetype at = model.pick(0, std::max<qsizetype>(0, expected.size() - 1));
        const qsizetype length = model.chance(10) ? model.pick(1, 6000) : model.pick(1, 12);
        // Most patterns are cut out of the text and so do occur in it; the random ones often do
        // not.
        const QString pattern =
            model.chance(15) ? model.randomText(length) : expected.mid(at, length);
        // Never beyond the place the pattern was cut from, so that at least this one occurrence
        // lies ahead.
        const qsizetype from = model.chance(50) ? 0 : model.pick(0, at);
        // Text finds an empty pattern nowhere, whereas QString would find it at the starting
        // position.
        QCOMPARE(text.indexOf(pattern, from),
                 pattern.isEmpty() ? -1 : expected.indexOf(pattern, from));
    }
    // Characters as screen readers count them: every unit but the low half of a pair.
    std::vector<qsizetype> starts;
    // Edits at random positions can cut a pair in two, so lone halves occur, and each counts as a
    // character of its own.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (!(i > 0 && expected[i].isLowSurrogate() && expected[i - 1].isHighSurrogate()))
            starts.push_back(i);
    }
    QCOMPARE(text.characterCount(), qsizetype(starts.size()));
    for (int i = 0; i < 12; ++i) {
        const qsizetype position = model.pick(0, expected.size());
        // The number of characters that start before the position. In "a", a pair and "b" the
        // starts are 0, 1 and 3, so position 2, inside the pair, has 2 characters before it.
        const qsizetype before =
            std::lower_bound(starts.begin(), starts.end(), position) - starts.begin();
        QCOMPARE(text.charactersBefore(position), before);
        const qsizetype character = model.pick(0, qsizetype(starts.size()));
        // The index just past the last character stands for the end of the text.
        QCOMPARE(text.positionOfCharacter(character), character < qsizetype(starts.size())
                                                          ? starts[size_t(character)]
                                                          : expected.size());
    }
    const qsizetype from = model.pick(0, expected.size());
    const qsizetype length = model.pick(0, expected.size() - from);
    QCOMPARE(viaSpans(text, from, length), expected.mid(from, length));
    QCOMPARE(viaReader(text, from), expected.mid(from));
}

// A text value with the plain string it has to read as for as long as it is held, whatever is done
// to other values.
struct Kept {
    Text text;
    QString expected;
};

// The text as a file's bytes would bring it: UTF-8 with each break as LF, CRLF or CR.
Text fromFile(const QString &text, Origin origin, Model &model, const QTemporaryDir &dir)
{
    QByteArray bytes;
    // One file in five begins with a UTF-8 byte order mark, which must not show up in the text.
    if (model.chance(20))
        bytes += "\xEF\xBB\xBF";
    bool afterCr = false; // a CR with nothing after it yet: an LF now would join it
    bool first = true;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!first) {
            const char *kind = model.chance(60) ? "\n" : model.chance(50) ? "\r\n" : "\r";
            // After a lone CR and an empty line, a bare LF would turn two breaks into one CRLF.
            // Written as CRLF it gives "\r\r\n", which still reads as two.
            if (afterCr && kind[0] == '\n')
                kind = "\r\n";
            bytes += kind;
            afterCr = std::strcmp(kind, "\r") == 0;
        }
        first = false;
        // The strings passed in come from randomText(), whose surrogate pairs are whole. A lone
        // half would not survive the way through UTF-8.
        bytes += line.toUtf8();
        // The CR stays open only while nothing has been written after it.
        afterCr = afterCr && line.isEmpty();
    }
    TextSource::Options options;
    options.pageBytes = model.pick(1, 40);
    // A part is a whole number of pages, from 1 to 5.
    options.partBytes = options.pageBytes * model.pick(1, 5);
    std::shared_ptr<TextSource::Bytes> held;
    if (origin == Origin::BytesInMemory) {
        held = TextSource::inMemory(bytes);
    } else {
        // Each call writes a file of its own, since texts made earlier may still be reading
        // theirs.
        static int files = 0;
        const QString path = dir.filePath(QString::number(++files));
        QFile file(path);
        // A file that cannot be written gives an empty text, which the caller's comparison with
        // the expected string then reports.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return Text();
        // Closing writes out what QFile has buffered, before the file is opened again for reading.
        file.close();
        held = TextSource::fromDescriptor(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), bytes.size());
    }
    QString error;
    const auto source = TextSource::index(held, options, nullptr, &error);
    return source ? Text::fromSource(source) : Text();
}

// Runs every kind of edit from the current value or from one kept earlier (as undo and redo
// do), checking each result, and at the end that every kept value is still what it was.
void runModel(quint32 seed, int steps, Origin origin = Origin::Strings)
{
    // One model drives everything, from the first text to the choice of each edit, so seed, steps
    // and origin together describe a run.
    Model model(seed);
    // Declared before the texts and so destroyed after them: the files remain while a text may
    // still read from them.
    const QTemporaryDir dir;
    // Starts with the empty text, so there is something to go back to from the first step on.
    std::vector<Kept> kept{{Text(), QString()}};
    Text text;
    QString expected;
    if (origin != Origin::Strings) {
        expected = model.randomText(model.pick(1000, 20000));
        text = fromFile(expected, origin, model, dir);
        // The untouched file is kept as well, so later steps can return to it and the end of the
        // run checks that it still reads the same.
        kept.push_back({text, expected});
    }
    for (int step = 0; step < steps; ++step) {
        const qsizetype size = expected.size();
        // The shares out of 100: typing 30, inserting 20, replacing 18, a whole new text 2,
        // joining slices 10, going back 12, and 4 for each of the two uses of the builder.
        const qsizetype kind = model.pick(0, 99);
        if (kind < 30) {
            // Typing at one place, a unit at a time, with the odd backspace.
            qsizetype at = model.pick(0, size);
            for (qsizetype n = model.pick(1, 60); n > 0; --n) {
                if (at > 0 && model.chance(8)) {
                    // Removes one unit, which may be half of a surrogate pair; the plain string
                    // loses the same half.
                    text.replace(at - 1, 1, {});
                    expected.remove(at - 1, 1);
                    --at;
                    continue;
                }
                const QString typed = model.randomText(1);
                text.replace(at, 0, typed);
                expected.insert(at, typed);
                // What was typed may be a pair or a whole word, so the place moves on by its size
                // and not by one.
                at += typed.size();
            }
        } else if (kind < 50) {
            const qsizetype at = model.pick(0, size);
            // One insert in 20 is thousands of units long; the others stay at a few hundred at
            // most.
            const QString inserted =
                model.randomText(model.chance(5) ? model.pick(4000, 9000) : model.pick(1, 300));
            text.replace(at, 0, inserted);
            expected.insert(at, inserted);
        } else if (kind < 68) {
            const qsizetype at = model.pick(0, size);
            // Up to 40000 units a step removes at most 400, so the text can grow. Beyond that a
            // removal may reach to the end, which brings it down again.
            const qsizetype removed = size > 40000
                                          ? model.pick(0, size - at)
                                          : model.pick(0, std::min<qsizetype>(size - at, 400));
            const QString inserted =
                model.chance(50) ? model.randomText(model.pick(0, 40)) : QString();
            text.replace(at, removed, inserted);
            expected.replace(at, removed, inserted);
        } else if (kind < 70) {
            const QString all = model.randomText(model.pick(0, 5000));
            // With a file origin, about half of the whole replacements load another file, so
            // values from several sources exist side by side.
            if (origin != Origin::Strings && model.chance(50))
                text = fromFile(all, origin, model, dir);
            else
                text.replace(0, size, all);
            expected = all;
        } else if (kind < 80) {
            // The two slices are picked independently: they may overlap, come in reverse order or
            // be empty. From "abcdef" the slices at 2 of 3 and at 0 of 4 give "cde", the middle
            // and "abcd".
            const qsizetype a = model.pick(0, size);
            const qsizetype b = model.pick(0, size);
            const qsizetype la = model.pick(0, size - a);
            const qsizetype lb = model.pick(0, size - b);
            const QString middle = model.randomText(model.pick(0, 20));
            text = Text::concatenated({text.slice(a, la), Text(middle), text.slice(b, lb)});
            expected = expected.mid(a, la) + middle + expected.mid(b, lb);
        } else if (kind < 92) {
            // Later edits start from this old value, while the values kept since then stay in the
            // list. It is the branching that typing after an undo brings about.
            const Kept &back = kept[size_t(model.pick(0, qsizetype(kept.size()) - 1))];
            text = back.text;
            expected = back.expected;
        } else if (kind < 96) {
            // Stretches of the text itself and new text between them, as a replace builds.
            Text::Builder builder;
            QString all;
            for (int n = int(model.pick(0, 12)); n > 0; --n) {
                if (model.chance(30)) {
                    const QString added = model.randomText(model.pick(1, 30));
                    builder.append(added);
                    all += added;
                } else {
                    const qsizetype at = model.pick(0, size);
                    const qsizetype length = model.pick(0, std::min<qsizetype>(size - at, 600));
                    builder.append(text, at, length);
                    all += expected.mid(at, length);
                }
                // Asked only of a builder that holds something, as pick() needs an upper bound of
                // at least 1. The chop may reach back over several of the stretches just added.
                if (model.chance(15) && builder.size() > 0) {
                    const qsizetype chopped =
                        model.pick(1, std::min<qsizetype>(builder.size(), 200));
                    builder.chop(chopped);
                    all.chop(chopped);
                }
                // With nothing built yet the probe is 0, which is no valid index, hence the check
                // for empty below.
                const qsizetype probe = model.pick(0, std::max<qsizetype>(0, all.size() - 1));
                if (!all.isEmpty() && builder.at(probe) != all[probe].unicode()) {
                    QFAIL("builder.at() differs");
                }
            }
            text = builder.finish();
            expected = all;
        } else {
            Text::Builder builder;
            const QString all = model.randomText(model.pick(0, 9000));
            // Hands the text over in runs of 1 to 700 units, so a run may end between the halves
            // of a pair. The last run is cut to what is left.
            for (qsizetype i = 0; i < all.size();) {
                const qsizetype n = std::min<qsizetype>(model.pick(1, 700), all.size() - i);
                builder.append(QStringView(all).sliced(i, n));
                i += n;
            }
            text = builder.finish();
            expected = all;
        }
        // The size is compared after each step; the full comparison reads the whole text several
        // times over and runs on one step in eight.
        QCOMPARE(text.size(), expected.size());
        if (step % 8 == 0)
            compareAll(text, expected, model);
        // Without this the run would go on after a failure inside compareAll(), and the first
        // wrong step would be lost among its consequences.
        if (QTest::currentTestFailed())
            return;
        if (model.chance(30))
            kept.push_back({text, expected});
    }
    // The kept values have by now seen all the edits made to texts derived from them; one that
    // changed would show that an edit wrote into shared storage.
    for (const Kept &k : kept) {
        compareAll(k.text, k.expected, model);
        if (QTest::currentTestFailed())
            return;
    }
}

// Reads the seed from the environment and reports through given whether there is one. A value that
// is not a number counts as given, with seed 0.
quint32 environmentSeed(bool *given)
{
    const QByteArray value = qgetenv("TARVIK_TEXT_SEED");
    *given = !value.isEmpty();
    return *given ? quint32(value.toULong()) : 0;
}

} // namespace

// Checks Text against plain strings in two ways: long random runs through runModel(), and tables
// of single cases. The tables mostly build their text with fragmented(), so that queries have to
// cross from span to span.
class TestText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modelledEditing_data();
    void modelledEditing();
    void lineQueries_data();
    void lineQueries();
    void clampedRanges_data();
    void clampedRanges();
    void search_data();
    void search();
    void searchInStretches();
    void builder_data();
    void builder();
    void editsFromOneAncestorKeepApart_data();
    void editsFromOneAncestorKeepApart();
    void typingGrowsPiecesInPlace_data();
    void typingGrowsPiecesInPlace();
    void contentEquality_data();
    void contentEquality();
    void refusedAllocationLeavesTextIntact();
    void readersOnOtherThreadsSeeTheirValues();
    void slicesOfAFileCountItsBreaks_data();
    void slicesOfAFileCountItsBreaks();
};

void TestText::modelledEditing_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<Origin>("origin");
    bool given = false;
    const quint32 seed = environmentSeed(&given);
    // A seed from the environment replaces the fixed rows and runs with each of the three origins.
    if (given) {
        // An unset variable gives 0 steps, which modelledEditing() takes as 2500.
        const int steps = qEnvironmentVariableIntValue("TARVIK_TEXT_STEPS", &given);
        QTest::newRow("seed from the environment") << seed << steps << Origin::Strings;
        QTest::newRow("seed from the environment, file in memory")
            << seed << steps << Origin::BytesInMemory;
        QTest::newRow("seed from the environment, file read on demand")
            << seed << steps << Origin::BytesInFile;
        return;
    }
    QTest::newRow("seed 1") << quint32(1) << 2500 << Origin::Strings;
    QTest::newRow("seed 20261220") << quint32(20261220) << 2500 << Origin::Strings;
    QTest::newRow("seed 1, file in memory") << quint32(1) << 2500 << Origin::BytesInMemory;
    QTest::newRow("seed 7, file read on demand") << quint32(7) << 2500 << Origin::BytesInFile;
}

void TestText::modelledEditing()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(Origin, origin);
    runModel(seed, steps > 0 ? steps : 2500, origin);
}

void TestText::lineQueries_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");

    QTest::newRow("empty text, line 0")
        << QStringList{} << qsizetype(0) << qsizetype(0) << qsizetype(0);
    QTest::newRow("empty text, past the end")
        << QStringList{} << qsizetype(3) << qsizetype(0) << qsizetype(0);
    QTest::newRow("negative line is the first")
        << QStringList{"ab\ncd"} << qsizetype(-2) << qsizetype(0) << qsizetype(2);
    QTest::newRow("last line without a break")
        << QStringList{"ab\ncd"} << qsizetype(1) << qsizetype(3) << qsizetype(2);
    QTest::newRow("empty line after a final break")
        << QStringList{"ab\n"} << qsizetype(1) << qsizetype(3) << qsizetype(0);
    QTest::newRow("line past the end")
        << QStringList{"ab\n"} << qsizetype(2) << qsizetype(3) << qsizetype(0);
    QTest::newRow("empty lines in a row")
        << QStringList{"\n\n\n"} << qsizetype(2) << qsizetype(2) << qsizetype(0);
    QTest::newRow("break at the end of a span")
        << QStringList{"ab\n", "cd\nef"} << qsizetype(1) << qsizetype(3) << qsizetype(2);
    QTest::newRow("break at the start of a span")
        << QStringList{"ab", "\ncd", "e\nf"} << qsizetype(1) << qsizetype(3) << qsizetype(3);
    QTest::newRow("line across three spans")
        << QStringList{"a\nb", "cd", "e\nf"} << qsizetype(1) << qsizetype(2) << qsizetype(4);
    QTest::newRow("long line over several leaves")
        << QStringList{"x\n" + QString(9000, u'y'), QString(5000, u'z') + "\n"} << qsizetype(1)
        << qsizetype(2) << qsizetype(14000);
    // Many breaks in each run of storage, so that a line is found far into one.
    QTest::newRow("one of thousands of empty lines")
        << QStringList{QString(5000, u'\n')} << qsizetype(4321) << qsizetype(4321) << qsizetype(0);
    QTest::newRow("dense short lines")
        << QStringList{QStringLiteral("ab\nc\n\nxyz\n").repeated(800)} << qsizetype(2003)
        << qsizetype(5006) << qsizetype(3);
}

void TestText::lineQueries()
{
    QFETCH(QStringList, parts);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    const Text text = fragmented(parts);
    const QString plain = parts.join(QString());
    QCOMPARE(text.lineStart(line), start);
    QCOMPARE(text.lineLength(line), length);
    QCOMPARE(text.lineCount(), plain.count(u'\n') + 1);
    // Every position of the line, its break included, lies on it.
    const qsizetype onLine = std::clamp<qsizetype>(line, 0, text.lineCount() - 1);
    // A line outside the text has clamped values for start and length, and lineAt() could not lead
    // back to its number.
    if (onLine == line) {
        // The last position is that of the line's break or, on the last line, the end of the text.
        for (qsizetype p = start; p <= start + length; ++p)
            QCOMPARE(text.lineAt(p), line);
    }
}

void TestText::clampedRanges_data()
{
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("mid");
    QTest::addColumn<QString>("replaced"); // the range replaced by "#"

    // Over the text "hello\nworld".
    QTest::newRow("inside") << qsizetype(2) << qsizetype(3) << "llo"
                            << "he#\nworld";
    // Position -4 becomes 0 and the length stays 2, so the range is "he" and not empty.
    QTest::newRow("negative position") << qsizetype(-4) << qsizetype(2) << "he"
                                       << "#llo\nworld";
    QTest::newRow("length past the end") << qsizetype(8) << qsizetype(100) << "rld"
                                         << "hello\nwo#";
    // The position is pulled back to the end, 11, so the replacement appends.
    QTest::newRow("position past the end") << qsizetype(50) << qsizetype(2) << ""
                                           << "hello\nworld#";
    // A negative length counts as 0, which makes the replacement a plain insertion at 3.
    QTest::newRow("negative length") << qsizetype(3) << qsizetype(-5) << ""
                                     << "hel#lo\nworld";
    QTest::newRow("whole text") << qsizetype(0) << qsizetype(11) << "hello\nworld"
                                << "#";
}

void TestText::clampedRanges()
{
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, length);
    QFETCH(QString, mid);
    QFETCH(QString, replaced);
    // The cuts lie at 3 and 7, so the range "llo" from 2 takes units from two spans.
    const Text text = fragmented({"hel", "lo\nw", "orld"});
    QCOMPARE(text.mid(position, length), mid);
    QCOMPARE(text.slice(position, length).toString(), mid);
    QCOMPARE(viaSpans(text, position, length), mid);
    const Text edited = text.replaced(position, length, u"#");
    QCOMPARE(edited.toString(), replaced);
    QCOMPARE(edited.lineCount(), replaced.count(u'\n') + 1);
    // replaced() returns a new value; the one it was called on must still read the same.
    QCOMPARE(text.toString(), QStringLiteral("hello\nworld"));
}

// The table holds no results: search() works them out from the joined string, so a new row needs
// just the parts, the pattern and the start.
void TestText::search_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qsizetype>("from");

    const QString leaf(5000, u'a');
    QTest::newRow("inside one span") << QStringList{"xxabcxx", "yy"} << "abc" << qsizetype(0);
    QTest::newRow("across a boundary") << QStringList{"xxab", "cxx"} << "abc" << qsizetype(0);
    QTest::newRow("across three spans") << QStringList{"xa", "b", "cx"} << "abc" << qsizetype(0);
    // In "aabaabab" the match tried at 1 fails on its fourth unit, in the second span; the real
    // one starts at 4.
    QTest::newRow("false start before a boundary")
        << QStringList{"aab", "aab", "ab"} << "abab" << qsizetype(0);
    QTest::newRow("partial match at the very end")
        << QStringList{"xxab", "ab"} << "abc" << qsizetype(0);
    QTest::newRow("from skips the first match")
        << QStringList{"ab", "cab", "c"} << "abc" << qsizetype(1);
    QTest::newRow("from inside a match") << QStringList{"abcabc"} << "abc" << qsizetype(2);
    QTest::newRow("from past the end") << QStringList{"abc"} << "c" << qsizetype(7);
    QTest::newRow("negative from") << QStringList{"abc"} << "a" << qsizetype(-3);
    QTest::newRow("empty pattern") << QStringList{"abc"} << "" << qsizetype(0);
    QTest::newRow("pattern longer than the text")
        << QStringList{"ab", "c"} << "abcd" << qsizetype(0);
    QTest::newRow("single unit across spans") << QStringList{"aa", "ab"} << "b" << qsizetype(0);
    QTest::newRow("surrogate pair split by spans")
        << QStringList{QStringLiteral("x") + QChar(0xD83D), QString(QChar(0xDE00)) + "y"}
        << QString::fromUcs4(U"\U0001F600y") << qsizetype(0);
    QTest::newRow("match across a leaf boundary")
        << QStringList{QString(4090, u'x') + "needle" + QString(4090, u'x')} << "needle"
        << qsizetype(0);
    // The pattern of 10003 units matches at 0 and reaches into the third part.
    QTest::newRow("pattern longer than a leaf")
        << QStringList{"b" + leaf, leaf, leaf + "c"} << "b" + leaf + leaf + "aa" << qsizetype(0);
    // The pattern wants a "c" after 5000 units of "a", where the text has another "a", so nothing
    // is found.
    QTest::newRow("long pattern, one unit off")
        << QStringList{"b" + leaf, leaf, leaf + "c"} << "b" + leaf + "c" << qsizetype(0);
    // Nearly each position begins like a match, and the only one is at 5998, two units before the
    // "e" at 6000.
    QTest::newRow("first unit common, last unit rare")
        << QStringList{QString(3000, u'n'), QString(3000, u'n') + "e"} << "nne" << qsizetype(0);
}

void TestText::search()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, pattern);
    QFETCH(qsizetype, from);
    const Text text = fragmented(parts);
    const QString plain = parts.join(QString());
    // Maps the cases to what Text promises: an empty pattern or a start past the end finds
    // nothing, and a negative start means 0.
    const qsizetype expected = pattern.isEmpty() || from > plain.size()
                                   ? -1
                                   : plain.indexOf(pattern, std::max<qsizetype>(from, 0));
    QCOMPARE(text.indexOf(pattern, from), expected);
}

// A search split into stretches on the worker pool finds what one pass would: the first match,
// also one that runs across the stretches' edges.
void TestText::searchInStretches()
{
    Model model(99);
    const QTemporaryDir dir;
    const QString expected = model.randomText(3000);
    // The same content twice, once in three spans with cuts at 900 and 911, and once read from a
    // file on demand.
    const Text texts[] = {
        fragmented({expected.left(900), expected.mid(900, 11), expected.mid(911)}),
        fromFile(expected, Origin::BytesInFile, model, dir)};
    for (const qsizetype stretch : {1, 5, 300}) {
        // Stretches of 1 and 5 are shorter than many of the patterns, which run to 40 units and
        // more, so a match can lie across a number of edges.
        Text::setSearchStretch(stretch);
        for (const Text &text : texts) {
            QCOMPARE(text.toString(), expected);
            for (int i = 0; i < 30; ++i) {
                const qsizetype at = model.pick(0, expected.size() - 1);
                const QString pattern = model.chance(20) ? model.randomText(model.pick(1, 8))
                                                         : expected.mid(at, model.pick(1, 40));
                const qsizetype from = model.pick(0, at);
                QCOMPARE(text.indexOf(pattern, from), expected.indexOf(pattern, from));
            }
        }
    }
    // The setting is static and holds for all texts, so the tests that follow get 4 << 20, or
    // 4,194,304.
    Text::setSearchStretch(qsizetype(4) << 20);
}

void TestText::builder_data()
{
    // Steps: "a N" appends N units, "c N" appends units one at a time, "r N K" reserves N and
    // commits K, "x N" chops N.
    QTest::addColumn<QString>("script");
    // The rows named after chunks place their sizes just around this one, 1,048,576 units.
    const qsizetype chunk = qsizetype(1) << 20;
    QTest::newRow("nothing") << "";
    QTest::newRow("append and chop all") << "a 100 x 100";
    // Chopping more than there is empties the builder, as it does a QString, and the 3 units that
    // follow are all that remains.
    QTest::newRow("chop more than there is") << "a 10 x 50 a 3";
    QTest::newRow("single units") << "c 20 x 3 c 5";
    // Appending all but 10 units of a chunk leaves too little room for the 100 reserved next, of
    // which 60 are then committed.
    QTest::newRow("reserve more than is left in the chunk")
        << QStringLiteral("a %1 r 100 60 a 5").arg(chunk - 10);
    QTest::newRow("reserve more than a chunk") << QStringLiteral("a 7 r %1 %1 a 3").arg(chunk + 5);
    // Units reserved but not committed do not count: the three steps leave 10, 0 and 490, so 500
    // in all.
    QTest::newRow("commit less, then reserve again") << "r 500 10 r 500 0 r 500 490";
    // The chop of 80 takes the 60 units just committed and 20 of those before them.
    QTest::newRow("chop back across a chunk boundary")
        << QStringLiteral("a %1 r 100 60 x 80 a 30").arg(chunk - 10);
    QTest::newRow("chop a whole chunk and more")
        << QStringLiteral("a %1 a %1 x %2 a 9").arg(chunk).arg(chunk + 7);
    QTest::newRow("append across chunks") << QStringLiteral("a %1").arg(2 * chunk + 333);
}

void TestText::builder()
{
    QFETCH(QString, script);
    Text::Builder builder;
    QString expected;
    char16_t next = u'a';
    // Steps before it returns, so the first unit is "b"; after "z" come a break and then "a", a
    // cycle of 27 units.
    auto unit = [&next] {
        // Breaks and letters, so that line counts are checked as well.
        next = next == u'z' ? u'\n' : next == u'\n' ? u'a' : char16_t(next + 1);
        return next;
    };
    const QStringList words = script.split(u' ', Qt::SkipEmptyParts);
    // The index moves inside the body: each step takes its letter and one number, and "r" takes a
    // second number.
    for (qsizetype i = 0; i < words.size();) {
        const QString op = words[i++];
        const qsizetype n = words[i++].toLongLong();
        if (op == u"a") {
            QString run(n, Qt::Uninitialized);
            for (QChar &c : run)
                c = unit();
            builder.append(run);
            expected += run;
        } else if (op == u"c") {
            for (qsizetype k = 0; k < n; ++k) {
                const char16_t c = unit();
                builder.append(c);
                expected += QChar(c);
            }
        } else if (op == u"r") {
            const qsizetype written = words[i++].toLongLong();
            char16_t *room = builder.reserve(n);
            for (qsizetype k = 0; k < n; ++k) // all of it must be writable
                room[k] = u'?';
            // Overwrites the front of the reserved room. The question marks behind it are not
            // committed and must not turn up in the text.
            for (qsizetype k = 0; k < written; ++k) {
                room[k] = unit();
                expected += QChar(room[k]);
            }
            builder.commit(written);
        } else {
            builder.chop(n);
            expected.chop(n);
        }
        QCOMPARE(builder.size(), expected.size());
    }
    // For an empty result the three positions are 0, 0 and -1, and the check below skips them all.
    for (qsizetype p : {qsizetype(0), expected.size() / 2, expected.size() - 1}) {
        if (p >= 0 && p < expected.size())
            QCOMPARE(builder.at(p), expected[p].unicode());
    }
    const Text text = builder.finish();
    // Finishing hands the text over and leaves the builder empty, ready for the append further
    // down.
    QCOMPARE(builder.size(), qsizetype(0));
    QVERIFY(text.contentEquals(expected));
    QCOMPARE(text.lineCount(), expected.count(u'\n') + 1);
    // Typing after a built text must not write into the builder's storage.
    const Text typed = text.replaced(text.size(), 0, u"!");
    QVERIFY(text.contentEquals(expected));
    QVERIFY(typed.contentEquals(expected + u'!'));
    // The builder starts again from nothing.
    builder.append(u"again");
    QCOMPARE(builder.finish().toString(), QStringLiteral("again"));
}

void TestText::editsFromOneAncestorKeepApart_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("one unit each") << "d"
                                   << "X";
    QTest::newRow("longer second") << "d"
                                   << "XYZ\nW";
    QTest::newRow("longer first") << "def\n"
                                  << "X";
}

void TestText::editsFromOneAncestorKeepApart()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Typed, so that the ancestor's last piece ends where new units go.
    Text ancestor;
    // Each unit is its own edit at the end, as from a keyboard.
    for (const char16_t c : std::u16string_view(u"abc"))
        ancestor.replace(ancestor.size(), 0, QStringView(&c, 1));
    // Undo the first edit and type something else, then redo: both must hold.
    const Text a = ancestor.replaced(3, 0, first);
    // Starts from the same end as the first edit. If it wrote over the units stored there, a would
    // now read as the second string.
    const Text b = ancestor.replaced(3, 0, second);
    // Types on in both branches, which must stay apart after the first edit as well.
    const Text aMore = a.replaced(a.size(), 0, u"1");
    const Text bMore = b.replaced(b.size(), 0, u"2");
    QCOMPARE(ancestor.toString(), QStringLiteral("abc"));
    QCOMPARE(a.toString(), "abc" + first);
    QCOMPARE(b.toString(), "abc" + second);
    QCOMPARE(aMore.toString(), "abc" + first + "1");
    QCOMPARE(bMore.toString(), "abc" + second + "2");
}

void TestText::typingGrowsPiecesInPlace_data()
{
    QTest::addColumn<bool>("inTheMiddle");
    QTest::newRow("at the end") << false;
    QTest::newRow("in the middle") << true;
}

void TestText::typingGrowsPiecesInPlace()
{
    QFETCH(bool, inTheMiddle);
    const QString around(10000, u'-');
    // The surrounding text has no breaks, so the expected line count is the same in both cases.
    Text text = inTheMiddle ? Text(around) : Text();
    qsizetype at = inTheMiddle ? 5000 : 0;
    const qsizetype typed = 200000;
    for (qsizetype i = 0; i < typed; ++i, ++at) {
        // Each 61st unit is a break: 200000 / 61 gives 3278 breaks and so 3279 lines.
        const char16_t c = i % 61 == 60 ? u'\n' : char16_t(u'a' + i % 26);
        text.replace(at, 0, QStringView(&c, 1));
    }
    QCOMPARE(text.size(), typed + (inTheMiddle ? around.size() : 0));
    QCOMPARE(text.lineCount(), typed / 61 + 1);
    // A piece per few thousand typed units, not one per keystroke.
    QVERIFY2(spanCount(text) < 200, qPrintable(QString::number(spanCount(text))));
}

void TestText::contentEquality_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("both empty") << QStringList{} << QStringList{} << true;
    QTest::newRow("different spans, same text")
        << QStringList{"ab", "cde"} << QStringList{"abc", "de"} << true;
    // Equal lengths, "abcde" and "abcdx", so the content itself has to be compared up to the last
    // unit.
    QTest::newRow("different in the last unit")
        << QStringList{"ab", "cde"} << QStringList{"abc", "dx"} << false;
    QTest::newRow("prefix") << QStringList{"ab", "c"} << QStringList{"abc", "d"} << false;
}

void TestText::contentEquality()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, equal);
    const Text ta = fragmented(a);
    const Text tb = fragmented(b);
    QCOMPARE(ta.contentEquals(tb), equal);
    // Asked from both sides, as the spans of the two texts end at different places.
    QCOMPARE(tb.contentEquals(ta), equal);
    QCOMPARE(ta.contentEquals(b.join(QString())), equal);
    QVERIFY(ta.contentEquals(ta));
}

void TestText::slicesOfAFileCountItsBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // A CR followed by an LF is one break, but an LF followed by a CR is two, so "\n\r\r" gives
    // three.
    QTest::newRow("ASCII, lone CRs and LFs")
        << QByteArray("ab\rcd\n\r\ref\ng\rhij\n\nk\rl\r\rmn\no\r")
        << QStringLiteral("ab\ncd\n\n\nef\ng\nhij\n\nk\nl\n\nmn\no\n");
    QTest::newRow("ASCII, CRLF among lone CRs") << QByteArray("a\rb\r\ncd\r\r\nef\rg\r\nh\n\ri\r")
                                                << QStringLiteral("a\nb\ncd\n\nef\ng\nh\n\ni\n");
    // The literals are split after \x80\n\r\xff because a hex escape takes all the hex digits that
    // follow, and "cd" would become part of it.
    QTest::newRow("Windows-1252, lone CRs") << QByteArray("a\xe9\rb\x80\n\r\xff"
                                                          "cd\re\n\xe9\r\r")
                                            << QString::fromUtf8("a\u00e9\nb\u20ac\n\n\u00ff"
                                                                 "cd\ne\n\u00e9\n\n");
    // The accented letter takes two bytes and the euro sign three, but each is one unit, so places
    // in the file and in the text drift apart.
    QTest::newRow("UTF-8, lone CRs") << QByteArray("a\xc3\xa9\rb\n\r\xe2\x82\xac\rcd\re\n\r")
                                     << QString::fromUtf8("a\u00e9\nb\n\n\u20ac\ncd\ne\n\n");
}

void TestText::slicesOfAFileCountItsBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // Every piece of every page cut at every place: its lines are the text's, whether the page
    // is counted from its bytes or from its decoded units.
    for (const qsizetype pageBytes : {1, 3, 7, 64}) {
        TextSource::Options options;
        // A page size of 1 is less than a CRLF or a character of several bytes takes, and the text
        // must come out the same.
        options.pageBytes = pageBytes;
        QString error;
        const auto source =
            TextSource::index(TextSource::inMemory(bytes), options, nullptr, &error);
        QVERIFY2(source, qPrintable(error));
        const Text text = Text::fromSource(source);
        QCOMPARE(text.toString(), expected);
        // Covers each range of the text, the empty ones included: for the 28 units of the first
        // row that makes 29 * 30 / 2 = 435 ranges per page size.
        for (qsizetype at = 0; at <= expected.size(); ++at) {
            for (qsizetype length = 0; at + length <= expected.size(); ++length) {
                const QString slice = expected.mid(at, length);
                const QString rest = expected.left(at) + expected.mid(at + length);
                // Names the failing case: "7 3+2" stands for pages of 7 bytes and the 2 units from
                // position 3.
                const QByteArray where = QByteArray::number(pageBytes) + " " +
                                         QByteArray::number(at) + "+" + QByteArray::number(length);
                QVERIFY2(text.slice(at, length).lineCount() == slice.count(u'\n') + 1,
                         where.constData());
                // Removing the range leaves what lies before and after it, so the breaks of both
                // remaining ends are counted too.
                QVERIFY2(text.replaced(at, length, {}).lineCount() == rest.count(u'\n') + 1,
                         where.constData());
            }
        }
    }
}

void TestText::refusedAllocationLeavesTextIntact()
{
    // 2^60 units of two bytes are 2^61 bytes, which no allocator can provide, so the request fails
    // without using up memory.
    const qsizetype impossible = qsizetype(1) << 60;
    Text::Builder builder;
    builder.append(u"kept");
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, builder.reserve(impossible));
    // After the refused reserve the builder still holds its units and takes more.
    builder.append(u"!");
    QCOMPARE(builder.finish().toString(), QStringLiteral("kept!"));

    const Text text(u"one\ntwo");
    // Never read: storage for it is refused first.
    const char16_t unit = u'x';
    // The view claims 2^60 units, but just one exists behind it; reading on would leave valid
    // memory.
    const QStringView huge(&unit, impossible);
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, (void)text.replaced(3, 1, huge));
    QCOMPARE(text.toString(), QStringLiteral("one\ntwo"));
    QCOMPARE(text.lineCount(), qsizetype(2));
}

void TestText::readersOnOtherThreadsSeeTheirValues()
{
    // The editing thread publishes each value with the string it must read as; readers copy,
    // read and drop them meanwhile, as a background saver or a recovery journal does.
    std::mutex mutex;
    // Guarded by the mutex, for reading as well as writing; the flag and the two counters are
    // atomic and need no lock.
    std::vector<Kept> published;
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::atomic<int> reads{0};
    auto reader = [&](int id) {
        std::mt19937 random{quint32(id)};
        // Goes on until the editing is done and the threads have made 50 reads between them, so a
        // late start still checks something.
        while (!done.load() || reads.load() < 50) {
            Kept copy;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (published.empty())
                    continue;
                // Copied under the lock, because the editing thread may erase the entry. The
                // comparison runs after the lock is released, while editing goes on.
                copy = published[random() % published.size()];
            }
            const Text other = copy.text; // copied and dropped on this thread
            // Mismatches are counted here and judged on the main thread once the readers have
            // ended.
            if (!other.contentEquals(copy.expected) || other.toString() != copy.expected ||
                other.lineCount() != copy.expected.count(u'\n') + 1 ||
                (copy.expected.size() > 8 && other.indexOf(copy.expected.right(8)) !=
                                                 copy.expected.indexOf(copy.expected.right(8))))
                ++mismatches;
            ++reads;
        }
    };
    // The readers use this function's locals by reference, so they have to be joined before it
    // returns. No check that could return early stands between their start and the join.
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id)
        threads.emplace_back(reader, id);

    Model model(7);
    Text text;
    QString expected;
    for (int step = 0; step < 3000; ++step) {
        const qsizetype at = model.pick(0, expected.size());
        // A quarter of the steps remove a stretch of any length up to the end, which keeps the
        // text short.
        if (model.chance(25) && !expected.isEmpty()) {
            const qsizetype n = model.pick(0, expected.size() - at);
            text.replace(at, n, {});
            expected.remove(at, n);
        } else {
            const QString typed = model.randomText(model.pick(1, 3));
            text.replace(at, 0, typed);
            expected.insert(at, typed);
        }
        if (model.chance(10)) {
            // Going back to an older value and typing on from it.
            const std::lock_guard<std::mutex> lock(mutex);
            if (!published.empty()) {
                const Kept &back =
                    published[size_t(model.pick(0, qsizetype(published.size()) - 1))];
                text = back.text;
                expected = back.expected;
            }
        }
        // The lock taken for going back ended with its block. The mutex is not recursive, so
        // holding both would block this thread for good.
        const std::lock_guard<std::mutex> lock(mutex);
        // Drops the oldest value so that the list stays near 200. A reader may still hold a copy
        // of it, and that copy must remain readable.
        if (published.size() > 200)
            published.erase(published.begin());
        published.push_back({text, expected});
    }
    // Set before the joins, as the readers loop until they see it.
    done = true;
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(mismatches.load(), 0);
    QVERIFY(reads.load() >= 50);
}

QTEST_APPLESS_MAIN(TestText)

#include "tst_text.moc"
