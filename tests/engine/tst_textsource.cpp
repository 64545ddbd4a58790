// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pagecodec.h"
#include "engine/text.h"
#include "engine/textsource.h"
#include "engine/windows1252.h"
#include "tasks/orderedwork.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using Encoding = TextSource::Encoding;

namespace {
// Says where the source's bytes are when it is indexed and afterwards. The tests use it as a data
// column, so one row can be run for each way of reading.
enum class Reading { InMemory, IntoMemory, FromFile };
}
// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after. Without it the enum could not travel
// through addColumn and QFETCH.
Q_DECLARE_METATYPE(Reading)

namespace {

// What indexBytes() hands back. The source is null when the temporary file could not be written,
// so callers check it before they use the summary.
struct Indexed {
    std::shared_ptr<const TextSource> source;
    TextSource::Summary summary;
};

// How the indexer meets the bytes (Reading): already in memory, read from a file into memory
// as it goes, or read from the file and left there.
Indexed indexBytes(const QByteArray &bytes, qsizetype pageBytes, qsizetype partBytes,
                   Reading reading = Reading::InMemory)
{
    // The caller chooses both sizes, down to a single byte, so page and part edges can be made to
    // fall inside a CRLF or a multi-byte sequence.
    TextSource::Options options;
    options.pageBytes = pageBytes;
    options.partBytes = partBytes;
    Indexed result;
    QString error;
    std::shared_ptr<TextSource::Bytes> held;
    int fd = -1;
    if (reading != Reading::InMemory) {
        // One folder serves all calls, and the counter gives each call a file of its own. A source
        // from an earlier call may still be reading its file, so a name must not be used twice.
        static QTemporaryDir dir;
        static int files = 0;
        QFile file(dir.filePath(QString::number(++files)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return result;
        // QFile buffers what it writes. Closing it brings the bytes to the file before the
        // descriptor below reads them.
        file.close();
        fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    }
    // The three branches differ in who owns the bytes: the array itself, an array of the right
    // size that indexing fills, or the descriptor.
    if (reading == Reading::InMemory) {
        held = TextSource::inMemory(bytes);
    } else if (reading == Reading::IntoMemory) {
        // The array has its full size but no meaningful content yet. Indexing fills it from the
        // descriptor in fillFrom, so that must be set before index() is called.
        held = TextSource::inMemory(QByteArray(bytes.size(), Qt::Uninitialized));
        options.fillFrom = fd;
    } else {
        // Here the descriptor stays open when the function returns, because pages are read from it
        // later. The IntoMemory case needs its descriptor only while index() runs and closes it
        // right after.
        held = TextSource::fromDescriptor(fd, bytes.size());
    }
    result.source = TextSource::index(held, options, &result.summary, &error);
    if (reading == Reading::IntoMemory)
        ::close(fd);
    return result;
}

// The text the bytes show, worked out the plain way: the whole file at once.
QString plainText(const QByteArray &bytes, bool *utf8)
{
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call. ConvertInitialBom keeps a leading mark in the text, so that the code below decides how
    // much of it to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    *utf8 = !decoder.hasError();
    // One invalid byte anywhere decides the encoding of the whole file; there is no mixing of the
    // two.
    if (*utf8) {
        // Only one mark is dropped. A file that starts with two keeps the second as a character of
        // the text.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        // The failed UTF-8 attempt is thrown away and every byte becomes one character. A leading
        // EF BB BF therefore stays in the text as three characters.
        text.clear();
        for (const char c : bytes)
            text += QChar(Windows1252::toUnicode(static_cast<unsigned char>(c)));
    }
    // CRLF goes first. The other way round, its CR would become a break of its own and each CRLF
    // would count twice. With this order "a\r\r\nb" becomes "a\n\nb": one lone CR and one CRLF
    // make two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Measured in UTF-16 units without the break, the measure that Summary::longestLine is compared
// with. An empty text has one empty line and gives 0.
qsizetype longestLineOf(const QString &text)
{
    qsizetype longest = 0;
    for (const QStringView line : QStringView(text).tokenize(u'\n'))
        longest = std::max(longest, line.size());
    return longest;
}

// Joins randomly drawn pieces. Neighbours may combine into something neither holds alone, as "\r"
// followed by "\n" makes a CRLF. The generator is passed by reference so that successive calls go
// on with its sequence instead of repeating it.
QByteArray piecesOf(const QByteArrayList &pieces, int count, QRandomGenerator &random)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += pieces.at(random.bounded(int(pieces.size())));
    return bytes;
}

// Writes bytes into a file of the folder and opens it for reading.
int openWritten(const QTemporaryDir &dir, const QByteArray &bytes, QString *path)
{
    *path = dir.filePath(QStringLiteral("f"));
    // The path is handed back as well as the descriptor, so that a test can change the file while
    // the source holds it open.
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return -1;
    file.close();
    return ::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC);
}

// Reads as the bytes it was given until told to fail, as a file cut short under the reader does.
class FailingBytes : public TextSource::Bytes {
public:
    explicit FailingBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    qint64 read(qint64 offset, char *buffer, qint64 n) const override
    {
        // A count of 0 is what reading at the end of a file gives, although size() still reports
        // the full length.
        if (failing.load())
            return 0;
        // Clamping makes a read near the end return only what is left. With 20 bytes held, a read
        // of 8 at offset 15 gives 5.
        const qint64 count = std::clamp<qint64>(m_bytes.size() - offset, 0, n);
        std::copy_n(m_bytes.constData() + offset, count, buffer);
        return count;
    }

    // Off at first, so that indexing succeeds, then turned on by the test. It is atomic because
    // read() may run on another thread than the one that sets it.
    std::atomic<bool> failing{false};

private:
    // Not changed after construction, so read() needs no lock.
    QByteArray m_bytes;
};

} // namespace

// QTest runs each private slot as a test, and takes a slot with the same name and "_data" as the
// provider of its rows. Most tests compare the paged source with plainText(), which handles the
// whole file at once and knows nothing of pages.
class TestTextSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesReadAsTheWhole_data();
    void pagesReadAsTheWhole();
    void everySplitPointAsOnePart_data();
    void everySplitPointAsOnePart();
    void summaryOfTheText_data();
    void summaryOfTheText();
    void pagesReadOnManyThreads();
    void fileChangedInPlaceIsNeverShown_data();
    void fileChangedInPlaceIsNeverShown();
    void damageSeenWhileTheHandlerIsSetIsToldOnce();
    void switchesOnlyToAnIdenticalCopy();
    void blockSumsCoverTheFile_data();
    void blockSumsCoverTheFile();
    void firstPagesComeFirst_data();
    void firstPagesComeFirst();
    void longerBeginningsFollow_data();
    void longerBeginningsFollow();
    void beginningReadIntoMemoryIsTheFilesOwn();
    void placesInAPageAgreeWithItsText_data();
    void placesInAPageAgreeWithItsText();
    void cutsCountTheirBreaks_data();
    void cutsCountTheirBreaks();
    void poolRunsNestedJobs();
    void orderedWorkStopsEarly();
};

