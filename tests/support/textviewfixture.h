// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class TextView;

// A text view as the text area makes one, for the view's own tests: with an edit session that
// goes with the view, and the system's clipboard.
std::unique_ptr<TextView> makeTextView();
