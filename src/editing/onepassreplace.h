// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editing/replacememory.h"

#include <QStringView>

// One left-to-right pass of a Replace over a document's text (each occurrence of the original
// text replaced once, none rescanned), a stretch per worker: what it would cost is counted before
// anything is built where the worst case might not fit, and a Replace that would not fit is
// refused with the text as it was.
namespace OnePassReplace {

// The one pass, within unitLimit and the budget.
ReplaceResult replace(const Text &txt, QStringView from, QStringView to, qsizetype unitLimit,
                      ReplaceMemory::Budget &budget);

} // namespace OnePassReplace
