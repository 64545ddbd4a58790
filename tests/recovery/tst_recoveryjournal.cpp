// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textfilereader.h"
#include "journaltestsupport.h"
#include "recovery/journalfolder.h"
#include "recovery/journalreader.h"
#include "recovery/recoveryjournal.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr std::chrono::seconds Wait{10};

// A document as the text area would report it: every change goes to the journal too.
struct Document {
    Text text;
    RecoveryJournal *journal = nullptr;
    void edit(qsizetype position, qsizetype removed, const QString &inserted)
    {
        text = text.replaced(position, removed, inserted);
        journal->noteChange(position, removed, inserted.size());
    }
};

// The journal's text; one that starts from its document's file is put on `fileText`.
QString journalText(const RecoveryJournal &journal, const Text *fileText = nullptr)
{
    QFile file(journal.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no journal>");
    JournalReading how;
    if (fileText)
        how.fileText = [fileText] { return fileText; };
    const JournalContents read = readJournal(file.readAll(), how);
    return read.status == JournalContents::Status::Ok && !read.damaged ? read.text.toString()
                                                                       : QStringLiteral("<bad>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Lines of letters, as many bytes as asked.
QByteArray lines(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = i % 64 == 63 ? '\n' : char('a' + i % 26);
    return bytes;
}

} // namespace

class TestRecoveryJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void writtenOnlyWhileModified();
    void flushesCarryOnlyTheChanges_data();
    void flushesCarryOnlyTheChanges();
    void changeThatDoesNotAddUpWritesTheWholeText();
    void writtenSoonAfterTypingAndDuringLongTyping();
    void keptJournalOutlivesEverythingElse();
    void unusableFolderKeepsNoJournal();
    void firstFlushIsInProportionToTheEdits_data();
    void firstFlushIsInProportionToTheEdits();
    void fileChangedOnDiskTakesACopy_data();
    void fileChangedOnDiskTakesACopy();
    void editOfMostOfTheTextIsACopy_data();
    void editOfMostOfTheTextIsACopy();
    void failedCopyKeepsTheJournalOfEdits();
    void endingDuringTheCopyKeepsEverything_data();
    void endingDuringTheCopyKeepsEverything();
    void unavailableIsSaidOnce();
    void removedJournalIsWrittenAgain_data();
    void removedJournalIsWrittenAgain();
    void longJournalIsCompacted_data();
    void longJournalIsCompacted();

private:
    // Writes a file and loads it as File > Open does: the text, and the file as its origin.
    bool open(const QByteArray &bytes);
    QString folder() const { return m_dir->filePath(QStringLiteral("state/tarvik-text-editor")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecoveryJournal> m_journal;
    Document m_doc;
    DocumentOrigin m_origin;
    QString m_file;
    Text m_fileText;
};

void TestRecoveryJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_doc.text = Text(QStringLiteral("line one\nline two\n"));
    m_origin = DocumentOrigin();
    m_origin.name = QStringLiteral("/somewhere/notes.txt");
    m_journal = std::make_unique<RecoveryJournal>(
        folder(), [this] { return m_doc.text; }, [this] { return m_origin; });
    m_doc.journal = m_journal.get();
}

bool TestRecoveryJournal::open(const QByteArray &bytes)
{
    m_file = m_dir->filePath(QStringLiteral("document.txt"));
    if (!writeFile(m_file, bytes))
        return false;
    const TextFileReader::TextResult read = TextFileReader::readText(m_file);
    if (!read.ok)
        return false;
    m_fileText = read.decoded.text;
    m_doc.text = m_fileText;
    m_origin.name = m_origin.path = m_file;
    m_origin.file = read.identity;
    m_origin.format = read.decoded.format;
    m_journal->noteLoaded();
    return true;
}

void TestRecoveryJournal::cleanup()
{
    m_journal.reset();
    m_dir.reset();
}

void TestRecoveryJournal::writtenOnlyWhileModified()
{
    m_doc.edit(0, 0, QStringLiteral("unmodified? "));
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(m_journal->filePath(), QString());

    m_journal->noteModified(true);
    m_doc.edit(0, 0, QStringLiteral("x"));
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(journalText(*m_journal), m_doc.text.toString());
    const QFileInfo info(m_journal->filePath());
    QCOMPARE(int(info.permissions() & 0x0077), 0); // nothing for group or others
    QCOMPARE(int(QFileInfo(info.path()).permissions() & 0x0077), 0);

    // Saved: the journal goes, and comes back with the next change.
    m_journal->noteModified(false);
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(!QFile::exists(m_journal->filePath()));
    m_journal->noteModified(true);
    m_doc.edit(1, 1, QStringLiteral("yz"));
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(journalText(*m_journal), m_doc.text.toString());

    // Given up (No to saving) while the text stays: gone until the next change.
    m_journal->discard();
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(!QFile::exists(m_journal->filePath()));
    m_doc.edit(0, 0, QStringLiteral("again "));
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(journalText(*m_journal), m_doc.text.toString());
}

void TestRecoveryJournal::flushesCarryOnlyTheChanges_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("where");

    QTest::newRow("typing at the end") << qsizetype(1000) << "end";
    QTest::newRow("typing in a large document") << qsizetype(4 << 20) << "middle";
    QTest::newRow("edits all over a large document") << qsizetype(4 << 20) << "anywhere";
}

// After the base, a flush costs tens of bytes per typed character, whatever the document's size.
void TestRecoveryJournal::flushesCarryOnlyTheChanges()
{
    QFETCH(qsizetype, size);
    QFETCH(QString, where);
    QString initial;
    for (qsizetype i = 0; i < size; ++i)
        initial.append(QChar(char16_t(i % 50 == 49 ? u'\n' : u'a' + i % 26)));
    m_doc.text = Text(initial);
    m_journal->noteModified(true);
    QVERIFY(m_journal->flushNow(Wait));
    const quint64 afterBase = m_journal->bytesWritten();
    QVERIFY(afterBase >= quint64(size));

    QRandomGenerator random(7);
    constexpr int Characters = 300;
    qsizetype at = where == "end" ? m_doc.text.size() : size / 2;
    for (int i = 0; i < Characters; ++i) {
        if (where == "anywhere" && i % 10 == 0)
            at = qsizetype(random.bounded(quint32(m_doc.text.size())));
        if (i % 25 == 24) {
            m_doc.edit(at - 1, 1, QString()); // a backspace
            --at;
        } else {
            m_doc.edit(at, 0, QString(QChar(char16_t(u'A' + i % 26))));
            ++at;
        }
        if (i % 5 == 4)
            QVERIFY(m_journal->flushNow(Wait));
    }
    QVERIFY(m_journal->flushNow(Wait));
    const double perCharacter = double(m_journal->bytesWritten() - afterBase) / Characters;
    QVERIFY2(perCharacter < 40, qPrintable(QString::number(perCharacter)));
    QVERIFY(journalText(*m_journal) == m_doc.text.toString());
}

// The stock widget reports a whole-text replacement one block end too long; such a change is
// never pieced in, the whole text is written again.
void TestRecoveryJournal::changeThatDoesNotAddUpWritesTheWholeText()
{
    m_journal->noteModified(true);
    QVERIFY(m_journal->flushNow(Wait));
    const qsizetype before = m_doc.text.size();
    m_doc.text = Text(QStringLiteral("something else entirely"));
    m_journal->noteChange(0, before + 1, m_doc.text.size() + 1);
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(journalText(*m_journal), m_doc.text.toString());

    // Counts that add up but claim a different text: the length tells.
    m_doc.text = Text(QStringLiteral("short"));
    m_journal->noteChange(0, 1, 1);
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(journalText(*m_journal), QStringLiteral("short"));
}

void TestRecoveryJournal::writtenSoonAfterTypingAndDuringLongTyping()
{
    m_journal->setDelays(std::chrono::milliseconds(50), std::chrono::milliseconds(300));
    m_journal->noteModified(true);
    m_doc.edit(0, 0, QStringLiteral("a pause follows"));
    QTRY_COMPARE_WITH_TIMEOUT(journalText(*m_journal), m_doc.text.toString(), 5000);

    // Typing that never pauses for the quiet delay still reaches the disk.
    m_journal->setDelays(std::chrono::milliseconds(10000), std::chrono::milliseconds(300));
    bool written = false;
    for (int i = 0; i < 400 && !written; ++i) {
        m_doc.edit(0, 0, QStringLiteral("k"));
        QTest::qWait(10);
        const QString onDisk = journalText(*m_journal);
        written = onDisk.startsWith(QStringLiteral("kk")) &&
                  onDisk.endsWith("a pause follows" + QStringLiteral("line one\nline two\n"));
    }
    QVERIFY(written);
}

// An ending that asks nothing: the journal is brought up to date and nothing removes it after.
void TestRecoveryJournal::keptJournalOutlivesEverythingElse()
{
    m_journal->noteModified(true);
    m_doc.edit(0, 0, QStringLiteral("typed before the logout "));
    m_journal->keep();
    QVERIFY(m_journal->isKept());
    const QString kept = m_doc.text.toString();
    QCOMPARE(journalText(*m_journal), kept);

    m_doc.edit(0, 0, QStringLiteral("ignored "));
    m_journal->discard();
    m_journal->noteModified(false);
    m_journal->noteLoaded();
    const QString path = m_journal->filePath();
    m_journal.reset();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(readJournal(file.readAll()).text.toString(), kept);
}

void TestRecoveryJournal::unusableFolderKeepsNoJournal()
{
    // The folder's place is taken by a symbolic link: nothing is written through it.
    const QString target = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("state"))));
    QVERIFY(QFile::link(target, m_dir->filePath(QStringLiteral("state/tarvik-text-editor"))));
    m_journal->noteModified(true);
    m_doc.edit(0, 0, QStringLiteral("x"));
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(m_journal->filePath(), QString());
    QVERIFY(QDir(target).isEmpty());
}

