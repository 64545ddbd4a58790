// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtfiledialog.h"

#include "platform/dialogparent.h"
#include "platform/filefilter.h"
#include "platform/nameiconprovider.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>

namespace {
// Leaves out the files that are no document (the temporary files of saves, under way or
// killed midway, say).
class WithoutHiddenNames : public QSortFilterProxyModel {
public:
    WithoutHiddenNames(const FileDialog &dialog, QObject *parent)
        : QSortFilterProxyModel(parent), m_dialog(dialog)
    {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) || !m_dialog.isHiddenName(files->fileName(index));
    }

private:
    const FileDialog &m_dialog;
};

// Keeps the name offered selected until the user types, so that typing replaces it. The dialog
// rewrites its name box, unselected, whenever the selection of its list changes while the box
// lacks the keyboard: once the folder has been read, which is often before the window manager
// gives the dialog the keyboard.
class OfferedNameSelected : public QObject {
public:
    OfferedNameSelected(QLineEdit *box, const QString &name) : QObject(box), m_name(name)
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto *box = static_cast<QLineEdit *>(watched);
            if (box->text() == m_name)
                box->selectAll();
        }
        return false;
    }

private:
    QString m_name;
};
} // namespace

QString QtFileDialog::runOpen(const QString &filter, int filterIndex, const Start &start)
{
    return run(false, filter, filterIndex, start);
}

QString QtFileDialog::runSave(const QString &filter, int filterIndex, const Start &start)
{
    return run(true, filter, filterIndex, start);
}

QString QtFileDialog::run(bool save, const QString &filter, int filterIndex, const Start &start)
{
    // Declared before the dialog, which uses it until it is gone.
    NameIconProvider icons;
    // Owned by the window in front, as message boxes are, so that it opens in front of it.
    QFileDialog dialog(DialogParent::forNewDialog());
    // Qt's own dialog behaves the same on every desktop, and the caller asks about overwriting.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // No file is opened to choose its icon or type name: see NameIconProvider.
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
    dialog.setIconProvider(&icons);
    dialog.setProxyModel(new WithoutHiddenNames(*this, &dialog));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setWindowTitle(save ? QObject::tr("Save As") : QObject::tr("Open"));
    const QStringList filters = toNameFilters(filter);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters[filterIndex - 1]);
    // Where the last dialog was left, or the file the window holds: a name typed alone means a
    // file there.
    dialog.setDirectory(start.folder);
    if (!start.name.isEmpty()) {
        dialog.selectFile(start.name);
        if (auto *box = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            new OfferedNameSelected(box, start.name);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
