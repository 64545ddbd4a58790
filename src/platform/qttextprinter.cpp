#include "platform/qttextprinter.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

constexpr int kSubmitTimeoutMs = 30000;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool QtTextPrinter::render(QPrinter &printer, const QString &text, const QString &fontFamily)
{
    QTextDocument document;
    // Measure at the printer's resolution, so that lines wrap where they will be printed.
    document.documentLayout()->setPaintDevice(&printer);
    document.setDefaultFont(QFont(fontFamily, int(kPointSize)));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setDocumentMargin(0);
    document.setPlainText(text);

    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // A page size makes the layout move lines that would straddle a page onto the next page.
    document.setPageSize(page.size());

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !printer.newPage())
            return false;
        painter.save();
        painter.translate(0, -i * page.height());
        document.drawContents(&painter, QRectF(0, i * page.height(), page.width(), page.height()));
        painter.restore();
    }
    return painter.end();
}

bool QtTextPrinter::printText(const QString &text, const QString &fontFamily, QString *error)
{
    const QPrinterInfo destination = QPrinterInfo::defaultPrinter();
    if (destination.isNull())
        return fail(error,
                    QCoreApplication::translate("QtTextPrinter", "No default printer is set up."));

    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        return fail(error, QCoreApplication::translate(
                               "QtTextPrinter", "The print command \"lp\" is not installed."));

    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(error, folder.errorString());
    const QString pdf = folder.filePath(QStringLiteral("print.pdf"));

    // The printer's own page size and printable area, as a print through its driver would use.
    const QPageLayout layout = QPrinter(destination, QPrinter::HighResolution).pageLayout();
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageLayout(layout);
        printer.setCreator(QCoreApplication::applicationName());
        if (!render(printer, text, fontFamily) || printer.printerState() == QPrinter::Error)
            return fail(error, QCoreApplication::translate("QtTextPrinter",
                                                           "The pages could not be prepared."));
    }

    QStringList arguments{QStringLiteral("-d"), destination.printerName(), QStringLiteral("-t"),
                          QStringLiteral("Tarvik Text Editor")};
    const QString media = layout.pageSize().key();
    if (!media.isEmpty())
        arguments << QStringLiteral("-o") << QStringLiteral("media=") + media;
    arguments << QStringLiteral("--") << pdf;

    QProcess submit;
    submit.setProcessChannelMode(QProcess::MergedChannels);
    submit.start(lp, arguments);
    if (!submit.waitForFinished(kSubmitTimeoutMs)) {
        submit.kill();
        submit.waitForFinished();
        return fail(error,
                    QCoreApplication::translate("QtTextPrinter", "The printer did not answer."));
    }
    if (submit.exitStatus() != QProcess::NormalExit || submit.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(submit.readAll()).trimmed();
        return fail(error, said.isEmpty() ? QCoreApplication::translate(
                                                "QtTextPrinter", "The print job was refused.")
                                          : said);
    }
    return true;
}
