// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The rewrite that Replace makes, over one string, written as plainly as the rule allows: what
// the program's ReplaceText over a document's text is checked against, by the tests, the fuzz
// target and the benchmarks. Needs only QtCore and the text search.
namespace ReplaceReference {

// Every occurrence of from_str in txt replaced, the new text searched again from its start after
// each replacement, so that text formed by a replacement is replaced too ('ab' by 'b' turns
// 'aab' into 'b'); where that process would not end, one left-to-right pass instead.
QString replaceText(const QString &txt, const QString &from_str, const QString &to_str);

// One left-to-right pass: each occurrence in the original text replaced once, none rescanned.
QString replaceOnce(const QString &txt, const QString &from_str, const QString &to_str);

} // namespace ReplaceReference
