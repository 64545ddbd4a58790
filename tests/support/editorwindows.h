// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/frmeditor.h"
#include "support/fakeservices.h"

#include <QString>

class QWidget;

// The main window shown with its Find and Replace windows (and, when asked, System Info), for
// tests of what the program's windows offer a screen reader.
struct EditorWindows {
    explicit EditorWindows(bool systemInfo = false);

    // The window of that object name, or nullptr.
    QWidget *window(const QString &name);
    // The document, or a box (by object name) of the named window, holding text.
    QWidget *text(const QString &window, const QString &box, const QString &text);

    FakeServices fakes;
    frmEditor editor;
};
