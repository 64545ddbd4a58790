// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <algorithm>
#include <memory>

// Units on their way into a text builder, a batch at a time, so that the many short appends of
// a Replace each cost a copy into the batch and no call into the builder.
class BatchedBuilder {
public:
    BatchedBuilder();

    qsizetype size() const { return m_builder.size() + m_pendingSize; }

    void append(QStringView run)
    {
        if (m_pendingSize + run.size() <= kPending) {
            std::copy_n(run.utf16(), run.size(), m_pending.get() + m_pendingSize);
            m_pendingSize += run.size();
            return;
        }
        flush();
        m_builder.append(run);
    }
    void append(char16_t c)
    {
        if (m_pendingSize == kPending)
            flush();
        m_pending[m_pendingSize++] = c;
    }
    // A stretch of another text, taken over as it is stored where that is worth it.
    void append(const Text &txt, qsizetype position, qsizetype length);
    void chop(qsizetype n);
    // Frees what was built.
    void drop();
    Text finish();

private:
    static constexpr qsizetype kPending = 16384;

    void flush();

    Text::Builder m_builder;
    std::unique_ptr<char16_t[]> m_pending; // left uninitialized: only what was written is read
    qsizetype m_pendingSize = 0;
};
