// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "editing/frmreplace.h"
#include "editing/searchwindows.h"
#include "engine/textview.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Every way text gets into the document, with every kind of line break it may bring, into
// documents of every kind of line break: the text holds '\n' only, the caret lands after what
// came in, and a save writes the document's own break.
class TestTextEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void everyWayIn_data();
    void everyWayIn();
    void replacingNothingChangesNothing();

private:
    TextView *view() const { return qobject_cast<TextView *>(m_editor->txtEdit().widget()); }
    // The point to click or drop at so that text goes in before the character at the given
    // position.
    QPoint pointBefore(qsizetype position) const;

    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTextEntry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_fakes = std::make_unique<FakeServices>();
    // The middle click pastes the selection and not the clipboard, so the fake has to offer one.
    m_fakes->clipboard.selectionSupported = true;
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    m_editor->show();
    // Mouse and drop positions are computed from where characters are drawn, so the window has to
    // be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->txtEdit().setFocus();
}

void TestTextEntry::cleanup()
{
    // The editor was built on the services of m_fakes and goes first. The directory stays until
    // the next init() replaces it, which removes its files.
    m_editor.reset();
    m_fakes.reset();
}

QPoint TestTextEntry::pointBefore(qsizetype position) const
{
    // One pixel in from the left edge is still in the left part of the character, so the position
    // before it is hit. The result is in viewport coordinates, because the mouse and drop events
    // are sent to the viewport.
    return view()->viewport()->mapFrom(view(), view()->accessCharacterRect(position).topLeft() +
                                                   QPoint(1, 2));
}

void TestTextEntry::everyWayIn_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QByteArray>("lineBreak");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");

    // The document is "one", "X", "two", with X selected; what comes in replaces X, or goes in
    // before it where it is dropped or clicked or inserted at a place of its own.
    const QString replaced = QStringLiteral("one\na\nb\ntwo\n");
    const QString before = QStringLiteral("one\na\nbX\ntwo\n");
    const QString unchanged = QStringLiteral("one\nX\ntwo\n");
    const QString emptied = QStringLiteral("one\n\ntwo\n");
    struct Way {
        const char *name;
        const QString &withText;
        // Where the selection ends afterwards: 7 is behind the "b" in "one\na\nb", and 0 is for
        // Replace, which leaves the caret at the start. Rows without text derive their own: 5 if X
        // stays selected, 4 if X is removed, and 0 for Replace.
        int caret;
        // Without text: nothing changes, or (Edit > Paste, and the commands that set a text)
        // the selection gives way to the empty text.
        const QString &withoutText;
    };
    const Way ways[] = {
        {"Edit > Paste", replaced, 7, emptied},   {"Ctrl+V", replaced, 7, unchanged},
        {"Shift+Insert", replaced, 7, unchanged}, {"context menu", replaced, 7, unchanged},
        {"middle click", before, 7, unchanged},   {"drop", before, 7, unchanged},
        {"input method", replaced, 7, unchanged}, {"accessibility", before, 7, unchanged},
        {"setSelText", replaced, 7, emptied},     {"Replace", replaced, 0, emptied},
    };
    const std::pair<const char *, QByteArray> breaks[] = {
        {"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    for (const Way &way : ways) {
        for (const auto &[breakName, lineBreak] : breaks) {
            // The break in the incoming text and the break of the document vary independently, so
            // a mix such as CRLF text in a CR document is covered too. Ten ways, three documents
            // and three kinds of input make 90 rows.
            QTest::addRow("%s, CRLF text, %s document", way.name, breakName)
                << way.name << "a\r\nb" << lineBreak << way.withText << way.caret;
            QTest::addRow("%s, CR text, %s document", way.name, breakName)
                << way.name << "a\rb" << lineBreak << way.withText << way.caret;
            // What an emptied clipboard, one with HTML or an image only, or one whose owner
            // has quit all give.
            QTest::addRow("%s, no text, %s document", way.name, breakName)
                << way.name << "" << lineBreak << way.withoutText
                << (way.withoutText == unchanged ? 5 : 4) * (way.caret ? 1 : 0);
        }
    }
}

