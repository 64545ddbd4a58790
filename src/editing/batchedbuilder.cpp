// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/batchedbuilder.h"

BatchedBuilder::BatchedBuilder() : m_pending(new char16_t[kPending]) {}

void BatchedBuilder::append(const Text &txt, qsizetype position, qsizetype length)
{
    // The batch holds units that come before this stretch, so they must reach the builder first.
    flush();
    m_builder.append(txt, position, length);
}

void BatchedBuilder::chop(qsizetype n)
{
    if (n <= m_pendingSize) {
        m_pendingSize -= n;
        return;
    }
    // The batch holds the newest units, so it goes first: chopping 10 with 4 pending takes 6 from
    // the builder.
    m_builder.chop(n - m_pendingSize);
    m_pendingSize = 0;
}

void BatchedBuilder::drop()
{
    m_pendingSize = 0;
    m_builder.finish();
}

Text BatchedBuilder::finish()
{
    flush();
    return m_builder.finish();
}

void BatchedBuilder::flush()
{
    if (m_pendingSize == 0)
        return;
    m_builder.append(QStringView(m_pending.get(), m_pendingSize));
    m_pendingSize = 0;
}
