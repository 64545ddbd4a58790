// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/filehistory.h"

// Keeps list and set in step: a name enters both or neither.
bool FileHistory::add(const QString &name)
{
    if (m_known.contains(name))
        return false;
    m_known.insert(name);
    m_names.append(name);
    return true;
}
