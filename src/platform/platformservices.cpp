// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platformservices.h"

#include "platform/linuxsystemreadings.h"
#include "platform/qtclipboard.h"
#include "platform/qtdesktopshell.h"
#include "platform/qtfiledialog.h"
#include "platform/qtfontcatalog.h"
#include "platform/qtprompter.h"
#include "platform/qttextprinter.h"
#include "platform/sessionscreenpainter.h"

// Creates the concrete implementation behind each platform interface and publishes their addresses
// in one Services bundle. The pointers are copied in the constructor body, after the initializer
// list has filled every unique_ptr, so none of them is null.
PlatformServices::PlatformServices()
    : m_prompter(std::make_unique<QtPrompter>()), m_fileDialog(std::make_unique<QtFileDialog>()),
      m_clipboard(std::make_unique<QtClipboard>()), m_fonts(std::make_unique<QtFontCatalog>()),
      m_printer(std::make_unique<QtTextPrinter>()), m_shell(std::make_unique<QtDesktopShell>()),
      m_readings(std::make_unique<LinuxSystemReadings>()),
      m_painter(std::make_unique<SessionScreenPainter>())
{
    m_services.prompter = m_prompter.get();
    m_services.fileDialog = m_fileDialog.get();
    m_services.clipboard = m_clipboard.get();
    m_services.fonts = m_fonts.get();
    m_services.printer = m_printer.get();
    m_services.shell = m_shell.get();
    m_services.readings = m_readings.get();
    m_services.painter = m_painter.get();
}

// Defaulted here because deleting through the unique_ptrs needs the complete interface types,
// which services.h only forward-declares.
PlatformServices::~PlatformServices() = default;
