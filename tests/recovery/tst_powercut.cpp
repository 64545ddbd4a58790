// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskmodel.h"
#include "documents/documentcommands.h"
#include "journaltestsupport.h"
#include "recovery/journalrecords.h"
#include "recovery/recoveryjournal.h"
#include "shell/documentjournal.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/filecallhook.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <set>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// The file operations of a save (by rename, and in place with a backup) and of a run of journal
// flushes with a compaction among them are recorded; for every point where the power could
// fail, each state the disk may be left in is built (DiskModel) and the program started on it.
// Then the saved file is its old content or its new one, whole, with its mode and attributes;
// the start offers every character typed before the last flush that was complete, exactly,
// asks nothing it should not, and the file opens as it is.
namespace {

constexpr std::chrono::seconds Wait{10};
const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
const QString Question =
    QStringLiteral("Recover the text that was not saved when Tarvik Text Editor last ended?");
// Enough for a point: each way a thing may go alone, against all others lost or kept, and then
// some chosen at random.
constexpr int StatesPerPoint = 24;

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0600)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray digestOf(const DiskModel::Image &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &folder : image.folders)
        hash.addData(folder.toUtf8() + '/');
    for (const auto &[path, file] : image.files) {
        hash.addData(path.toUtf8() + '\0' + QByteArray::number(file.mode) + '\0');
        hash.addData(file.data);
        for (const auto &[name, value] : file.attributes)
            hash.addData(name + '=' + value + '\0');
    }
    return hash.result();
}

enum class Scenario { SaveByRename, SaveInPlace, Journal };

// The journals this very process wrote, as a start after the power cut finds them: of a run that
// is no longer running. The header names its run (and its checksum is made anew); nothing else
// of the journal changes.
DiskModel::Image asEndedRun(DiskModel::Image image)
{
    using namespace JournalRecords;
    static const QRegularExpression own(QStringLiteral("^(.*/)\\d+-\\d+-([0-9a-f]+\\.journal.*)$"));
    std::map<QString, DiskModel::File> files;
    for (auto &[path, file] : image.files) {
        const QRegularExpressionMatch match = own.match(path);
        if (!match.hasMatch()) {
            files[path] = file;
            continue;
        }
        QByteArray bytes = file.data;
        const qsizetype headerAt = PreambleSize;
        if (bytes.size() >= headerAt + FrameSize && bytes[headerAt] == char(Type::Header)) {
            const qsizetype length = qFromLittleEndian<quint32>(bytes.constData() + headerAt + 1);
            JournalHeader header;
            if (bytes.size() >= headerAt + FrameSize + length &&
                parseHeader(QByteArrayView(bytes).sliced(headerAt + 5, length), &header)) {
                header.ownerPid = 999999999;
                header.ownerStartTime = 42;
                QByteArray record;
                appendRecord(record, Type::Header, headerPayload(header));
                bytes = bytes.left(headerAt) + record + bytes.mid(headerAt + FrameSize + length);
            }
        }
        file.data = bytes;
        files[match.captured(1) + QStringLiteral("999999999-42-") + match.captured(2)] = file;
    }
    image.files = files;
    return image;
}

// A built file is a new inode, where a power cut keeps the old one: the notes of the backups of
// saves name the files they are of by inode, and are made to name them as they are built.
void keepInodes(const QString &backups)
{
    for (const QString &name : QDir(backups).entryList({QStringLiteral("*.info")}, QDir::Files)) {
        QFile note(backups + QLatin1Char('/') + name);
        if (!note.open(QIODevice::ReadWrite))
            continue;
        QByteArray bytes = note.readAll();
        constexpr qsizetype Fixed = 8 + 1 + 8 * 4 + 4;
        if (bytes.size() < Fixed)
            continue;
        const QByteArray path = bytes.mid(Fixed);
        struct stat st {};
        if (::stat(path.constData(), &st) != 0)
            continue;
        qToLittleEndian(quint64(st.st_dev), bytes.data() + 25);
        qToLittleEndian(quint64(st.st_ino), bytes.data() + 33);
        note.seek(0);
        note.write(bytes);
    }
}

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();
    void everyStateAPowerCutLeaves_data();
    void everyStateAPowerCutLeaves();
    void cleanupTestCase();

