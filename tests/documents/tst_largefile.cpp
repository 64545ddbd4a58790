// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documents/textfilereader.h"
#include "documentstestsupport.h"
#include "editing/textsearch.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QApplication>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

// The file, and the address space the test runs in: well below the file's size, so that the
// document can only be opened by reading the file on demand.
constexpr qint64 kFileBytes = qint64(2) << 30;
constexpr rlim_t kAddressSpace = rlim_t(900) << 20;
const QByteArray kLastLine = "and at the very end a zephyrine appears once\n";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

QByteArray block()
{
    QByteArray lines;
    for (int i = 0; lines.size() < (1 << 20) - 100; ++i)
        lines += "line " + QByteArray::number(i) + " of a file larger than the memory allowed\n";
    return lines;
}

// Writes the file a block at a time: nothing of its size is ever held.
bool writeLarge(const QString &path, const QByteArray &unit)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 done = 0; done + unit.size() + kLastLine.size() <= kFileBytes;
         done += unit.size()) {
        if (file.write(unit) != unit.size())
            return false;
    }
    return file.write(kLastLine) == kLastLine.size();
}

// Whether the file holds the large file's bytes with `inserted` put at `offset`, compared a
// block at a time.
bool holdsWithInsertion(const QString &path, const QByteArray &unit, qint64 offset,
                        const QByteArray &inserted)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 units = (kFileBytes - kLastLine.size()) / unit.size();
    const qint64 expectedSize = units * unit.size() + kLastLine.size() + inserted.size();
    if (file.size() != expectedSize)
        return false;
    qint64 at = 0;
    const auto expect = [&](const QByteArray &bytes) {
        const QByteArray got = file.read(bytes.size());
        at += bytes.size();
        return got == bytes;
    };
    for (qint64 k = 0; k < units; ++k) {
        const qint64 start = k * unit.size();
        if (offset >= start && offset < start + unit.size()) {
            const qsizetype into = qsizetype(offset - start);
            if (!expect(unit.left(into)) || !expect(inserted) || !expect(unit.mid(into)))
                return false;
        } else if (!expect(unit)) {
            return false;
        }
    }
    return expect(kLastLine);
}

} // namespace

// A file far larger than the address space the program may use opens, scrolls, finds and
// saves exactly.
class TestLargeFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensScrollsFindsAndSaves();
};

void TestLargeFile::initTestCase()
{
    prepareTestEnvironment();
    if (kSanitized)
        QSKIP("the sanitizers reserve more address space than the limit allows");
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &limit), 0);
    QVERIFY(limit.rlim_cur <= kAddressSpace);
}

void TestLargeFile::opensScrollsFindsAndSaves()
{
    const QTemporaryDir dir;
    if (QStorageInfo(dir.path()).bytesAvailable() < 3 * kFileBytes)
        QSKIP("no room on the disk for the file and its copy");
    const QString original = dir.filePath(QStringLiteral("large.txt"));
    const QByteArray unit = block();
    QVERIFY(writeLarge(original, unit));

    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.show();
    fakes.fileDialog.answers << original;
    editor.documents().open();
    QCOMPARE(fakes.prompter.calls.size(), 0);
    TextArea &text = editor.txtEdit();
    const qsizetype length = text.length();
    QCOMPARE(length,
             (kFileBytes - kLastLine.size()) / unit.size() * unit.size() + kLastLine.size());
    QVERIFY(TextFileReader::readsFrom(text.content(), editor.documents().heldIdentity()));

    // Scrolls to the end and back a page.
    text.setFocus();
    QTest::keyClick(text.widget(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(text.selStart(), length);
    QTest::keyClick(text.widget(), Qt::Key_PageUp);
    QVERIFY(text.selStart() < length);
    text.widget()->grab();

    // Finds the word on the last line.
    const qsizetype found = TextSearch(text.content(), u"zephyrine", 1);
    QCOMPARE(found, length - kLastLine.size() + qsizetype(kLastLine.indexOf("zephyrine")) + 1);

    // One key in the middle, and the whole saved as another file.
    const qint64 middle = kFileBytes / 2 + 17;
    text.setSelStart(middle);
    text.setSelText(QStringLiteral("X"));
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    fakes.fileDialog.answers << saved;
    QVERIFY(editor.documents().saveAs());
    QCOMPARE(fakes.prompter.calls.size(), 0);
    QVERIFY(holdsWithInsertion(saved, unit, middle, "X"));
}

int main(int argc, char *argv[])
{
    // Before anything else is allocated: the whole program lives within it.
    if (!kSanitized) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = std::min(limit.rlim_max, kAddressSpace);
        ::setrlimit(RLIMIT_AS, &limit);
    }
    QApplication app(argc, argv);
    TestLargeFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_largefile.moc"