// The pieces are drawn at random and joined, so each row describes a family of files rather than
// one. The flag says that every file drawn from them must be UTF-8.
void TestTextSource::pagesReadAsTheWhole_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("utf8");
    // Files made of what matters at a page's edge, in pages of every small size.
    QTest::newRow("runs of CR before LF")
        << QByteArrayList{"a", "\r", "\r", "\r", "\r\n", "\n", "\r\r\r\r\n"} << true;
    QTest::newRow("CRLF and lone breaks")
        << QByteArrayList{"ab", "\r\n", "\n", "\r", "x\r\ny"} << true;
    // Four bytes become two UTF-16 units, and the smallest pages used are shorter than the
    // sequence.
    QTest::newRow("surrogate pairs") << QByteArrayList{"\xF0\x9F\x98\x80", "z", "\r\n"} << true;
    // Besides sequences of two to four bytes, this holds EF BB BF, which is a mark only at the
    // file's start, and U+2028 and U+FDD0, which are text and no breaks.
    QTest::newRow("multi-byte sequences")
        << QByteArrayList{"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",
                          "q",        "\xE2\x80\xA8", "\xEF\xB7\x90",     "\n"}
        << true;
    // Starts may carry two marks, of which one is dropped, and a drawn "a\r" followed by "\n"
    // makes a CRLF out of two pieces.
    QTest::newRow("byte order mark first")
        << QByteArrayList{"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF", "a\r", "\n"} << true;
    QTest::newRow("not UTF-8: CRLF among high bytes")
        << QByteArrayList{"\x93", "\x81", "\r", "\n", "\r\n", "\xC3\xA9", "\xE2\x82", "\xFF"}
        << false;
    // With more continuation bytes in a row than any UTF-8 sequence has, looking back for a lead
    // byte finds none, and the page must still end somewhere.
    QTest::newRow("not UTF-8: long runs of continuation bytes")
        << QByteArrayList{"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80", "\r\n", "\xBF", "a"}
        << false;
}

void TestTextSource::pagesReadAsTheWhole()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, utf8);
    // A fixed seed draws the same files on each run, so a failure can be repeated.
    QRandomGenerator random(1234);
    for (int round = 0; round < 60; ++round) {
        // The upper bound is exclusive: 1 to 39 pieces, so the file is never empty here.
        QByteArray bytes = piecesOf(pieces, random.bounded(1, 40), random);
        if (!utf8 && round % 2)
            bytes.prepend("\xEF\xBB\xBF"); // a mark that is no mark in Windows-1252
        bool plainUtf8 = false;
        const QString expected = plainText(bytes, &plainUtf8);
        // Checked in this direction only. A draw from the other rows may happen to hold nothing
        // but valid pieces, such as "\r" and "a", and then rightly reads as UTF-8.
        if (utf8)
            QCOMPARE(plainUtf8, true);
        // The sizes from 1 to 7 put an edge at nearly every byte. 4096 is larger than any file
        // drawn here, so it covers the case of a single page.
        for (const qsizetype pageBytes : {1, 2, 3, 4, 5, 7, 4096}) {
            const Indexed indexed = indexBytes(bytes, pageBytes, pageBytes * 3);
            // The bytes are shown in hex, since many are control characters or invalid UTF-8 and
            // would not print.
            const QByteArray context =
                bytes.toHex() + " in pages of " + QByteArray::number(pageBytes);
            QVERIFY2(indexed.source, context.constData());
            QCOMPARE(indexed.summary.encoding == Encoding::Utf8, plainUtf8);
            const Text text = Text::fromSource(indexed.source);
            QVERIFY2(text.toString() == expected, context.constData());
            // A break at the end still opens one more, empty line, hence the count of breaks plus
            // one.
            QCOMPARE(text.lineCount(), expected.count(u'\n') + 1);
            QCOMPARE(indexed.summary.longestLine, longestLineOf(expected));
            // Pages follow each other without gap or overlap; a byte order mark alone is no page.
            const qsizetype pages = indexed.source->pageCount();
            // Pages may start after the mark or take it in, and both are accepted. For a file that
            // is only a mark there are no pages: this starts at 3, the loop does not run, and 3 is
            // also the file's size in the check below.
            qint64 next =
                indexed.summary.byteOrderMark && (pages == 0 || indexed.source->page(0).offset == 3)
                    ? 3
                    : 0;
            for (qsizetype i = 0; i < pages; ++i) {
                const TextSource::Page &page = indexed.source->page(i);
                QCOMPARE(page.offset, next);
                next = page.offset + page.bytes;
            }
            // The last page has to end exactly at the file's end, so no trailing bytes are left
            // without a page.
            QCOMPARE(next, qint64(bytes.size()));
        }
    }
}

