#pragma once

#include "engine/text.h"

#include <QString>

// Applies a journal's edits to its base text. Each edit is a replace on the text value, whose
// cost grows with the logarithm of the text's size, so that many thousands of edits to a large
// document cost far less than reading it.
class JournalReplay {
public:
    explicit JournalReplay(Text base);

    qsizetype size() const { return m_text.size(); }
    qsizetype editCount() const { return m_edits; }
    // False, changing nothing, when the range does not lie within the text.
    bool apply(qsizetype position, qsizetype removed, const QString &inserted);
    Text result() const { return m_text; }

private:
    Text m_text;
    qsizetype m_edits = 0;
};