void TestRecoveryJournal::firstFlushIsInProportionToTheEdits_data()
{
    QTest::addColumn<qsizetype>("size"); // of the file; 0: a new document
    QTest::addColumn<int>("typed");

    QTest::newRow("a file of 8 MB, one key") << qsizetype(8 << 20) << 1;
    QTest::newRow("a file of 8 MB, a paste of 1000 characters") << qsizetype(8 << 20) << 1000;
    QTest::newRow("a new document") << qsizetype(0) << 200;
}

// A document held from its file is journalled as the file and the edits: the first flush writes
// bytes in proportion to what was typed, not to the document, and the journal put on the file's
// text gives the document back.
void TestRecoveryJournal::firstFlushIsInProportionToTheEdits()
{
    QFETCH(qsizetype, size);
    QFETCH(int, typed);
    if (size > 0)
        QVERIFY(open(lines(size)));
    m_journal->noteModified(true);
    m_doc.edit(m_doc.text.size() / 2, size > 0 ? 3 : 0, QString(typed, QLatin1Char('K')));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY2(m_journal->bytesWritten() < quint64(typed) * 3 + 1000,
             qPrintable(QString::number(m_journal->bytesWritten())));
    QCOMPARE(m_journal->dependsOnFile(), size > 0);
    QVERIFY(journalText(*m_journal, size > 0 ? &m_fileText : nullptr) == m_doc.text.toString());

    // The flushes after it carry only their own edits, as before.
    const quint64 first = m_journal->bytesWritten();
    m_doc.edit(0, 0, QStringLiteral("more"));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(m_journal->bytesWritten() - first < 100);
    QVERIFY(journalText(*m_journal, size > 0 ? &m_fileText : nullptr) == m_doc.text.toString());
}

