// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textviewaccessible.h"

#include <memory>

class QLineEdit;

// A line edit as a screen reader sees it: the text view's own interface over an adapter of the
// line edit, so that every editable text of the program (the document, Find What, Word to
// Replace, With) answers the same way, in characters and at once at every offset. Qt's stock
// interface for line edits never returns from a word or sentence query at the end of its text
// (Qt 6.4) and counts in UTF-16 units. The line edit keeps its own editing, undo and input
// methods; only what a reader sees of it is the program's.
class LineEditAccessible : public TextViewAccessible {
public:
    explicit LineEditAccessible(QLineEdit *edit);
    ~LineEditAccessible() override;

    QAccessible::State state() const override;
    using TextViewAccessible::text;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;

protected:
    TextAccess *access() const override;

private:
    class Adapter;
    std::unique_ptr<Adapter> m_adapter;
};
