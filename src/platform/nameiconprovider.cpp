// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/nameiconprovider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace {
// Matching by name alone never opens the file.
QMimeType typeByName(const QFileInfo &info)
{
    // Several types can claim one name, and only the first of the list is used. A name that
    // matches nothing gives a default QMimeType, which callers detect with isValid().
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(info.fileName());
    return types.isEmpty() ? QMimeType() : types.constFirst();
}
} // namespace

QIcon NameIconProvider::icon(const QFileInfo &info) const
{
    // A root is a directory too, so it has to be tested before isDir() or it would get the folder
    // icon.
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return icon(Folder);
    // Devices, pipes and sockets are not isFile(), so their names are never looked up and they end
    // with the plain file icon.
    const QMimeType type = info.isFile() ? typeByName(info) : QMimeType();
    if (!type.isValid())
        return icon(File);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), icon(File)));
}

QString NameIconProvider::type(const QFileInfo &info) const
{
    if (info.isRoot())
        return QCoreApplication::translate("NameIconProvider", "Drive");
    if (info.isDir())
        return QCoreApplication::translate("NameIconProvider", "Folder");
    if (!info.isFile())
        return QCoreApplication::translate("NameIconProvider", "Special File");
    const QMimeType type = typeByName(info);
    if (type.isValid() && !type.comment().isEmpty())
        return type.comment();
    return QCoreApplication::translate("NameIconProvider", "File");
}
