// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documentstestsupport.h"
#include "editing/searchform.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <unistd.h>

namespace {

const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");

// Stops a worker thread at a point of its work until the test lets it go on.
class Baton {
public:
    ~Baton() { release(); }
    void holdHere()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.wait(lock, [this] { return !m_held; });
    }
    bool reached()
    {
        const std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = true;
    bool m_reached = false;
};

QByteArray manyLines(qsizetype bytes)
{
    QByteArray lines;
    for (int i = 0; lines.size() < bytes; ++i)
        lines += "line " + QByteArray::number(i) + " of a file read in the background\n";
    return lines;
}

void postKey(QWidget *to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString &text = QString())
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

// Runs step on every turn of the event loop (also of one a command runs of its own) until it
// gives true.
void everyTurn(QObject *context, std::function<bool()> step)
{
    auto *timer = new QTimer(context);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step] {
        if (step())
            timer->deleteLater();
    });
    timer->start();
}

} // namespace

// Large files read and saved while the window stays alive: what is shown and may be done
// meanwhile, what waits, and what the end of it leaves.
class TestLongFileTasks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void beginningIsShownGrowingWhileTheFileIsRead();
    void inputHeldWhileReadingFollowsInOrder();
    void findWaitsForTheWholeFile();
    void fileThatTurnsOutNotUtf8ShowsWhole();
    void closingWhileReadingEndsTheProgram();
    void failedReadPutsBackTheDocument_data();
    void failedReadPutsBackTheDocument();
    void longSaveShowsProgressAndHoldsInput();
    void closingDuringASave_data();
    void closingDuringASave();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        const QString full = path(name);
        if (!writeFile(full, bytes))
            qFatal("cannot write %s", qPrintable(full));
        return full;
    }
    DocumentCommands &commands() { return m_editor->documents(); }
    TextArea &text() { return m_editor->txtEdit(); }
    QScrollBar *scrollBar()
    {
        return static_cast<QAbstractScrollArea *>(text().widget())->verticalScrollBar();
    }
    QAction *editItem(int index)
    {
        return m_editor->findChildren<QAction *>(QStringLiteral("mnuEditItem")).at(index);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestLongFileTasks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    commands().setBackgroundReading(1 << 20, 1 << 20);
    m_editor->show();
}

void TestLongFileTasks::cleanup()
{
    m_editor.reset();
    m_fakes.reset();
    m_dir.reset();
}