private:
    QString docs() const { return m_root->filePath(QStringLiteral("docs")); }
    QString state() const { return m_root->filePath(QStringLiteral("state")); }
    QString file() const { return docs() + QStringLiteral("/doc.txt"); }
    QString journals() const { return state() + QStringLiteral("/tarvik-text-editor"); }
    void startEditor()
    {
        m_fakes = std::make_unique<FakeServices>();
        m_editor = std::make_unique<frmEditor>(m_fakes->services());
        m_editor->documents().setReadMeFolders({docs() + "/no-readme-here"});
    }
    void type(const QString &text)
    {
        m_editor->txtEdit().setSelStart(0);
        QTest::keyClicks(m_editor->txtEdit().widget(), text);
    }
    bool flush() { return m_editor->journal().journal().flushNow(Wait); }
    // What is wrong with a start on the disk as it is now; empty when nothing is.
    QString problemAtStart(Scenario scenario, int last);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
    QByteArray m_old;
    // The texts the flushes left, [0] the file's own; and after which operation each was done.
    QStringList m_texts;
    QList<int> m_doneAt;
    int m_states = 0;
};

void TestPowerCut::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(docs()));
    QVERIFY(QDir().mkpath(state()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state()));
    m_old.clear();
    // Several blocks, so that a file may be kept in part.
    for (int i = 0; m_old.size() < (14 << 10); ++i)
        m_old += "line " + QByteArray::number(i) + " of the file as it was\n";
    QVERIFY(writeFile(file(), m_old, 0640));
    QCOMPARE(::setxattr(QFile::encodeName(file()).constData(), "user.origin", "test", 4, 0), 0);
    m_texts.clear();
    m_doneAt.clear();
}

void TestPowerCut::cleanup()
{
    m_editor.reset();
    m_fakes.reset();
    m_root.reset();
}

void TestPowerCut::everyStateAPowerCutLeaves_data()
{
    QTest::addColumn<int>("scenario");
    QTest::newRow("save by rename") << int(Scenario::SaveByRename);
    QTest::newRow("save in place with a backup") << int(Scenario::SaveInPlace);
    QTest::newRow("journal flushes and a compaction") << int(Scenario::Journal);
}

void TestPowerCut::everyStateAPowerCutLeaves()
{
    QFETCH(int, scenario);
    const Scenario what = Scenario(scenario);
    if (what == Scenario::SaveInPlace)
        QCOMPARE(::link(QFile::encodeName(file()).constData(),
                        QFile::encodeName(docs() + "/second name.txt").constData()),
                 0);
    startEditor();
    m_fakes->fileDialog.answers << file();
    m_editor->documents().open();
    QCOMPARE(m_editor->caption(), Prefix + file());
    m_texts << m_editor->txtEdit().text();
    if (what != Scenario::Journal) {
        type(QStringLiteral("typed "));
        QVERIFY(flush());
    } else {
        m_editor->journal().journal().setCompaction(3, 1 << 20);
    }

    // From here on every call is recorded.
    DiskModel model;
    QVERIFY(model.start(m_root->path()));
    {
        FileCallHook hook;
        hook.watch({m_root->path()});
        hook.setBefore([&model](const SystemCalls::Call &call) { model.before(call); });
        hook.setRecorder(
            [&model](const SystemCalls::Call &call, long result) { model.after(call, result); });
        if (what == Scenario::Journal) {
            for (int i = 1; i <= 7; ++i) {
                type(QStringLiteral("k%1 ").arg(i));
                QVERIFY(flush());
                QVERIFY(m_editor->journal().journal().waitForCopy(Wait));
                m_texts << m_editor->txtEdit().text();
                m_doneAt << model.operations();
            }
        } else {
            m_texts << m_editor->txtEdit().text();
            m_fakes->fileDialog.answers << file();
            m_fakes->prompter.answers << MsgBox::Yes;
            QVERIFY(m_editor->documents().saveAs());
            QVERIFY(flush()); // the journal's removal with it
            m_doneAt << model.operations();
        }
        m_editor.reset();
    }
    if (what == Scenario::Journal) {
        // A compaction is part of what is checked: a journal that never compacts fails here.
        QVERIFY2(
            model.renamedOver(QStringLiteral(".journal.new"), m_doneAt.first(), model.operations()),
            "the journal was never compacted");
    }

    std::set<QByteArray> checked;
    QStringList problems;
    const int points = model.operations();
    for (int point = 0; point <= points; ++point) {
        // The last flush (or save) done by then: what must come back.
        int last = 0;
        while (last < m_doneAt.size() && m_doneAt[last] <= point)
            ++last;
        for (const DiskModel::Image &image : model.statesAt(point, StatesPerPoint)) {
            const QByteArray digest = digestOf(image) + char(last);
            if (!checked.insert(digest).second)
                continue;
            ++m_states;
            QVERIFY(DiskModel::build(asEndedRun(image), m_root->path()));
            keepInodes(journals() + QStringLiteral("/backups"));
            const QString problem = problemAtStart(what, last);
            if (!problem.isEmpty())
                problems << QStringLiteral("after %1: %2").arg(model.describe(point - 1), problem);
            m_editor.reset();
            m_fakes.reset();
        }
    }
    qInfo("%s: %d points, %d states, %d wrong", QTest::currentDataTag(), points + 1,
          int(checked.size()), int(problems.size()));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 5).join(QStringLiteral("\n"))));
}

