// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"
#include "support/fakeclipboard.h"
#include "support/fakedesktopshell.h"
#include "support/fakefiledialog.h"
#include "support/fakefontcatalog.h"
#include "support/fakeprompter.h"
#include "support/fakescreenpainter.h"
#include "support/fakesystemreadings.h"
#include "support/faketextprinter.h"

// One test double of each platform service, bundled for a window under test.
struct FakeServices {
    FakePrompter prompter;
    FakeFileDialog fileDialog;
    FakeClipboard clipboard;
    FakeFontCatalog fonts;
    FakeTextPrinter printer;
    FakeDesktopShell shell;
    FakeSystemReadings readings;
    FakeScreenPainter painter;

    // The result points into this object, which keeps owning the doubles, so it must stay alive
    // and in place for as long as a window uses them. Every call hands out the same doubles:
    // settings changed later on a member take effect at once, and records add up across windows.
    Services services()
    {
        Services s;
        s.prompter = &prompter;
        s.fileDialog = &fileDialog;
        s.clipboard = &clipboard;
        s.fonts = &fonts;
        s.printer = &printer;
        s.shell = &shell;
        s.readings = &readings;
        s.painter = &painter;
        return s;
    }
};
