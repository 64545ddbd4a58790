// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps keys typed for something else from answering a question that came up on its own, such
// as the offer to recover lost text at start, which a user typing into the new window would
// otherwise answer with whatever letter came next ("n": discard). Until the question has been in
// front with the keyboard for QuietMs with no key typed meanwhile, every key without Alt, Ctrl
// or Meta that reaches it is dropped, and starts the wait again; only Enter, which gives the
// question's default answer (the one that loses nothing), goes through. A click, and an access
// key with Alt, answer at once.
class StrayKeyGuard : public QObject {
    Q_OBJECT
public:
    static constexpr int QuietMs = 600;

    // Watches the keys of question (and its children) from now on; a child of it.
    explicit StrayKeyGuard(QWidget *question);

    // Whether keys reach the question now.
    bool takesKeys() const;
    int droppedKeys() const { return m_dropped; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongsToQuestion(QObject *object) const;
    void noteWhetherInFront();

    QPointer<QWidget> m_question;
    bool m_inFront = false;
    // Since it came in front, or since the last key dropped.
    QElapsedTimer m_quiet;
    int m_dropped = 0;
};
