// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace LineBreaks {

// The text with every CRLF and every lone CR turned into the document's line break, '\n'. Every
// way text gets into a document passes through this, so that no CR ever lands in the text.
QString toLineFeeds(QString text);

} // namespace LineBreaks
