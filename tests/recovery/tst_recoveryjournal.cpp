#include "recovery/journalfolder.h"
#include "recovery/journalreader.h"
#include "recovery/recoveryjournal.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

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

QString journalText(const RecoveryJournal &journal)
{
    QFile file(journal.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no journal>");
    const JournalContents read = readJournal(file.readAll());
    return read.status == JournalContents::Status::Ok && !read.damaged ? read.text.toString()
                                                                       : QStringLiteral("<bad>");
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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecoveryJournal> m_journal;
    Document m_doc;
};

void TestRecoveryJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_doc.text = Text(QStringLiteral("line one\nline two\n"));
    m_journal = std::make_unique<RecoveryJournal>(
        m_dir->filePath(QStringLiteral("state/tarvik-text-editor")), [this] { return m_doc.text; },
        [] {
            DocumentOrigin origin;
            origin.name = QStringLiteral("/somewhere/notes.txt");
            return origin;
        });
    m_doc.journal = m_journal.get();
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

QTEST_GUILESS_MAIN(TestRecoveryJournal)
#include "tst_recoveryjournal.moc"