void TestRecoveryJournal::fileChangedOnDiskTakesACopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("copied");

    QTest::newRow("other bytes") << "bytes" << true;
    QTest::newRow("truncated") << "truncate" << true;
    QTest::newRow("removed") << "remove" << true;
    QTest::newRow("touched, same bytes") << "touch" << false;
    QTest::newRow("replaced by an identical copy") << "copy" << false;
}

// Once the file no longer holds the bytes the edits start from, a copy of the text is written in
// the background and takes the journal's place; a file merely touched keeps serving.
void TestRecoveryJournal::fileChangedOnDiskTakesACopy()
{
    QFETCH(QString, change);
    QFETCH(bool, copied);
    const QByteArray bytes = lines(3 << 20);
    QVERIFY(open(bytes));
    m_journal->noteModified(true);
    m_doc.edit(10, 0, QStringLiteral("first "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(m_journal->dependsOnFile());

    const QByteArray path = QFile::encodeName(m_file);
    const timespec later[2] = {{4000000000, 0}, {4000000000, 0}};
    if (change == "bytes") {
        QByteArray other = bytes;
        other[5] = '#';
        QVERIFY(writeFile(m_file, other));
    } else if (change == "truncate") {
        QVERIFY(::truncate(path.constData(), 100) == 0);
    } else if (change == "remove") {
        QVERIFY(QFile::remove(m_file));
    } else if (change == "touch") {
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), later, 0) == 0);
    } else if (change == "copy") {
        QVERIFY(writeFile(m_file + ".copy", bytes));
        QVERIFY(::rename(QFile::encodeName(m_file + ".copy").constData(), path.constData()) == 0);
    }
    m_doc.edit(0, 0, QStringLiteral("second "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(m_journal->waitForNeededCopy(Wait));
    // Edits after the copy began follow it into the journal that replaces the old one.
    m_doc.edit(m_doc.text.size(), 0, QStringLiteral(" third"));
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(m_journal->dependsOnFile(), !copied);
    QVERIFY(journalText(*m_journal, copied ? nullptr : &m_fileText) == m_doc.text.toString());
    QVERIFY(!QFile::exists(m_journal->filePath() + ".new"));
}

void TestRecoveryJournal::editOfMostOfTheTextIsACopy_data()
{
    QTest::addColumn<qsizetype>("size"); // of the file; 0: a new document
    QTest::addColumn<bool>("beforeFirstFlush");
    QTest::addColumn<bool>("copied");

    QTest::newRow("a file's whole text replaced") << qsizetype(4 << 20) << false << true;
    QTest::newRow("a file's whole text replaced before the journal began")
        << qsizetype(4 << 20) << true << true;
    QTest::newRow("a large paste into a new document") << qsizetype(0) << false << true;
    QTest::newRow("a short file's whole text replaced") << qsizetype(4096) << false << false;
}

// An edit that rewrites most of a large text (Replace of the whole document) is journalled as a
// copy of the text, which supersedes the journal of edits, and the edits after it follow it.
void TestRecoveryJournal::editOfMostOfTheTextIsACopy()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, beforeFirstFlush);
    QFETCH(bool, copied);
    if (size > 0)
        QVERIFY(open(lines(size)));
    m_journal->noteModified(true);
    if (!beforeFirstFlush) {
        m_doc.edit(0, 0, QStringLiteral("first "));
        QVERIFY(m_journal->flushNow(Wait));
        QCOMPARE(m_journal->dependsOnFile(), size > 0);
    }
    const qsizetype length = size > 0 ? m_doc.text.size() : qsizetype(3 << 20);
    QString replaced = size > 0 ? m_doc.text.toString() : QString::fromLatin1(lines(length));
    replaced.replace(QLatin1Char('e'), QLatin1Char('E'));
    m_doc.edit(0, size > 0 ? m_doc.text.size() : 0, replaced);
    QVERIFY(m_journal->flushNow(Wait));
    QCOMPARE(m_journal->dependsOnFile(), size > 0 && !copied);
    QVERIFY(journalText(*m_journal, copied ? nullptr : &m_fileText) == m_doc.text.toString());

    m_doc.edit(7, 2, QStringLiteral("after"));
    const quint64 before = m_journal->bytesWritten();
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(m_journal->bytesWritten() - before < 100);
    QVERIFY(journalText(*m_journal, copied ? nullptr : &m_fileText) == m_doc.text.toString());
}

