#pragma once

#include "engine/text.h"

#include <vector>

// The undo and redo steps of one document. A step keeps the text values before and after it,
// which share their storage with the document, so undoing even a whole-document replace is a
// value swap. Consecutive typing (or backspacing, or deleting) at one place merges into one step,
// as a word processor's undo does.
class EditHistory {
public:
    enum class Kind { Command, Typing, Backspace, Delete };

    struct Step {
        Text before;
        Text after;
        // In `before`, `removed` units at `position` became `added` units in `after`.
        qsizetype position = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
        qsizetype caretBefore = 0;
        qsizetype anchorBefore = 0;
        qsizetype caretAfter = 0;
        Kind kind = Kind::Command;
    };

    // Records a step, or merges it into the last one when it continues the same typed run.
    void record(Step step);
    // The step to revert, or nullptr; the history moves back over it.
    const Step *undo();
    // The step to apply again, or nullptr.
    const Step *redo();
    bool canUndo() const { return m_index > 0; }
    bool canRedo() const { return m_index < m_steps.size(); }
    // The next step starts a new run even if it continues the last one.
    void breakMerge() { m_mergeable = false; }
    void clear();
    qsizetype size() const { return qsizetype(m_steps.size()); }

    // Whether the document is as it was when last marked clean (saved or loaded).
    bool isClean() const { return m_clean == qsizetype(m_index); }
    void markClean();
    // No undo or redo reaches a clean state any more.
    void markDirty() { m_clean = -1; }

    // Two consecutive edits as one: `first` turned a text into a second, `second` that into a
    // third; the result says what changed from the first text to the third.
    static void combineRanges(Step &first, const Step &second);

private:
    bool merges(const Step &last, const Step &next) const;

    std::vector<Step> m_steps;
    size_t m_index = 0;
    qsizetype m_clean = 0;
    bool m_mergeable = false;
};
