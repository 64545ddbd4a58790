#include "platform/qtfiledialog.h"

#include "platform/filefilter.h"

#include <QApplication>
#include <QFileDialog>

QString QtFileDialog::showOpen(const QString &filter, int filterIndex)
{
    return run(false, filter, filterIndex);
}

QString QtFileDialog::showSave(const QString &filter, int filterIndex)
{
    return run(true, filter, filterIndex);
}

QString QtFileDialog::run(bool save, const QString &filter, int filterIndex)
{
    QFileDialog dialog(QApplication::activeWindow());
    // Qt's own dialog behaves the same on every desktop, and the caller asks about overwriting.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setWindowTitle(save ? QObject::tr("Save As") : QObject::tr("Open"));
    const QStringList filters = toNameFilters(filter);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters[filterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
