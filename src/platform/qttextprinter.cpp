// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qttextprinter.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextLayout>

namespace {

// Milliseconds lp gets to take the job before printText() kills it; the caller is blocked
// meanwhile.
constexpr int kSubmitTimeoutMs = 30000;

// Lets a failing step store its reason and return false in one statement; error may be null when
// the caller wants no reason.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

// Calls text() until it gives an empty stretch, joins the pieces into paragraphs at line feeds and
// draws them downwards, with y as the height already used on the page. A page that cannot be
// started clears ok, which stops all the loops.
bool QtTextPrinter::render(QPrinter &printer, const Stretches &text, const QString &fontFamily)
{
    const QFont font(fontFamily, int(kPointSize));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    qreal y = 0;
    bool ok = true;
    // One line of the text at a time is laid out, measured at the printer's resolution so that
    // it wraps where it is printed; a wrapped line that would straddle a page goes to the next.
    const auto printParagraph = [&](const QString &paragraph) {
        QTextLayout layout(paragraph, font, &printer);
        layout.setTextOption(option);
        layout.beginLayout();
        // The width has to be set before the next createLine(), since it decides how much text
        // this line takes and so where the next one starts.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(page.width());
        layout.endLayout();
        for (int i = 0; i < layout.lineCount() && ok; ++i) {
            const QTextLine line = layout.lineAt(i);
            // On a page 1000 high with lines of 300, three lines reach 900 and the fourth starts a
            // new page. The test y > 0 keeps a line taller than the page from leaving a blank page
            // before it.
            if (y > 0 && y + line.height() > page.height()) {
                if (!printer.newPage()) {
                    ok = false;
                    break;
                }
                y = 0;
            }
            // draw() adds the line's own position to the point, so line.y() is taken off to put
            // the line exactly at y.
            line.draw(&painter, QPointF(0, y - line.y()));
            y += line.height();
        }
    };

    QString paragraph;
    // A stretch may end in the middle of a line: "ab" followed by "c\nd" prints "abc" and keeps
    // "d" in paragraph. The characters are copied there before text() is called again.
    for (QStringView span = text(); !span.isEmpty() && ok; span = text()) {
        for (qsizetype from = 0; from < span.size() && ok;) {
            const qsizetype end = span.indexOf(u'\n', from);
            if (end < 0) {
                paragraph += span.sliced(from);
                break;
            }
            paragraph += span.sliced(from, end - from);
            printParagraph(paragraph);
            paragraph.clear();
            from = end + 1;
        }
    }
    // The text after the last line feed is still waiting here. It may be empty, which lays out one
    // blank line.
    if (ok)
        printParagraph(paragraph);
    // end() comes first so that painting is finished even when ok is already false.
    return painter.end() && ok;
}

bool QtTextPrinter::printText(const Stretches &text, const QString &fontFamily, QString *error)
{
    const QPrinterInfo destination = QPrinterInfo::defaultPrinter();
    if (destination.isNull())
        return fail(error,
                    QCoreApplication::translate("QtTextPrinter", "No default printer is set up."));

    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        return fail(error, QCoreApplication::translate(
                               "QtTextPrinter", "The print command \"lp\" is not installed."));

    // The folder and the PDF in it are deleted on every return, so lp must have ended before this
    // function does.
    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(error, folder.errorString());
    const QString pdf = folder.filePath(QStringLiteral("print.pdf"));

    // The printer's own page size and printable area, as a print through its driver would use.
    const QPageLayout layout = QPrinter(destination, QPrinter::HighResolution).pageLayout();
    {
        // The printer lives only in this block, so it is done with the PDF before lp is given the
        // file.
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
    // An A4 page gives "media=A4"; without a key the option is left out.
    const QString media = layout.pageSize().key();
    if (!media.isEmpty())
        arguments << QStringLiteral("-o") << QStringLiteral("media=") + media;
    // The "--" ends the options, so the path can only be read as a file name.
    arguments << QStringLiteral("--") << pdf;

    QProcess submit;
    // Error output is merged in so that lp's own complaint can be read below as the reason.
    submit.setProcessChannelMode(QProcess::MergedChannels);
    submit.start(lp, arguments);
    if (!submit.waitForFinished(kSubmitTimeoutMs)) {
        submit.kill();
        // Waits for the killed process to end, so that submit is not destroyed while it still
        // runs.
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
    // The print system has accepted the job; the paper may come out later.
    return true;
}
