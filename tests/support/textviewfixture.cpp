// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/textviewfixture.h"

#include "engine/editsession.h"
#include "engine/textview.h"
#include "platform/qtclipboard.h"

// Makes a view whose session becomes its child and goes with it; one clipboard serves the views
// made here.
std::unique_ptr<TextView> makeTextView()
{
    static QtClipboard clipboard;
    auto *session = new EditSession;
    auto view = std::make_unique<TextView>(*session, clipboard);
    session->setParent(view.get());
    return view;
}