// While the rest is read, the file's beginning is there to move in: the caret goes down its
// lines, and the scroll bar counts the whole file. What is typed waits, and goes where the caret
// was, with the moves after it.
void TestLongFileTasks::beginningIsShownGrowingWhileTheFileIsRead()
{
    const QByteArray bytes = manyLines(24 << 20);
    const QString expected = QString::fromLatin1(bytes);
    const QString file = makeFile("large.txt", bytes);
    Baton baton;
    commands().setReadingPace(1, std::chrono::milliseconds(0), [&baton](qint64 done, qint64) {
        if (done >= (12 << 20))
            baton.holdHere();
    });

    qsizetype shownWhileReading = -1;
    QString beginningWhileReading;
    qsizetype caretWhileReading = -1;
    int barWhileReading = 0;
    int scrolledWhileReading = 0;
    int stage = 0;
    everyTurn(this, [&] {
        if (stage == 0) {
            if (!baton.reached() || text().length() < (8 << 20))
                return false;
            shownWhileReading = text().length();
            beginningWhileReading = text().content().mid(0, shownWhileReading);
            barWhileReading = scrollBar()->maximum();
            text().setFocus();
            for (int i = 0; i < 3; ++i)
                postKey(text().widget(), Qt::Key_Down);
            QWidget *viewport = static_cast<QAbstractScrollArea *>(text().widget())->viewport();
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QCoreApplication::postEvent(
                viewport, new QWheelEvent(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -360),
                                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
            stage = 1;
            return false;
        }
        caretWhileReading = text().selStart();
        scrolledWhileReading = scrollBar()->value();
        postKey(text().widget(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        postKey(text().widget(), Qt::Key_End);
        baton.release();
        return true;
    });
    m_fakes->fileDialog.answers << file;
    commands().open();
    baton.release();

    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    QCOMPARE(m_editor->caption(), Prefix + file);
    QVERIFY(shownWhileReading < expected.size());
    QVERIFY(expected.startsWith(beginningWhileReading));
    const qsizetype line3 =
        expected.indexOf(u'\n', expected.indexOf(u'\n', expected.indexOf(u'\n') + 1) + 1) + 1;
    QCOMPARE(caretWhileReading, line3);
    QVERIFY(scrolledWhileReading > 0);

    QTRY_COMPARE(text().length(), expected.size() + 1);
    const QString whole = text().content().toString();
    QCOMPARE(whole.mid(line3 - 10, 20),
             QString(expected.mid(line3 - 10, 10) + u'x' + expected.mid(line3, 9)));
    const qsizetype line4 = expected.indexOf(u'\n', line3) + 1;
    QCOMPARE(text().selStart(), line4); // the end of the line, one longer
    QVERIFY(text().isModified());

    // The bar counted the rest as lines like those read: near what it is for the whole.
    const int barWhole = scrollBar()->maximum();
    QVERIFY2(
        barWhileReading > barWhole * 0.8 && barWhileReading < barWhole * 1.25,
        qPrintable(QStringLiteral("%1 while reading, %2 read").arg(barWhileReading).arg(barWhole)));
}

// Keys and menu commands given while the file is read wait for the whole text and then follow
// in the order given: the end of the text is the end of the file, not of what was shown.
void TestLongFileTasks::inputHeldWhileReadingFollowsInOrder()
{
    const QByteArray bytes = manyLines(24 << 20);
    const QString expected = QString::fromLatin1(bytes);
    const QString file = makeFile("large.txt", bytes);
    m_fakes->clipboard.content = QStringLiteral("P");
    QWidget *view = text().widget();
    text().setFocus();
    postKey(view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QMetaObject::invokeMethod(editItem(4), &QAction::trigger, Qt::QueuedConnection); // Paste
    postKey(view, Qt::Key_End, Qt::ControlModifier);
    postKey(view, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    m_fakes->fileDialog.answers << file;
    commands().open();
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    QCOMPARE(m_editor->caption(), Prefix + file);

    QTRY_COMPARE(text().length(), expected.size() + 3);
    const QString whole = text().content().toString();
    QCOMPARE(whole.left(7), QStringLiteral("aPline "));
    QCOMPARE(whole.right(5), QStringLiteral("und\nz"));
    QVERIFY(whole.mid(2, expected.size()) == expected);
}

// Find Next, clicked in its window while the file is read, searches the whole file once it is
// read.
void TestLongFileTasks::findWaitsForTheWholeFile()
{
    const QByteArray last = "and at the very end a zephyrine appears once\n";
    const QByteArray bytes = manyLines(24 << 20) + last;
    const QString file = makeFile("large.txt", bytes);
    m_editor->mnuToolsItemClick(0);
    auto *find = m_editor->findChild<SearchForm *>(QStringLiteral("SearchForm"));
    QVERIFY(find);
    find->txtSearch()->setText(QStringLiteral("zephyrine"));
    Baton baton;
    commands().setReadingPace(1, std::chrono::milliseconds(0), [&baton](qint64 done, qint64) {
        if (done >= (12 << 20))
            baton.holdHere();
    });
    everyTurn(this, [&] {
        if (!baton.reached() || text().length() == 0)
            return false;
        QTest::mouseClick(find->cmdFindNext(), Qt::LeftButton);
        baton.release();
        return true;
    });
    m_fakes->fileDialog.answers << file;
    commands().open();
    baton.release();
    QCOMPARE(m_editor->caption(), Prefix + file);

    const qsizetype at = bytes.size() - last.size() + last.indexOf("zephyrine");
    QTRY_COMPARE(text().selStart(), at);
    QCOMPARE(text().selLength(), 9);
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
}

// The beginning shown was read as UTF-8; a byte further on that is not makes the whole file
// Windows-1252, and the text shown is then the whole file as such, not a UTF-8 beginning.
void TestLongFileTasks::fileThatTurnsOutNotUtf8ShowsWhole()
{
    const QByteArray bytes = manyLines(12 << 20) + "caf\xE9\n";
    const QString file = makeFile("western.txt", bytes);
    // One thread reads the parts in order: the beginning is all read before the byte is.
    commands().setReadingPace(1, std::chrono::milliseconds(0));
    QList<qsizetype> shown;
    connect(&text(), &TextArea::loaded, this, [&] { shown << text().length(); });
    m_fakes->fileDialog.answers << file;
    commands().open();
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    QCOMPARE(commands().format().encoding, TextFormat::Encoding::Windows1252);
    QVERIFY(shown.size() >= 2);
    QVERIFY(shown.first() > 0 && shown.first() < bytes.size());
    QCOMPARE(text().length(), bytes.size());
    QCOMPARE(text().content().mid(bytes.size() - 5, 5), QStringLiteral("caf\u00E9\n"));
    QVERIFY(!text().isModified());
}

// The close box while a file is read ends the program: the rest of the file is not read, and
// nothing is asked.
void TestLongFileTasks::closingWhileReadingEndsTheProgram()
{
    const QString file = makeFile("large.txt", manyLines(24 << 20));
    Baton baton;
    commands().setReadingPace(1, std::chrono::milliseconds(0), [&baton](qint64 done, qint64) {
        if (done >= (8 << 20))
            baton.holdHere();
    });
    bool closed = false;
    everyTurn(this, [&] {
        if (!baton.reached())
            return false;
        closed = m_editor->close();
        baton.release();
        return true;
    });
    const QString caption = m_editor->caption();
    m_fakes->fileDialog.answers << file;
    commands().open();
    baton.release();
    QVERIFY(closed);
    QVERIFY(!m_editor->isVisible());
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    QCOMPARE(m_editor->caption(), caption);
    QCOMPARE(commands().FileHistoryCount(), 0);
}

void TestLongFileTasks::failedReadPutsBackTheDocument_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("late"); // the last part is cut short, or one midway
    QTest::newRow("a modified document, the file cut short while read") << false << false;
    QTest::newRow("a saved document, the file cut short while read") << true << false;
    QTest::newRow("a modified document, the file cut short in its last part") << false << true;
}

// A file refused once its beginning has been shown (cut short by another program while it is
// read) gives the open error, and the document there was comes back as it was: text, caret,
// modified state, undo.
void TestLongFileTasks::failedReadPutsBackTheDocument()
{
    QFETCH(bool, saved);
    QFETCH(bool, late);
    const QByteArray bytes = manyLines(12 << 20);
    const QString file = makeFile("cut-short.txt", bytes);
    const qint64 cutAfter = late ? bytes.size() - (1 << 20) : 6 << 20;
    const qint64 cutTo = late ? bytes.size() - 100 : 8 << 20;
    std::atomic<int> cut{-1};
    const QByteArray name = QFile::encodeName(file);
    commands().setReadingPace(1, std::chrono::milliseconds(0),
                              [name, &cut, cutAfter, cutTo](qint64 done, qint64) {
                                  int none = -1;
                                  if (done >= cutAfter && cut.compare_exchange_strong(none, 1))
                                      cut = ::truncate(name.constData(), cutTo);
                              });

    const QString kept = path("kept.txt");
    if (saved) {
        makeFile("kept.txt", "kept text\n");
        m_fakes->fileDialog.answers << kept;
        commands().open();
    }
    text().setFocus();
    QTest::keyClicks(text().widget(), "typed");
    text().setSelStart(2);
    text().setSelLength(3);
    text().setSelText(QStringLiteral("Y"));
    if (saved)
        text().setModified(false);
    text().setSelStart(1);
    text().setSelLength(2);
    const QString before = text().text();
    const QString caption = m_editor->caption();

    QList<qsizetype> shown;
    connect(&text(), &TextArea::loaded, this, [&] { shown << text().length(); });
    m_fakes->fileDialog.answers << file;
    if (!saved)
        m_fakes->prompter.answers << MsgBox::No;
    commands().open();

    QCOMPARE(cut.load(), 0);
    QVERIFY(!m_fakes->prompter.calls.isEmpty());
    QCOMPARE(m_fakes->prompter.calls.last().text, OpenError);
    QVERIFY(shown.size() >= 2);
    QVERIFY(shown.first() > 0 && shown.first() < bytes.size());
    QCOMPARE(text().text(), before);
    QCOMPARE(m_editor->caption(), caption);
    QCOMPARE(text().isModified(), !saved);
    QCOMPARE(text().selStart(), 1);
    QCOMPARE(text().selLength(), 2);
    text().undo();
    QCOMPARE(text().text(), QStringLiteral("typed") + (saved ? "kept text\n" : ""));
}

// A save that takes a while shows how far it is while the window goes on; a key given meanwhile
// edits the document once it is saved, not the file being written.
void TestLongFileTasks::longSaveShowsProgressAndHoldsInput()
{
    const QString document = QString::fromLatin1(manyLines(12 << 20));
    text().setText(document);
    Baton baton;
    commands().setSavePace([&baton](qint64 written) {
        if (written > 0)
            baton.holdHere();
    });
    QString progressText;
    everyTurn(this, [&] {
        const auto *progress = text().widget()->findChild<QLabel *>(QStringLiteral("saveProgress"));
        if (!baton.reached() || !progress || !progress->isVisible())
            return false;
        progressText = progress->text();
        text().setFocus();
        postKey(text().widget(), Qt::Key_Home, Qt::ControlModifier);
        postKey(text().widget(), Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        baton.release();
        return true;
    });
    const QString target = path("saved.txt");
    m_fakes->fileDialog.answers << target;
    QVERIFY(commands().saveAs());
    baton.release();

    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    const QRegularExpression shape(QStringLiteral("^Saving the file: (\\d+) %$"));
    const QRegularExpressionMatch match = shape.match(progressText);
    QVERIFY2(match.hasMatch(), qPrintable(progressText));
    QVERIFY(match.captured(1).toInt() < 100);
    QVERIFY(!text().widget()->findChild<QLabel *>(QStringLiteral("saveProgress")));
    QCOMPARE(readFile(target), document.toLatin1());
    QTRY_COMPARE(text().length(), document.size() + 1);
    QCOMPARE(text().content().mid(0, 5), QStringLiteral("qline"));
    QVERIFY(text().isModified());
}

void TestLongFileTasks::closingDuringASave_data()
{
    QTest::addColumn<int>("closeMode");
    QTest::newRow("close box: waits for the save") << int(CloseMode::ControlMenu);
    QTest::newRow("logout: the save is given up") << int(CloseMode::TaskManager);
}

// Closing the window while a save goes on never leaves a file half written: the close box waits
// for the save and then ends the program; a logout ends it at once, the file as it was.
void TestLongFileTasks::closingDuringASave()
{
    QFETCH(int, closeMode);
    const QByteArray old("the file as it was\n");
    const QString target = makeFile("target.txt", old);
    const QString document = QString::fromLatin1(manyLines(12 << 20));
    text().setText(document);
    Baton baton;
    commands().setSavePace([&baton](qint64 written) {
        if (written > 0)
            baton.holdHere();
    });
    bool closed = false;
    everyTurn(this, [&] {
        if (!baton.reached())
            return false;
        if (closeMode == CloseMode::ControlMenu)
            closed = m_editor->close();
        else
            closed = CloseApplication(*m_editor, CloseMode::TaskManager);
        baton.release();
        return true;
    });
    m_fakes->fileDialog.answers << target;
    m_fakes->prompter.answers << MsgBox::Yes; // overwrite
    const bool savedNow = commands().saveAs();
    baton.release();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);

    const QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{QStringLiteral("target.txt")});
    if (closeMode == CloseMode::ControlMenu) {
        QVERIFY(savedNow);
        QVERIFY(!closed);
        QCOMPARE(readFile(target), document.toLatin1());
        QTRY_VERIFY(!m_editor->isVisible());
    } else {
        QVERIFY(!savedNow);
        QVERIFY(closed);
        QCOMPARE(readFile(target), old);
        QVERIFY(!m_editor->isVisible());
    }
}

QTEST_MAIN(TestLongFileTasks)
#include "tst_longfiletasks.moc"
