#pragma once

#include <QString>

#include <limits>
#include <optional>

class Text;

// Replaces every occurrence of `from_str` in `txt` by `to_str`, searching the new text again
// from its start after each replacement, so that text formed by a replacement is replaced too
// ('ab' by 'b' turns 'aab' into 'b'). Where that process would not end, one left-to-right pass
// is made instead; replacetext.cpp gives the exact rule.
QString ReplaceText(const QString &txt, const QString &from_str, const QString &to_str);

// The same rewrite over a document's text, read span by span and built into a new text in one
// pass, with no whole copy of either. The result may hold up to sizeLimit units, or as many as
// txt when that is more; nullopt when it would hold more, or memory ran out on the way.
std::optional<Text> ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                                qsizetype sizeLimit = std::numeric_limits<qsizetype>::max());

namespace ReplaceRules {

// How many characters the restart process may take in (those of the text plus those of every
// copy of `to_str` it inserts) before a rewrite that does not shrink the text counts as endless.
qsizetype stepBudget(qsizetype textLength, qsizetype toLength);

// One left-to-right pass: each occurrence in the original text replaced once, none rescanned.
QString replaceOnce(const QString &txt, const QString &from_str, const QString &to_str);

} // namespace ReplaceRules
