// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialogparent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace {

// A window a dialog can belong to: a normal window or dialog on the screen, not a menu, tool
// tip or a drawing over the screen that takes no input.
bool canOwnDialogs(const QWidget *widget)
{
    if (!widget->isWindow() || !widget->isVisible() || widget->isMinimized())
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    return !(widget->windowFlags() &
             (Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus));
}

QWidget *mainWindow()
{
    QWidget *fallback = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!canOwnDialogs(widget))
            continue;
        // The first window of the program that belongs to no other is its main window.
        if (!widget->parentWidget())
            return widget;
        if (!fallback)
            fallback = widget;
    }
    return fallback;
}

void waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

} // namespace

namespace DialogParent {

QWidget *forNewDialog()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    QPointer<QWidget> owner = mainWindow();
    if (!owner)
        return nullptr;
    const auto mapped = [&owner] {
        return !owner || (owner->windowHandle() && owner->windowHandle()->isExposed());
    };
    waitUntil(mapped, MappedWaitMs);
    const auto focused = [&owner] {
        return !owner || QApplication::activeWindow() || QApplication::activeModalWidget();
    };
    waitUntil(focused, FocusWaitMs);
    // Meanwhile a window may have become active, or a dialog opened over it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return owner.data();
}

void bringToFrontWhenShown(QWidget *dialog)
{
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
}

} // namespace DialogParent
