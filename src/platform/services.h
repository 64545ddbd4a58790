// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Prompter;
class FileDialog;
class Clipboard;
class FontCatalog;
class TextPrinter;
class DesktopShell;
class SystemReadings;
class ScreenPainter;

// What the windows need of the platform, handed to them in one bundle. It owns nothing: the real
// implementations live in PlatformServices, the tests' doubles in FakeServices.
struct Services {
    Prompter *prompter = nullptr;
    FileDialog *fileDialog = nullptr;
    Clipboard *clipboard = nullptr;
    FontCatalog *fonts = nullptr;
    TextPrinter *printer = nullptr;
    DesktopShell *shell = nullptr;
    SystemReadings *readings = nullptr;
    ScreenPainter *painter = nullptr;
};