QString TestPowerCut::problemAtStart(Scenario scenario, int last)
{
    startEditor();
    // Yes to whatever is asked: put back, recover, keep.
    for (int i = 0; i < 8; ++i)
        m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    const QList<FakePrompter::Call> asked = m_fakes->prompter.calls;
    const QString recovered = m_editor->txtEdit().text();
    const bool offered = m_editor->txtEdit().isModified();
    QFile saved(file());
    const QByteArray onDisk = saved.open(QIODevice::ReadOnly) ? saved.readAll() : "<missing>";
    saved.close();

    if (scenario != Scenario::Journal) {
        const QByteArray typed = m_texts.last().toUtf8();
        if (onDisk != m_old && onDisk != typed)
            return QStringLiteral("the file is neither old nor new: %1 bytes, asked %2")
                .arg(onDisk.size())
                .arg(asked.size());
        struct stat st {};
        char value[16] = {};
        if (::stat(QFile::encodeName(file()).constData(), &st) != 0 ||
            (st.st_mode & 07777) != 0640 ||
            ::getxattr(QFile::encodeName(file()).constData(), "user.origin", value, sizeof value) !=
                4)
            return QStringLiteral("the file lost its mode or attributes");
        if (scenario == Scenario::SaveInPlace &&
            QFile(docs() + "/second name.txt").size() != onDisk.size())
            return QStringLiteral("the other link does not see the file");
        // Saved: nothing to recover and nothing to ask. Not saved: the text comes back.
        const bool putBackAsked = !asked.isEmpty() && asked.first().text.contains("Put that back");
        const qsizetype questions = asked.size() - (putBackAsked ? 1 : 0);
        if (onDisk == typed && !offered && questions != 0)
            return QStringLiteral("saved, but a start asks: ") + asked.last().text.left(160);
        if (onDisk == m_old) {
            if (!offered || recovered != m_texts.last())
                return QStringLiteral("not saved, and the typed text does not come back (asked "
                                      "%1)")
                    .arg(asked.isEmpty() ? QStringLiteral("nothing") : asked.last().text.left(160));
        }
        if (offered && recovered != m_texts.last())
            return QStringLiteral("another text comes back");
        for (const FakePrompter::Call &call : asked) {
            if (call.text.contains(QStringLiteral("changed on disk")) ||
                call.text.contains(QStringLiteral("was damaged")))
                return QStringLiteral("a wrong question: ") + call.text.left(200);
        }
    } else {
        if (onDisk != m_old)
            return QStringLiteral("the document's file changed");
        // Every flush done by then, and perhaps the one under way.
        const QStringList acceptable = m_texts.mid(last > 0 ? last : 1);
        if (last > 0 && !offered)
            return QStringLiteral("nothing comes back of %1 complete flushes (asked: %2)")
                .arg(last)
                .arg(asked.isEmpty() ? QStringLiteral("nothing") : asked.first().text.left(200));
        if (offered && !acceptable.contains(recovered))
            return QStringLiteral("%1 characters come back (%3...), not the text of flush %2 or "
                                  "later (%4...)")
                .arg(recovered.size())
                .arg(last)
                .arg(recovered.left(24), m_texts.value(last).left(24));
        for (const FakePrompter::Call &call : asked) {
            const bool question = call.text.startsWith(Question);
            if (!question || call.text.contains(QStringLiteral("changed on disk")) ||
                call.text.contains(QStringLiteral("was damaged")))
                return QStringLiteral("a wrong question: ") + call.text.left(200);
        }
    }

    // The file opens as it is, asking nothing, in a window that has nothing to recover.
    m_editor.reset();
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    m_fakes->fileDialog.answers << file();
    m_editor->documents().open();
    if (m_editor->caption() != Prefix + file() || !m_fakes->prompter.calls.isEmpty() ||
        m_editor->txtEdit().text().toUtf8() != onDisk)
        return QStringLiteral("the file does not open as it is");
    return QString();
}

void TestPowerCut::cleanupTestCase()
{
    qInfo("%d crash states checked in all", m_states);
}

QTEST_MAIN(TestPowerCut)
#include "tst_powercut.moc"