void TestTextSource::everySplitPointAsOnePart_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Reading>("reading");
    // The files are kept to a few bytes because each is indexed once for every possible part size,
    // in all three ways of reading.
    const QList<std::pair<const char *, QByteArray>> files{
        {"CR runs before a CRLF", QByteArray("ab\r\r\r\r\r\ncd\r\r\r\r\nef\r")},
        {"CRLF lines", QByteArray("one\r\ntwo\r\n\r\nthree\r\n")},
        {"surrogate pairs", QByteArray("\xF0\x9F\x98\x80\xF0\x9F\x98\x81x\xF0\x9F\x98\x82\r\n")},
        {"multi-byte sequences", QByteArray("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\n\xC3\xA9")},
        {"byte order mark", QByteArray("\xEF\xBB\xBFx\r\ny")},
        {"Windows-1252", QByteArray("caf\xE9\r\n\x93q\x94\r\r\n\x81")},
    };
    for (const auto &[name, bytes] : files) {
        QTest::addRow("%s, in memory", name) << bytes << Reading::InMemory;
        QTest::addRow("%s, read into memory", name) << bytes << Reading::IntoMemory;
        QTest::addRow("%s, read from the file", name) << bytes << Reading::FromFile;
    }
}

// The parallel reader splits the file into parts, one per worker: wherever the split falls,
// the text is the one read as a single part.
void TestTextSource::everySplitPointAsOnePart()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Reading, reading);
    // One byte more than the file holds, so that everything fits in one page and one part, and no
    // edge falls inside it.
    const Indexed whole = indexBytes(bytes, bytes.size() + 1, bytes.size() + 1);
    const QString expected = Text::fromSource(whole.source).toString();
    bool utf8 = false;
    // The reference is itself checked against the plain reading first. Otherwise the splits could
    // all agree with a wrong text.
    QCOMPARE(expected, plainText(bytes, &utf8));
    // The size serves as page and as part size. For "one\r\ntwo…" a size of 4 gives "one\r" and
    // "\ntwo", which cuts the first CRLF in two.
    for (qsizetype part = 1; part <= bytes.size(); ++part) {
        const Indexed split = indexBytes(bytes, part, part, reading);
        QVERIFY(split.source);
        QCOMPARE(Text::fromSource(split.source).toString(), expected);
        QCOMPARE(split.summary.encoding, whole.summary.encoding);
        // A CRLF cut by a part's end must count once as crlf, not as one cr and one lf. The three
        // counts are compared separately because the text alone would not show which kind a break
        // was.
        QCOMPARE(split.summary.lf, whole.summary.lf);
        QCOMPARE(split.summary.crlf, whole.summary.crlf);
        QCOMPARE(split.summary.cr, whole.summary.cr);
        QCOMPARE(split.summary.longestLine, whole.summary.longestLine);
        // This belongs to the last part alone, and the mark below to the first, so both depend on
        // how the parts' summaries are put together.
        QCOMPARE(split.summary.endsWithBreak, whole.summary.endsWithBreak);
        QCOMPARE(split.summary.byteOrderMark, whole.summary.byteOrderMark);
    }
}

void TestTextSource::summaryOfTheText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<int>("lf");
    QTest::addColumn<int>("crlf");
    QTest::addColumn<int>("cr");
    QTest::addColumn<bool>("endsWithBreak");
    QTest::addColumn<bool>("mixed");

    QTest::newRow("empty") << QByteArray() << true << false << 0 << 0 << 0 << false << false;
    // The mark is not text: the flag is set, yet the file has no breaks and reads as empty.
    QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << true << true << 0 << 0 << 0 << false
                               << false;
    QTest::newRow("LF") << QByteArray("a\nb\n") << true << false << 2 << 0 << 0 << true << false;
    QTest::newRow("CRLF, no final break")
        << QByteArray("a\r\nb") << true << false << 0 << 1 << 0 << false << false;
    // The final CR has no LF after it and counts as a lone break. With one CRLF and one CR the
    // file has mixed breaks.
    QTest::newRow("a CR ends the file")
        << QByteArray("a\r\nb\r") << true << false << 0 << 1 << 1 << true << true;
    // U+2028, U+2029 and the noncharacters end no line. The spaces before b and c also keep those
    // letters from being read as further digits of the hex escapes.
    QTest::newRow("separators are text")
        << QByteArray("a\xE2\x80\xA8 b\xE2\x80\xA9 c\xEF\xB7\x90\xEF\xB7\x91") << true << false << 0
        << 0 << 0 << false << false;
    // The length is given because the bytes hold zeros, at which a plain C string would end. The
    // zero between CR and LF separates them, so they count as one cr and one lf, and the breaks
    // are mixed. The literal is split after \xFE because the "a" would otherwise belong to the
    // escape.
    QTest::newRow("UTF-16 read as Windows-1252") << QByteArray("\xFF\xFE"
                                                               "a\0\r\0\n\0b\0",
                                                               10)
                                                 << false << false << 1 << 0 << 1 << false << true;
    // The 0x93 makes the file invalid as UTF-8, so its first three bytes are ordinary characters
    // and no mark is reported.
    QTest::newRow("Windows-1252 with a mark-like start")
        << QByteArray("\xEF\xBB\xBF\x93\r\n") << false << false << 0 << 1 << 0 << true << false;
}

void TestTextSource::summaryOfTheText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QFETCH(bool, mark);
    QFETCH(int, lf);
    QFETCH(int, crlf);
    QFETCH(int, cr);
    QFETCH(bool, endsWithBreak);
    QFETCH(bool, mixed);
    // Pages of two bytes and parts of four make even these short files cross edges: "a\r\nb" would
    // be cut between CR and LF.
    const Indexed indexed = indexBytes(bytes, 2, 4);
    QCOMPARE(indexed.summary.encoding == Encoding::Utf8, utf8);
    QCOMPARE(indexed.summary.byteOrderMark, mark);
    QCOMPARE(indexed.summary.lf, qsizetype(lf));
    QCOMPARE(indexed.summary.crlf, qsizetype(crlf));
    QCOMPARE(indexed.summary.cr, qsizetype(cr));
    QCOMPARE(indexed.summary.endsWithBreak, endsWithBreak);
    QCOMPARE(indexed.source->mixedBreaks(), mixed);
    bool plainUtf8 = false;
    QCOMPARE(Text::fromSource(indexed.source).toString(), plainText(bytes, &plainUtf8));
}

