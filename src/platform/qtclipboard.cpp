// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>

// Passes text to and from Qt's application-wide clipboard, keeping two buffers apart by mode: the
// ordinary clipboard and the mouse selection. Nothing is cached here, so each read asks Qt for the
// current contents.
void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString QtClipboard::text() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

bool QtClipboard::supportsSelection() const
{
    return QGuiApplication::clipboard()->supportsSelection();
}

// Callers ask supportsSelection() first: a platform without a selection buffer keeps nothing.
void QtClipboard::setSelectionText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
}

QString QtClipboard::selectionText() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Selection);
}
