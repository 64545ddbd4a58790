// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documents/temporaryfiles.h"
#include "documents/textfilewriter.h"
#include "platform/appinfo.h"
#include "platform/filedialog.h"
#include "platform/platformservices.h"
#include "platform/terminationwatcher.h"
#include "recovery/recoveryjournal.h"
#include "shell/commandline.h"
#include "shell/documentjournal.h"
#include "shell/frmeditor.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <xcb/xcb.h>

namespace {
// Qt aborts with a long trace when it finds no display; say plainly what is missing instead.
bool graphicalSessionAvailable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}
// Ends the process without its exit-time teardown (and so, in a sanitizer build, without the
// leak check at exit: the unit tests, which take every object apart, run that).
[[noreturn]] void endAtOnce(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}
} // namespace

int main(int argc, char *argv[])
{
    // Answered without a display.
    const CommandLine commandLine = CommandLine::parse(argc, argv);
    if (commandLine.action() != CommandLine::Action::Run)
        return commandLine.answer();

    if (!graphicalSessionAvailable()) {
        std::fprintf(stderr,
                     "%s: no graphical session found; start it from a desktop session "
                     "(DISPLAY or WAYLAND_DISPLAY must name a running display).\n",
                     qPrintable(AppInfo::ExecutableName));
        return EXIT_FAILURE;
    }

    TextFileWriter::ignoreFileSizeSignal();
    CommandLine::ToolkitArguments toolkit = CommandLine::toolkitArguments(argc, argv);
    QApplication app(toolkit.argc, toolkit.argv.data());
    QCoreApplication::setApplicationName(AppInfo::ExecutableName);
    QCoreApplication::setApplicationVersion(AppInfo::Version);
    QGuiApplication::setDesktopFileName(AppInfo::DesktopFileId);

    PlatformServices platform;
    // The temporary files of saves, under way or killed midway, are no document; the next save
    // into their folder removes those left over.
    platform.services().fileDialog->setHiddenNames(
        [](QStringView name) { return TemporaryFiles::isTemporaryName(name); });
    frmEditor editor(platform.services());

    TerminationWatcher termination;
    QObject::connect(&termination, &TerminationWatcher::terminationRequested, &editor,
                     [&editor] { CloseApplication(editor, CloseMode::TaskManager); });
    // A session logout ends the program the same way, asking nothing.
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &editor,
        [&editor](QSessionManager &) { CloseApplication(editor, CloseMode::TaskManager); });

    editor.show();
    // Text a run left unsaved when it ended is offered once the window is up.
    QTimer::singleShot(0, &editor, [&editor] { editor.journal().offerRecovery(); });
    // Queued, so an open error's message box comes up over the shown window.
    if (!commandLine.fileName().isEmpty())
        QTimer::singleShot(0, &editor, [&editor, &commandLine] {
            editor.documents().openFile(commandLine.fileName());
        });
    const int status = app.exec();
    // The window has gone, and a save under way was finished before it could. What the
    // journal's writer was handed is written now; then the process ends at once: taking apart a
    // document of any size, and the toolkit's goodbyes to the desktop's services, would keep it
    // alive (and the journal a quick restart looks for in use) for nothing. Only a clipboard the
    // program still holds goes the toolkit's own way out, which hands it to the desktop's
    // clipboard manager so that what was copied outlives the program.
    editor.journal().journal().finishWriting();
    if (QGuiApplication::clipboard()->ownsClipboard())
        return status;
    endAtOnce(status);
}