// Threads reading pages of one source at once, through a cache far smaller than the text,
// each see the text as it is.
void TestTextSource::pagesReadOnManyThreads()
{
    QByteArray bytes;
    // Every third line ends in a lone LF and the others in CRLF, so byte offsets and text
    // positions drift apart unevenly.
    for (int i = 0; i < 20000; ++i)
        bytes += "line " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\n");
    const Indexed indexed = indexBytes(bytes, 512, 4096);
    const Text text = Text::fromSource(indexed.source);
    bool utf8 = false;
    const QString expected = plainText(bytes, &utf8);
    // The cache size is static and shared by all sources, so the old value is kept and put back
    // once the threads are done.
    const qsizetype cache = TextSource::cacheUnits();
    // The text has 208890 units, so this holds about a hundredth of it, and the threads keep
    // pushing out each other's pages.
    TextSource::setCacheUnits(2048);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own generator, seeded with its number, so none is shared and
            // each thread's requests are the same on every run.
            QRandomGenerator random(t);
            for (int i = 0; i < 400; ++i) {
                // The start lies inside the text, but the length of up to 2999 may reach past its
                // end. Text::mid() must then cut off where QStringView::mid() does.
                const qsizetype at = random.bounded(int(expected.size()));
                const qsizetype n = random.bounded(3000);
                // Mismatches are counted and checked after the threads have joined. A QCOMPARE in
                // here would return from the lambda only, not from the test.
                if (text.mid(at, n) != QStringView(expected).mid(at, n))
                    ++wrong;
                const qsizetype line = random.bounded(20000);
                if (text.lineAt(text.lineStart(line)) != line)
                    ++wrong;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Only after the joins, so that the small cache holds for the whole of the threads' reading.
    TextSource::setCacheUnits(cache);
    QCOMPARE(wrong.load(), 0);
}

void TestTextSource::fileChangedInPlaceIsNeverShown_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("overwritten in place") << "overwrite";
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("appended to") << "append";
}

void TestTextSource::fileChangedInPlaceIsNeverShown()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    QByteArray bytes;
    // Plain ASCII with LF breaks, so bytes and text units coincide and the text can be compared
    // with the bytes directly.
    for (int i = 0; i < 2000; ++i)
        bytes += "original line " + QByteArray::number(i) + "\n";
    QString path;
    const int fd = openWritten(dir, bytes, &path);
    QVERIFY(fd >= 0);
    TextSource::Options options;
    options.pageBytes = 1024;
    options.partBytes = 4096;
    TextSource::Summary summary;
    QString error;
    const auto source =
        TextSource::index(TextSource::fromDescriptor(fd, bytes.size()), options, &summary, &error);
    QVERIFY2(source, qPrintable(error));
    // The test makes sense only if pages still come from the file. Had the source copied it, the
    // changes below would not reach it.
    QVERIFY(!source->inMemory());
    std::atomic<int> told{0};
    // The handler only counts, which lets the test tell one call from several.
    source->setDamageHandler([&told] { ++told; });
    const Text text = Text::fromSource(source);
    // Reading this brings in the first page before the file changes, which the last checks of the
    // test rely on.
    QCOMPARE(text.mid(0, 20), QStringLiteral("original line 0\norig"));

    QFile file(path);
    // ReadWrite keeps the content, while WriteOnly alone would empty the file. It is the same file
    // the source has open, not a new one under the same name.
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (change == "overwrite") {
        QByteArray other = bytes;
        // Both words have eight letters, so the file keeps its size and every line its offset.
        // Only the content can give this change away.
        other.replace("original", "replaced");
        QVERIFY(file.write(other) == other.size());
    } else if (change == "truncate") {
        QVERIFY(file.resize(0));
        QVERIFY(file.write("short\n") == 6);
    } else {
        QVERIFY(file.seek(file.size()));
        QVERIFY(file.write("appended\n") == 9);
    }
    file.close();

    // What size and time tell before a page is read again (the time of a change in place may
    // not move within the file system's resolution: the pages' checksums tell then).
    const TextSource::FileState state = source->checkFile();
    if (change == "overwrite")
        QVERIFY(state != TextSource::FileState::Appended);
    else
        QCOMPARE(state, change == "append" ? TextSource::FileState::Appended
                                           : TextSource::FileState::Changed);
    // A file now shorter than what was indexed counts as damaged as soon as its state is checked.
    // An overwritten one of the same size is found out only when its pages are read.
    QCOMPARE(source->damaged(), change == "truncate");

    const QString all = text.toString();
    // Size and line count stay those of the indexed text even when pages can no longer be read, so
    // positions worked out earlier remain in range.
    QCOMPARE(all.size(), text.size());
    QCOMPARE(text.lineCount(), 2001);
    // Appending leaves the indexed bytes as they were: the text reads in full, without the new
    // line, and the handler is not called.
    if (change == "append") {
        QVERIFY(!source->damaged());
        QCOMPARE(all, QString::fromLatin1(bytes));
        QCOMPARE(told.load(), 0);
        return;
    }
    QVERIFY(source->damaged());
    // Many pages fail while the text is read through, but the handler is called for the first one
    // only.
    QCOMPARE(told.load(), 1);
    QVERIFY(!all.contains(QStringLiteral("replaced")));
    QVERIFY(!all.contains(QStringLiteral("short")));
    // The page read before the change still reads as it was.
    QVERIFY(all.startsWith(QStringLiteral("original line 0\n")));
    QByteArray page;
    // The raw bytes of a changed page are refused too, not only its text.
    QVERIFY(!source->bytes(source->pageCount() - 1, &page));
}

