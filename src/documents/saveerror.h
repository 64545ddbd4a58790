// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/textfilewriter.h"

#include <QString>

// What the user is told beneath the save-error message: what went wrong, in words a person can
// act on, and what became of the file on disk.
namespace SaveErrorText {

QString detail(const TextFileWriter::Outcome &outcome);
// The first part alone: "The disk is full." and the like.
QString cause(const TextFileWriter::Outcome &outcome);
// The second part alone: "The file on disk is unchanged." and the like.
QString fileAfter(const TextFileWriter::Outcome &outcome);

} // namespace SaveErrorText