void TestTextEntry::everyWayIn()
{
    QFETCH(QString, way);
    QFETCH(QString, incoming);
    QFETCH(QByteArray, lineBreak);
    QFETCH(QString, expected);
    QFETCH(int, caret);

    const QString file = m_dir->filePath(QStringLiteral("document.txt"));
    {
        // Opened without the Text flag, so the bytes go out untranslated. The file is closed at
        // the end of this block, which writes it out before it is loaded.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray("one" + lineBreak + "X" + lineBreak + "two" + lineBreak));
    }
    QVERIFY(m_editor->documents().LoadTextFile(file));
    TextArea &area = m_editor->txtEdit();
    // Whichever break the file uses, the loaded text is the same, so X is at 4 in all rows.
    QCOMPARE(area.text(), QStringLiteral("one\nX\ntwo\n"));
    area.setSelStart(4);
    area.setSelLength(1);
    // Both are filled, so a way in that reads the clipboard and one that reads the selection get
    // the same text.
    m_fakes->clipboard.content = incoming;
    m_fakes->clipboard.selection = incoming;

    if (way == u"Edit > Paste") {
        m_editor->mnuEditItemClick(4);
    } else if (way == u"Ctrl+V") {
        QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    } else if (way == u"Shift+Insert") {
        QTest::keyClick(view(), Qt::Key_Insert, Qt::ShiftModifier);
    } else if (way == u"context menu") {
        std::unique_ptr<QMenu> menu(view()->createContextMenu(nullptr));
        QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        QVERIFY(paste);
        // The entry is enabled only if there is text to paste. Triggering a disabled action does
        // nothing, which gives the unchanged text expected without input.
        QCOMPARE(paste->isEnabled(), !incoming.isEmpty());
        paste->trigger();
    } else if (way == u"middle click") {
        // Clicks right before X while X is selected: the text goes in at the click and X stays.
        QTest::mouseClick(view()->viewport(), Qt::MiddleButton, {}, pointBefore(4));
    } else if (way == u"drop") {
        QMimeData data;
        // Without text the drag carries HTML only, which must not be inserted in any form.
        if (!incoming.isEmpty())
            data.setText(incoming);
        else
            data.setHtml(QStringLiteral("<b>bold</b>"));
        const QPoint at = pointBefore(4);
        // A drop follows an enter event in a real drag, so the view gets both, with the same data
        // and position.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view()->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view()->viewport(), &drop);
    } else if (way == u"input method") {
        QInputMethodEvent commit;
        commit.setCommitString(incoming);
        QCoreApplication::sendEvent(view(), &commit);
    } else if (way == u"accessibility") {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view());
        QVERIFY(accessible && accessible->editableTextInterface());
        // Inserts at position 4 whatever is selected, so X stays behind the new text.
        accessible->editableTextInterface()->insertText(4, incoming);
    } else if (way == u"setSelText") {
        area.setSelText(incoming);
    } else {
        m_editor->mnuToolsItemClick(1);
        frmReplace *form = m_editor->searchWindows().replaceForm();
        QVERIFY(form);
        form->FromText()->setText(QStringLiteral("X"));
        form->ToText()->setText(incoming);
        // Substitutes "X", which occurs once in the document. An empty replacement deletes it and
        // leaves an empty line.
        form->CmdSubstitute()->click();
    }

    QCOMPARE(area.text(), expected);
    QVERIFY(!area.content().toString().contains(u'\r'));
    // The end of the selection is compared, which is the caret when nothing is selected and 4 + 1
    // = 5 when X is still selected.
    QCOMPARE(int(area.selStart() + area.selLength()), caret);

    const QString saved = m_dir->filePath(QStringLiteral("saved.txt"));
    QVERIFY(m_editor->documents().SaveTextFile(saved));
    QFile in(saved);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // The saved bytes must use the document's own break throughout, also for the line that came in
    // with another one. In a CRLF document "a\rb" is saved as "a\r\nb".
    QCOMPARE(in.readAll(), expected.toUtf8().replace("\n", lineBreak));
}

void TestTextEntry::replacingNothingChangesNothing()
{
    // New and Open ask about unsaved changes only where there are some.
    TextArea &area = m_editor->txtEdit();
    area.loadText(QStringLiteral("nothing to find here"));
    m_editor->mnuToolsItemClick(1);
    frmReplace *form = m_editor->searchWindows().replaceForm();
    QVERIFY(form);
    form->FromText()->setText(QStringLiteral("absent"));
    form->ToText()->setText(QStringLiteral("present"));
    form->CmdSubstitute()->click();
    QCOMPARE(area.text(), QStringLiteral("nothing to find here"));
    // A replacement without a match must not mark the text as modified, or newDocument() below
    // would ask about unsaved changes.
    QVERIFY(!area.isModified());
    m_editor->documents().newDocument();
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    // An empty text shows that the new document really was made, and not merely that no question
    // was asked.
    QCOMPARE(area.text(), QString());
}

QTEST_MAIN(TestTextEntry)
#include "tst_textentry.moc"