void TestTextSource::damageSeenWhileTheHandlerIsSetIsToldOnce()
{
    // A page found damaged on a worker just as the document sets its handler on the window's
    // thread: the handler hears of it exactly once, whichever of the two comes first.
    int missed = 0;
    int twice = 0;
    // Which thread comes first varies from round to round, so many rounds are needed to meet both
    // orders.
    for (int round = 0; round < 3000; ++round) {
        // Shared, because the source reads through this object while the test keeps hold of it to
        // make it fail later.
        const auto bytes = std::make_shared<FailingBytes>("a line\nanother line\n");
        TextSource::Summary summary;
        QString error;
        const auto source = TextSource::index(bytes, {}, &summary, &error);
        QVERIFY2(source, qPrintable(error));
        QVERIFY(!source->damaged());
        // Set before the worker starts, so its read fails in every round and only the moment of
        // the handler's arrival varies.
        bytes->failing = true;
        std::atomic<int> told{0};
        std::atomic<int> ready{0};
        // Both threads count themselves in and wait for the other, so that reading the page and
        // setting the handler begin as close together as possible. Yielding lets the other one run
        // when there is a single core.
        const auto together = [&ready] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread worker([&] {
            together();
            QByteArray page;
            source->bytes(0, &page);
        });
        together();
        source->setDamageHandler([&told] { ++told; });
        // The count is final only after the join, as the handler may be called on the worker's
        // thread.
        worker.join();
        QVERIFY(source->damaged());
        // Summed up instead of checked at once, so that a failure tells in how many of the rounds
        // it happened.
        missed += told.load() == 0 ? 1 : 0;
        twice += told.load() > 1 ? 1 : 0;
    }
    QCOMPARE(missed, 0);
    QCOMPARE(twice, 0);
}

void TestTextSource::switchesOnlyToAnIdenticalCopy()
{
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    QString path;
    const int fd = openWritten(dir, bytes, &path);
    TextSource::Options options;
    options.pageBytes = 700;
    QString error;
    const auto source =
        TextSource::index(TextSource::fromDescriptor(fd, bytes.size()), options, nullptr, &error);
    QVERIFY(source);
    const Text text = Text::fromSource(source);

    // Each call truncates and rewrites the same file. The copy that the source goes on reading
    // must therefore come from the last call, or a later one would change the content under it.
    const auto openCopy = [&](const QByteArray &content) {
        const QString copy = dir.filePath(QStringLiteral("copy"));
        QFile file(copy);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        return ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
    };
    QByteArray other = bytes;
    // The same length with a single byte changed in the middle: a comparison of sizes would accept
    // it.
    other[other.size() / 2] = 'X';
    QVERIFY(!source->switchTo(openCopy(other), &error));
    // The same beginning but one byte short, so here the size differs.
    QVERIFY(!source->switchTo(openCopy(bytes.left(bytes.size() - 1)), &error));
    // The two refused copies have to leave the source in working order, since the same source
    // accepts this one.
    QVERIFY(source->switchTo(openCopy(bytes), &error));
    QVERIFY(source->descriptor() != fd);
    // The file itself may now be overwritten: the text reads from the copy.
    QFile file(path);
    // WriteOnly empties the original at once, so any page still read from it would come out wrong.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    // With no room in the cache, the text has to be read through the new descriptor and cannot
    // come from pages kept earlier.
    TextSource::setCacheUnits(0);
    bool utf8 = false;
    QCOMPARE(text.toString(), plainText(bytes, &utf8));
    // The size is shared by all sources, so it is raised again, to 4194304 units, for the tests
    // that follow.
    TextSource::setCacheUnits(qsizetype(4) << 20);
    QVERIFY(!source->damaged());
}

void TestTextSource::blockSumsCoverTheFile_data()
{
    QTest::addColumn<qsizetype>("partBytes");
    // 4096 is two blocks of 2048, so each block lies within one part. With 3000 the first part
    // ends 952 bytes into the second block, and that block's sum needs bytes from two parts.
    QTest::newRow("parts of whole blocks") << qsizetype(4096);
    QTest::newRow("parts that cut blocks") << qsizetype(3000);
}

void TestTextSource::blockSumsCoverTheFile()
{
    QFETCH(qsizetype, partBytes);
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += QByteArray::number(i * 7) + "\n";
    TextSource::Options options;
    options.pageBytes = 1000;
    options.partBytes = partBytes;
    options.blockBytes = 2048;
    // The sum is not one that can be added up from pieces, so a block that spans two parts must
    // reach this function as a whole. Mixing in the size makes a block of the wrong length stand
    // out as well.
    options.blockSum = [](const char *data, qsizetype size) {
        return quint64(size) * 1000003u + quint64(qHash(QByteArrayView(data, size)));
    };
    TextSource::Summary summary;
    QString error;
    QVERIFY(TextSource::index(TextSource::inMemory(bytes), options, &summary, &error));
    std::vector<quint64> expected;
    // The file has 28411 bytes, which makes 14 blocks. The last holds the remaining 1787 bytes and
    // is summed at that length, without padding.
    for (qsizetype at = 0; at < bytes.size(); at += 2048)
        expected.push_back(
            options.blockSum(bytes.constData() + at, std::min<qsizetype>(2048, bytes.size() - at)));
    QCOMPARE(summary.blockSums, expected);
}

void TestTextSource::firstPagesComeFirst_data()
{
    QTest::addColumn<QByteArray>("tail"); // after many lines of UTF-8
    // Whether they come surely: a byte that is not UTF-8 may be met before they are ready.
    QTest::addColumn<bool>("surely");
    QTest::newRow("UTF-8 throughout") << QByteArray("\xC3\xA9nd\n") << true;
    // An E9 followed by "n" is not UTF-8, which makes the whole file Windows-1252, though this
    // shows only in its last bytes.
    QTest::newRow("not UTF-8 at the end") << QByteArray("\xE9nd\n") << false;
}

