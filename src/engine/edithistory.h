// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <vector>

// The undo and redo steps of one document. A step keeps the text values before and after it,
// which share their storage with the document, so undoing even a whole-document replace is a
// value swap. Consecutive typing (or backspacing, or deleting) at one place merges into one step,
// as a word processor's undo does; a typed run ends with a line break.
//
// The history has a memory budget of its own: what its steps keep of text the document no
// longer holds (the text each step removed or replaced, as far as it is held in memory: a
// file's bytes read on demand cost only their pieces) is counted, and beyond the budget the
// oldest steps are forgotten, never the newest one. So a Replace of a whole large document can
// always be undone, memory does not grow with every Replace, and no edit is ever refused for the
// history's sake: an edit that needs the memory the history holds has it forget its oldest steps
// first (keepAtMost).
class EditHistory {
public:
    // Whole: a new text for the whole document (a Replace, a text set as a whole).
    enum class Kind { Command, Typing, Backspace, Delete, Whole };
    static constexpr qint64 DefaultBudget = qint64(256) << 20;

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
        // What the step keeps in memory beyond the document, in bytes; set by the history.
        qint64 memory = 0;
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
    // Forgets the steps that could be redone.
    void dropRedo();
    void clear();
    qsizetype size() const { return qsizetype(m_steps.size()); }

    // Bytes of text the steps keep alive beyond the document, about.
    qint64 memoryUse() const { return m_memory; }
    void setBudget(qint64 bytes);
    qint64 budget() const { return m_budget; }
    // Forgets steps until the history keeps at most `bytes`: those that could be redone first
    // (the edit that wants the room would end them), then the oldest, all of them if need be.
    void keepAtMost(qint64 bytes);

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
    static qint64 measure(const Step &step);
    void keepWithinBudget();
    void dropOldest(qsizetype count);

    std::vector<Step> m_steps;
    qint64 m_memory = 0;
    qint64 m_budget = DefaultBudget;
    size_t m_index = 0;
    qsizetype m_clean = 0;
    bool m_mergeable = false;
};
