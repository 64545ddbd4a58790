// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

#include <memory>

// Owns the real platform layer of the running program.
class PlatformServices {
public:
    PlatformServices();
    ~PlatformServices();
    PlatformServices(const PlatformServices &) = delete;
    PlatformServices &operator=(const PlatformServices &) = delete;

    // The bundle and the pointers in it are borrowed: they stay valid only while this object
    // lives, so it must outlive whatever is given them.
    const Services &services() const { return m_services; }

private:
    std::unique_ptr<Prompter> m_prompter;
    std::unique_ptr<FileDialog> m_fileDialog;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<FontCatalog> m_fonts;
    std::unique_ptr<TextPrinter> m_printer;
    std::unique_ptr<DesktopShell> m_shell;
    std::unique_ptr<SystemReadings> m_readings;
    std::unique_ptr<ScreenPainter> m_painter;
    // Raw pointers to the objects owned above, set once in the constructor.
    Services m_services;
};