// While a file is indexed, its first pages come as a text of their own, once: the start of
// what the whole file reads as when it is UTF-8 throughout.
void TestTextSource::firstPagesComeFirst()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, surely);
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes += "line " + QByteArray::number(i) + " caf\xC3\xA9\r\n";
    bytes += tail;
    TextSource::Options options;
    options.pageBytes = 1000;
    options.partBytes = 10000;
    options.firstPagesBytes = 50000;
    std::atomic<int> calls{0};
    QString first;
    // The text is read out into a QString inside the callback, so it can still be compared once
    // indexing has finished.
    options.firstPages = [&](std::shared_ptr<const TextSource> source,
                             const TextSource::Summary &summary) {
        ++calls;
        // The beginning is announced as UTF-8 even in the row whose last bytes later turn the
        // whole file into Windows-1252.
        QCOMPARE(summary.encoding, Encoding::Utf8);
        first = Text::fromSource(source).toString();
    };
    TextSource::Summary summary;
    QString error;
    const auto source = TextSource::index(TextSource::inMemory(bytes), options, &summary, &error);
    QVERIFY(source);
    QVERIFY(calls.load() <= 1);
    if (surely)
        QCOMPARE(calls.load(), 1);
    // For the row with the invalid byte, no beginning at all is a valid result too, and there is
    // nothing to compare.
    if (calls.load() == 0)
        return;
    QVERIFY(first.size() >= 50000);
    QVERIFY(first.size() < 100000);
    const QString whole = Text::fromSource(source).toString();
    // Once the file has turned out to be Windows-1252, each é reads as two characters in the whole
    // text. The beginning was read as UTF-8, so it is compared with the bytes decoded that way.
    if (summary.encoding == Encoding::Utf8)
        QVERIFY(whole.startsWith(first));
    else
        QVERIFY(QString::fromUtf8(bytes)
                    .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                    .startsWith(first));
}

void TestTextSource::longerBeginningsFollow_data()
{
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<int>("threads");
    QTest::newRow("in memory, one thread") << Reading::InMemory << 1;
    QTest::newRow("read into memory, one thread") << Reading::IntoMemory << 1;
    QTest::newRow("read from the file, one thread") << Reading::FromFile << 1;
    // A thread count of 0 leaves the work to the pool.
    QTest::newRow("read into memory, the pool") << Reading::IntoMemory << 0;
    QTest::newRow("read from the file, the pool") << Reading::FromFile << 0;
}

// While the rest is indexed, ever longer beginnings of the text follow the first pages: each the
// start of the next and of the whole, and never the whole itself.
void TestTextSource::longerBeginningsFollow()
{
    QFETCH(Reading, reading);
    QFETCH(int, threads);
    QByteArray bytes;
    for (int i = 0; bytes.size() < 400000; ++i)
        bytes += "line " + QByteArray::number(i) + " caf\xC3\xA9\r\n";
    QTemporaryDir dir;
    QString path;
    const int fd = reading == Reading::InMemory ? -1 : openWritten(dir, bytes, &path);
    TextSource::Options options;
    options.pageBytes = 1000;
    options.partBytes = 10000;
    options.firstPagesBytes = 30000;
    options.threads = threads;
    // Without a wait between them, as many beginnings as possible arrive, which gives the
    // comparisons below something to work on.
    options.morePagesInterval = std::chrono::milliseconds(0);
    // With the pool, the callbacks may come from worker threads, so the list is guarded. The text
    // is built before the lock is taken, to hold it only briefly.
    std::mutex mutex;
    QStringList beginnings;
    const auto keep = [&](std::shared_ptr<const TextSource> source,
                          const TextSource::Summary &summary) {
        QCOMPARE(summary.encoding, Encoding::Utf8);
        const QString text = Text::fromSource(source).toString();
        const std::lock_guard lock(mutex);
        beginnings << text;
    };
    // The same function takes the first pages and the later ones, so the first entry of the list
    // must be the first pages.
    options.firstPages = keep;
    options.morePages = keep;
    std::shared_ptr<TextSource::Bytes> held;
    if (reading == Reading::InMemory) {
        held = TextSource::inMemory(bytes);
    } else if (reading == Reading::IntoMemory) {
        // Filled with a letter that is valid text. If a beginning were shown before the file's
        // bytes had arrived, the letters would turn up in it and it would no longer match the
        // whole.
        held = TextSource::inMemory(QByteArray(bytes.size(), 'x'));
        options.fillFrom = fd;
    } else {
        // The source gets a descriptor of its own, since the test closes its own below while pages
        // are still to be read.
        held = TextSource::fromDescriptor(::dup(fd), bytes.size());
    }
    TextSource::Summary summary;
    QString error;
    const auto source = TextSource::index(held, options, &summary, &error);
    if (fd >= 0)
        ::close(fd);
    QVERIFY2(source, qPrintable(error));
    const QString whole = Text::fromSource(source).toString();
    // On one thread at least ten beginnings are expected. With the pool the rest may be done
    // before further ones are made, so only the first is sure.
    QVERIFY(beginnings.size() >= (threads == 1 ? 10 : 1));
    QVERIFY(beginnings.first().size() >= 30000);
    for (qsizetype k = 0; k < beginnings.size(); ++k) {
        QVERIFY(beginnings[k].size() < whole.size());
        QVERIFY(whole.startsWith(beginnings[k]));
        if (k > 0)
            QVERIFY(beginnings[k].size() > beginnings[k - 1].size());
    }
}

// A beginning of a file being read into memory is shown before the rest is there: where its
// last page ends a byte into the next part (a CRLF split by the part's end), that byte must be
// the file's, not what the memory held before.
void TestTextSource::beginningReadIntoMemoryIsTheFilesOwn()
{
    constexpr qsizetype PartBytes = 10000;
    QByteArray bytes;
    for (int i = 0; bytes.size() < 10 * PartBytes; ++i)
        bytes += "line " + QByteArray::number(i) + "\n";
    // A CRLF across the end of the third part.
    QByteArray crlf(3 * PartBytes + 1, 'a');
    // The array holds 30001 bytes. The third part covers bytes 20000 to 29999, so the CR is its
    // last byte and the LF is the first of the fourth.
    crlf[3 * PartBytes - 1] = '\r';
    crlf[3 * PartBytes] = '\n';
    // As many bytes are put in as are taken out, so the file keeps its size.
    bytes.replace(0, crlf.size(), crlf);
    QTemporaryDir dir;
    QString path;
    const int fd = openWritten(dir, bytes, &path);
    TextSource::Options options;
    options.pageBytes = 1000;
    options.partBytes = PartBytes;
    options.firstPagesBytes = 2 * PartBytes;
    options.threads = 1;
    options.fillFrom = fd;
    QString first;
    options.firstPages = [&](std::shared_ptr<const TextSource> source,
                             const TextSource::Summary &) {
        first = Text::fromSource(source).toString();
    };
    TextSource::Summary summary;
    QString error;
    // The memory starts out full of "x". If the byte after the CR were taken from it too early,
    // the beginning would hold an "x" where the file has none.
    const auto source = TextSource::index(TextSource::inMemory(QByteArray(bytes.size(), 'x')),
                                          options, &summary, &error);
    ::close(fd);
    QVERIFY2(source, qPrintable(error));
    // The first 29999 letters and their break make exactly 30000 units, so a beginning of this
    // length is sure to contain the divided CRLF.
    QVERIFY(first.size() >= 3 * PartBytes);
    QVERIFY(!first.contains(QChar(0xFFFD)));
    QVERIFY(Text::fromSource(source).toString().startsWith(first));
}