// A copy that cannot be written (here: its place is taken) never costs the journal of edits
// anything: it goes on, complete.
void TestRecoveryJournal::failedCopyKeepsTheJournalOfEdits()
{
    QVERIFY(open(lines(1 << 20)));
    m_journal->noteModified(true);
    m_doc.edit(0, 0, QStringLiteral("kept "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(QDir().mkpath(m_journal->filePath() + ".new"));
    QVERIFY(writeFile(m_file, "someone else's text\n"));
    m_doc.edit(5, 0, QStringLiteral("all "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(m_journal->waitForNeededCopy(Wait));
    m_doc.edit(0, 0, QStringLiteral("and more: "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(m_journal->dependsOnFile());
    QVERIFY(journalText(*m_journal, &m_fileText) == m_doc.text.toString());
}

void TestRecoveryJournal::endingDuringTheCopyKeepsEverything_data()
{
    QTest::addColumn<bool>("logout"); // else the journal simply goes, as at a crash of the GUI

    QTest::newRow("ended at once") << false;
    QTest::newRow("ended as a logout does") << true;
}

// The program ends while the copy is being written: it is given up, and the journal holds
// everything, whether the copy got to replace it or not.
void TestRecoveryJournal::endingDuringTheCopyKeepsEverything()
{
    QFETCH(bool, logout);
    QVERIFY(open(lines(32 << 20)));
    m_journal->noteModified(true);
    m_doc.edit(0, 0, QStringLiteral("before "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(writeFile(m_file, "changed\n"));
    m_doc.edit(0, 0, QStringLiteral("typed "));
    QVERIFY(m_journal->flushNow(Wait));
    m_doc.edit(0, 0, QStringLiteral("last "));
    if (logout)
        m_journal->keep();
    else
        QVERIFY(m_journal->flushNow(Wait));
    const QString path = m_journal->filePath();
    const bool copied = !m_journal->dependsOnFile();
    m_journal.reset();
    QVERIFY(!QFile::exists(path + ".new"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    JournalReading how;
    if (!copied)
        how.fileText = [this] { return &m_fileText; };
    const JournalContents read = readJournal(file.readAll(), how);
    QCOMPARE(read.status, JournalContents::Status::Ok);
    QVERIFY(read.text.contentEquals(m_doc.text));
}

// A folder that refuses journals is said once, however often the text changes after.
void TestRecoveryJournal::unavailableIsSaidOnce()
{
    const QString target = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("state"))));
    QVERIFY(QFile::link(target, folder()));
    QSignalSpy said(m_journal.get(), &RecoveryJournal::unavailable);
    m_journal->noteModified(true);
    for (int i = 0; i < 3; ++i) {
        m_doc.edit(0, 0, QStringLiteral("x"));
        QVERIFY(m_journal->flushNow(Wait));
    }
    QCOMPARE(said.size(), 1);
    QVERIFY(said.first().first().toString().contains(QStringLiteral("symbolic link")));
}

void TestRecoveryJournal::removedJournalIsWrittenAgain_data()
{
    QTest::addColumn<bool>("folder"); // the whole folder, else only the journal

    QTest::newRow("the journal removed") << false;
    QTest::newRow("the folder removed") << true;
}

// Someone removes the journal, or its folder, while the program runs: appending to the removed
// file would only look like keeping it; the next change writes a whole journal again.
void TestRecoveryJournal::removedJournalIsWrittenAgain()
{
    QFETCH(bool, folder);
    QVERIFY(open(lines(1 << 16)));
    m_journal->noteModified(true);
    m_doc.edit(0, 0, QStringLiteral("one "));
    QVERIFY(m_journal->flushNow(Wait));
    const QString first = m_journal->filePath();
    QVERIFY(folder ? QDir(this->folder()).removeRecursively() : QFile::remove(first));
    m_doc.edit(0, 0, QStringLiteral("two "));
    QVERIFY(m_journal->flushNow(Wait));
    // The failure reaches the journal through the event loop.
    QCoreApplication::processEvents();
    m_doc.edit(0, 0, QStringLiteral("three "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(QFile::exists(m_journal->filePath()));
    QVERIFY(journalText(*m_journal) == m_doc.text.toString());
}

void TestRecoveryJournal::longJournalIsCompacted_data()
{
    QTest::addColumn<bool>("file");  // a journal of a file's edits, else of a new document
    QTest::addColumn<QString>("by"); // what makes it long: many flushes, or much text

    for (const bool file : {false, true}) {
        const char *what = file ? "a file's journal" : "a new document's journal";
        QTest::addRow("%s, many small flushes", what) << file << "flushes";
        QTest::addRow("%s, more text typed than the text holds", what) << file << "text";
    }
}

// A journal that only ever grew would take longer and longer to read back, and for a file's, would
// go on needing the file: past so many flushes, or past the text's own size in typed text, a copy
// of the text replaces it, with the edits that came meanwhile, and the flushes after follow it.
void TestRecoveryJournal::longJournalIsCompacted()
{
    QFETCH(bool, file);
    QFETCH(QString, by);
    if (file)
        QVERIFY(open(lines(8 << 10)));
    else
        m_doc.text = Text(QString::fromLatin1(lines(8 << 10)));
    constexpr int Flushes = 16;
    m_journal->setCompaction(Flushes, 4 << 10);
    m_journal->noteModified(true);

    // Far past the limits: whichever trips first, the journal is compacted along the way.
    const int rounds = by == "flushes" ? 6 * Flushes : 24;
    const QString typed = by == "flushes" ? QStringLiteral("k") : QString(2 << 10, QChar(u'T'));
    qint64 longest = 0;
    for (int i = 0; i < rounds; ++i) {
        m_doc.edit((i * 37) % m_doc.text.size(), by == "text" ? typed.size() / 2 : 0, typed);
        QVERIFY(m_journal->flushNow(Wait));
        QVERIFY(m_journal->waitForCopy(Wait));
        longest = std::max(longest, QFileInfo(m_journal->filePath()).size());
    }
    QFile journal(m_journal->filePath());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const JournalContents read = readJournal(journal.readAll());
    QCOMPARE(read.status, JournalContents::Status::Ok);
    QCOMPARE(read.base, JournalContents::Base::Snapshot);
    QVERIFY(read.sealed);
    QVERIFY2(read.editCount <= Flushes, qPrintable(QString::number(read.editCount)));
    QVERIFY(read.text.contentEquals(m_doc.text));
    QVERIFY(!m_journal->dependsOnFile());
    // Never much more than a copy of the text and the edits that may follow it.
    const qint64 bound = 3 * m_doc.text.size() + Flushes * (typed.size() * 3 + 64) + (8 << 10);
    QVERIFY2(longest < bound, qPrintable(QStringLiteral("%1 >= %2").arg(longest).arg(bound)));
    QVERIFY(!QFile::exists(m_journal->filePath() + ".new"));

    // The journal as compacted goes on: what comes after is there too.
    m_doc.edit(0, 0, QStringLiteral("last "));
    QVERIFY(m_journal->flushNow(Wait));
    QVERIFY(journalText(*m_journal) == m_doc.text.toString());
}

QTEST_GUILESS_MAIN(TestRecoveryJournal)
#include "tst_recoveryjournal.moc"
