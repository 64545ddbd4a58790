// SPDX-License-Identifier: GPL-3.0-or-later
#include "longwork/inputgate.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <new>

namespace {

// Counts the input of one kind that reaches a widget itself (after the application's filters).
class Arrivals : public QObject {
public:
    Arrivals(QWidget *widget, QEvent::Type type) : m_type(type)
    {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

// Room for one event at a time, so that each new one lies where the last one did, as Qt's
// stack events so often do.
class OneSlot {
public:
    template <typename Event, typename... Arguments> Event *make(Arguments &&...arguments)
    {
        return new (m_storage) Event(std::forward<Arguments>(arguments)...);
    }

private:
    alignas(std::max_align_t) unsigned char m_storage[512];
};

enum class Case { ClickWhereTheLastKeyWas, KeyTheViewIgnores };

} // namespace

// What the gate of a long read or save lets through, holds and hands on, told apart event by
// event however Qt places them.
class TestInputGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void eachInputIsJudgedOnce_data();
    void eachInputIsJudgedOnce();
};

void TestInputGate::eachInputIsJudgedOnce_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("whileHeld");
    QTest::addColumn<int>("afterwards");
    QTest::newRow("a click on the window, where the key passed last was: held")
        << int(Case::ClickWhereTheLastKeyWas) << 0 << 1;
    QTest::newRow("a key release the text lets pass and ignores: on to the window, once")
        << int(Case::KeyTheViewIgnores) << 1 << 1;
}

// `whileHeld`: how many times the window itself met the input while the gate stood;
// `afterwards`: once the gate went and handed on what it held.
void TestInputGate::eachInputIsJudgedOnce()
{
    QFETCH(int, which);
    QFETCH(int, whileHeld);
    QFETCH(int, afterwards);
    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    TextArea &area = editor.txtEdit();
    area.loadText(QStringLiteral("one\ntwo\nthree\n"));
    area.setFocus();
    QWidget *view = area.widget();

    const QEvent::Type counted =
        which == int(Case::ClickWhereTheLastKeyWas) ? QEvent::MouseButtonPress : QEvent::KeyRelease;
    Arrivals atWindow(&editor, counted);
    OneSlot slot;
    auto gate = std::make_unique<InputGate>(area, &editor);
    switch (Case(which)) {
    case Case::ClickWhereTheLastKeyWas: {
        // A caret move passes and is taken by the text...
        QKeyEvent *down = slot.make<QKeyEvent>(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(view, down);
        down->~QKeyEvent();
        // ...and then a click on the window itself, which is held like any other input there.
        const QPointF at(1, 1);
        QMouseEvent *click =
            slot.make<QMouseEvent>(QEvent::MouseButtonPress, at, editor.mapToGlobal(at),
                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&editor, click);
        click->~QMouseEvent();
        break;
    }
    case Case::KeyTheViewIgnores: {
        QKeyEvent *release = slot.make<QKeyEvent>(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(view, release);
        release->~QKeyEvent();
        break;
    }
    }
    QCOMPARE(atWindow.count, whileHeld);
    gate.reset();
    QCoreApplication::processEvents();
    QCOMPARE(atWindow.count, afterwards);
}

QTEST_MAIN(TestInputGate)
#include "tst_inputgate.moc"