// A job started from inside another, while the pool is taken, still gets done.
// What a page's byte order mark, CRs before LFs and sequences of every length make of places in
// it, in files long enough that whole blocks of bytes are counted at once and marks are kept.
void addPlaceRows()
{
    // Two tests use these rows, so both must fetch the same three columns. The head goes before
    // the random pieces and is either empty or a byte order mark.
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<Encoding>("encoding");
    // The pieces differ in how many bytes go to a unit: "\xE2\x82\xAC" is three for one, the
    // four-byte sequence four for two, a CRLF two for one. The run of spaces gives stretches of
    // plain ASCII.
    const QByteArrayList utf8{"a",  "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                              "\n", "\r", "\r\n",     "\r\r\n",       "                "};
    QTest::newRow("UTF-8") << utf8 << QByteArray() << Encoding::Utf8;
    QTest::newRow("UTF-8 after a byte order mark")
        << utf8 << QByteArray("\xEF\xBB\xBF") << Encoding::Utf8;
    // With so few one-byte characters, bytes and units are nearly everywhere out of step.
    QTest::newRow("UTF-8, four-byte sequences and CRLF only")
        << QByteArrayList{"\xF0\x9F\x98\x80", "\r\n", "x"} << QByteArray() << Encoding::Utf8;
    // The bytes C3 A9 are two characters here, although they would be one in UTF-8.
    QTest::newRow("Windows-1252 with CRLF")
        << QByteArrayList{"a", "\xE9", "\x80", "\xFF", "\r\n", "\r", "\n", "\xC3\xA9"}
        << QByteArray() << Encoding::Windows1252;
}

void TestTextSource::placesInAPageAgreeWithItsText_data()
{
    addPlaceRows();
}

void TestTextSource::placesInAPageAgreeWithItsText()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, head);
    QFETCH(Encoding, encoding);
    QRandomGenerator random(7);
    for (int round = 0; round < 4; ++round) {
        // The files grow from 1500 to 3600 pieces over the four rounds.
        const QByteArray bytes = head + piecesOf(pieces, 1500 + 700 * round, random);
        // Tells the codec that a mark at the start is to be skipped. It is set only when the head
        // has put one there.
        const bool first = !head.isEmpty();
        std::vector<PageCodec::Mark> marks;
        const PageCodec::Scan scan =
            PageCodec::scan(bytes.constData(), bytes.size(), encoding, first, &marks);
        QVERIFY(scan.valid);
        QVERIFY(marks.size() >= size_t(bytes.size() / PageCodec::MarkBytes) - 1);
        // The buffer is DecodeSlack units longer than the count from scan(). Each buffer given to
        // decode() here has this extra room.
        std::vector<char16_t> units(size_t(scan.units + PageCodec::DecodeSlack));
        QCOMPARE(PageCodec::decode(bytes.constData(), bytes.size(), encoding, first, units.data()),
                 scan.units);
        // The breaks before each unit, as the decoded text has them.
        std::vector<qsizetype> before(size_t(scan.units + 1), 0);
        // Running totals, one entry more than there are units, so the end has a value as well. For
        // "a\nb" they are 0, 0, 1, 1: the break counts from the unit after it.
        for (qsizetype u = 0; u < scan.units; ++u)
            before[size_t(u + 1)] = before[size_t(u)] + (units[size_t(u)] == u'\n');
        // Decodes everything up to the byte and counts the units. That is slow, but it does not
        // depend on placeOfUnit() or the marks, so it can check both. A byte gives at most one
        // unit, which bounds the buffer.
        const auto unitsBefore = [&](qsizetype byte) {
            std::vector<char16_t> out(size_t(byte + PageCodec::DecodeSlack));
            return PageCodec::decode(bytes.constData(), byte, encoding, first, out.data());
        };
        for (const PageCodec::Mark &mark : marks) {
            QCOMPARE(unitsBefore(mark.byte), qsizetype(mark.unit));
            QCOMPARE(qsizetype(mark.breaks), before[size_t(mark.unit)]);
        }
        // The end of the page is included, since a caret or a cut may stand there.
        for (qsizetype u = 0; u <= scan.units; ++u) {
            // The low half of a surrogate pair has no byte at which it starts, so no place can
            // point at it. The bounds come first because there is no unit at the very end to look
            // at.
            const bool secondHalf =
                u > 0 && u < scan.units && QChar::isLowSurrogate(units[size_t(u)]);
            // From the page's start, and from the last mark before the unit.
            PageCodec::Place from;
            // Marks are in rising order, so the last one that fits is the nearest. If none fits,
            // the place stays at the page's start.
            for (const PageCodec::Mark &mark : marks) {
                if (mark.unit <= u)
                    from = PageCodec::Place{mark.byte, mark.unit, mark.breaks};
            }
            for (const PageCodec::Place &start : {PageCodec::Place{}, from}) {
                const PageCodec::Place place = PageCodec::placeOfUnit(
                    bytes.constData(), bytes.size(), encoding, first, start, u);
                const QByteArray where =
                    QByteArray::number(u) + " from " + QByteArray::number(start.byte);
                // Asked for the second half of a pair, the place steps back to the first: in "z"
                // and an emoji, unit 2 gives unit 1, which starts at byte 1.
                QVERIFY2(place.unit == (secondHalf ? u - 1 : u), where.constData());
                QVERIFY2(place.breaks == before[size_t(place.unit)], where.constData());
                // Decoding up to the byte found must give exactly the units before the place. This
                // shows that the byte lies on a character's edge.
                QVERIFY2(unitsBefore(place.byte) == place.unit, where.constData());
            }
        }
    }
}

void TestTextSource::cutsCountTheirBreaks_data()
{
    addPlaceRows();
}

// A large file's text cut and edited at random, in memory (where its pages are cut by counting
// their bytes) and from the file (where they are decoded): every line count is the plain text's.
void TestTextSource::cutsCountTheirBreaks()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, head);
    QFETCH(Encoding, encoding);
    QRandomGenerator random(11);
    const QByteArray bytes = head + piecesOf(pieces, 120000, random);
    bool utf8 = false;
    const QString expected = plainText(bytes, &utf8);
    // Makes sure that the pieces drawn really produced the encoding named in the row, since the
    // codec's way of counting depends on it.
    QCOMPARE(utf8, encoding == Encoding::Utf8);
    std::vector<qsizetype> before(size_t(expected.size() + 1), 0);
    for (qsizetype u = 0; u < expected.size(); ++u)
        before[size_t(u + 1)] = before[size_t(u)] + (expected[u] == u'\n');
    // Takes the difference of two running totals, so each of the thousands of checks below costs
    // the same however long the stretch is.
    const auto breaksIn = [&](qsizetype at, qsizetype length) {
        return before[size_t(at + length)] - before[size_t(at)];
    };
    for (const Reading reading : {Reading::InMemory, Reading::IntoMemory, Reading::FromFile}) {
        // Pages of 65536 bytes in parts of 262144. The file has at least 120000 bytes, so its text
        // is spread over several pages and cuts fall inside them.
        const Indexed indexed = indexBytes(bytes, 64 << 10, 256 << 10, reading);
        QVERIFY(indexed.source);
        QCOMPARE(indexed.source->encoding(), encoding);
        const Text text = Text::fromSource(indexed.source);
        QCOMPARE(text.lineCount(), breaksIn(0, expected.size()) + 1);
        for (int i = 0; i < 2000; ++i) {
            // The text's end is a possible start. Only an empty stretch can follow it, and that
            // still counts as one line.
            const qsizetype at = random.bounded(expected.size() + 1);
            const qsizetype most = expected.size() - at;
            // Every third stretch has at most 40 units, so that both ends usually fall into one
            // page. The others may run on to the text's end.
            const qsizetype length = i % 3 == 0 ? random.bounded(std::min<qsizetype>(most, 40) + 1)
                                                : random.bounded(most + 1);
            const QByteArray where = QByteArray::number(at) + "+" + QByteArray::number(length);
            QVERIFY2(text.slice(at, length).lineCount() == breaksIn(at, length) + 1,
                     where.constData());
            // Removing a stretch takes away just the breaks inside it, even where it starts or
            // ends in the middle of a page.
            QVERIFY2(text.replaced(at, length, {}).lineCount() ==
                         breaksIn(0, expected.size()) - breaksIn(at, length) + 1,
                     where.constData());
        }
        // Stretches in order, shared however short, as a journal's edits rebuild a text.
        Text::Builder builder;
        QString built;
        for (qsizetype at = 0; at < expected.size();) {
            // About half of the stretches are 0 to 7 units long and the rest up to 2999. Lengths
            // of 0 do occur, so the builder must accept an empty stretch.
            const qsizetype length = std::min<qsizetype>(
                random.bounded(random.bounded(2) ? 8 : 3000), expected.size() - at);
            builder.appendShared(text, at, length);
            built += expected.mid(at, length);
            // Up to 49 units are left out between stretches, so the rebuilt text has joins where
            // the original had none. This may step past the end, which the loop's condition takes
            // care of.
            at += length + random.bounded(50);
            if (random.bounded(4) == 0) {
                // Text of its own between the shared stretches, with a break in it, so the line
                // count has to combine both kinds.
                builder.append(u"\n+");
                built += QStringLiteral("\n+");
            }
        }
        const Text rebuilt = builder.finish();
        QCOMPARE(rebuilt.lineCount(), built.count(u'\n') + 1);
        QVERIFY(rebuilt.contentEquals(built));
    }
}

void TestTextSource::poolRunsNestedJobs()
{
    std::atomic<qsizetype> total{0};
    // The outer jobs can occupy every thread, so an inner forEach() must not wait for a free one.
    // Each inner run adds 0 to 63, which is 2016, and 64 of them make 129024.
    TaskPool::forEach(64,
                      [&](qsizetype) { TaskPool::forEach(64, [&](qsizetype j) { total += j; }); });
    QCOMPARE(total.load(), qsizetype(64 * (63 * 64 / 2)));
    QVERIFY(TaskPool::threads() <= std::max(1, QThread::idealThreadCount()));
    QVERIFY(TaskPool::started() < TaskPool::threads() || TaskPool::threads() == 1);
}

void TestTextSource::orderedWorkStopsEarly()
{
    std::atomic<int> made{0};
    {
        // The block ends with most of the 100000 items not yet made. Leaving it must stop the
        // work, so that the count read afterwards is final.
        OrderedWork<qsizetype> work(
            100000,
            [&made](qsizetype i) {
                ++made;
                return i * 2;
            },
            4, 8);
        qsizetype value = 0;
        for (qsizetype i = 0; i < 10; ++i) {
            // Results come in the order of their index, whichever thread finished first: item 3
            // gives 6 as the fourth value.
            QVERIFY(work.next(value));
            QCOMPARE(value, i * 2);
        }
    }
    // Never more than the window ahead of what was taken.
    QVERIFY(made.load() <= 10 + 8);
    // Here everything is taken, so next() has to return false after the last item.
    OrderedWork<int> all(
        1000, [](qsizetype i) { return int(i); }, 0, 0);
    int value = 0;
    int count = 0;
    while (all.next(value)) {
        QCOMPARE(value, count);
        ++count;
    }
    // The loop would also end if the work gave up early, so the number of values is checked as
    // well as their order.
    QCOMPARE(count, 1000);
}

// Sets up a core application without a GUI, which is enough for tests that need no fonts or
// windows.
QTEST_GUILESS_MAIN(TestTextSource)

#include "tst_textsource.moc"
