// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text.h"
#include "platform/qttextprinter.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The CUPS cases run under with-private-cups.sh, which names the case in TARVIK_PRINT_CASE;
// run alone, only the layout case runs.
class TestQtTextPrinter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void laysOutWrappedPagesInArial();
    void printsOnTheDefaultPrinter();
    void reportsMissingPrinter();
    void reportsRefusedJob();

private:
    // The sample as the document hands it to the printer, stretch by stretch.
    struct Sample {
        Sample() : text(sampleText()), reader(text) {}
        TextPrinter::Stretches stretches()
        {
            return [this] { return reader.next(); };
        }
        const Text text;
        Text::SpanReader reader;
    };
    static QString sampleText();
    static void verifyPrintedPdf(const QString &pdf);
    static QString run(const QString &program, const QStringList &arguments);
    static bool isCase(const char *name);
};

void TestQtTextPrinter::initTestCase()
{
    prepareTestEnvironment();
    for (const char *tool : {"pdftotext", "pdffonts"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing (poppler-utils)").arg(tool)));
    }
}

QString TestQtTextPrinter::sampleText()
{
    QStringList lines{QStringLiteral("Tarvik print test: first line")};
    QStringList words;
    for (int i = 1; i <= 80; ++i)
        words << QStringLiteral("alpha%1").arg(i, 3, 10, QLatin1Char('0'));
    lines << words.join(u' ');
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0'));
    lines << QStringLiteral("Tarvik print test: last line");
    return lines.join(u'\n');
}

QString TestQtTextPrinter::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestQtTextPrinter::verifyPrintedPdf(const QString &pdf)
{
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    QVERIFY(text.contains(QStringLiteral("Tarvik print test: first line")));
    QVERIFY(text.contains(QStringLiteral("Tarvik print test: last line")));

    // Every short line is there, in order.
    qsizetype at = 0;
    for (int i = 1; i <= 150; ++i) {
        at = text.indexOf(QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0')), at);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("line %1 missing").arg(i)));
    }

    // The long line is wrapped: its first and last words are printed on different lines, and
    // no word is lost.
    const QStringList printedLines = text.split(u'\n');
    const auto lineOf = [&](const QString &word) {
        for (qsizetype i = 0; i < printedLines.size(); ++i) {
            if (printedLines.at(i).contains(word))
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype first = lineOf(QStringLiteral("alpha001"));
    const qsizetype last = lineOf(QStringLiteral("alpha080"));
    QVERIFY(first >= 0);
    QVERIFY(last > first);
    for (int i = 1; i <= 80; ++i)
        QVERIFY(text.contains(QStringLiteral("alpha%1").arg(i, 3, 10, QLatin1Char('0'))));

    // 153 lines at 10 points do not fit on one page.
    QVERIFY2(text.count(u'\f') >= 2, "expected page breaks");

    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    const QStringList fontLines = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY2(!fontLines.isEmpty(), qPrintable(fonts));
    static const QRegularExpression arial(QStringLiteral("^([A-Z]{6}\\+)?(Arial|LiberationSans)"));
    for (const QString &line : fontLines)
        QVERIFY2(arial.match(line).hasMatch(), qPrintable(fonts));
}

bool TestQtTextPrinter::isCase(const char *name)
{
    return qEnvironmentVariable("TARVIK_PRINT_CASE") == QLatin1String(name);
}

void TestQtTextPrinter::laysOutWrappedPagesInArial()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pdf = folder.filePath(QStringLiteral("out.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        Sample sample;
        QVERIFY(QtTextPrinter::render(printer, sample.stretches(), QStringLiteral("Arial")));
    }
    verifyPrintedPdf(pdf);
}

void TestQtTextPrinter::printsOnTheDefaultPrinter()
{
    if (!isCase("printed"))
        QSKIP("runs under with-private-cups.sh");
    const QDir spool(qEnvironmentVariable("TARVIK_PRINT_SPOOL"));

    QtTextPrinter printer;
    QString error;
    Sample sample;
    QVERIFY2(printer.printText(sample.stretches(), QStringLiteral("Arial"), &error),
             qPrintable(error));

    // The server keeps each document it was sent as d<job>-<document>.
    QStringList jobs;
    QTRY_VERIFY((jobs = spool.entryList({QStringLiteral("d*-001")}, QDir::Files)).size() == 1);
    verifyPrintedPdf(spool.filePath(jobs.first()));
}

void TestQtTextPrinter::reportsMissingPrinter()
{
    if (!isCase("no-printer"))
        QSKIP("runs under with-private-cups.sh");
    QtTextPrinter printer;
    QString error;
    Sample sample;
    QVERIFY(!printer.printText(sample.stretches(), QStringLiteral("Arial"), &error));
    QCOMPARE(error, QStringLiteral("No default printer is set up."));
}

void TestQtTextPrinter::reportsRefusedJob()
{
    if (!isCase("refused"))
        QSKIP("runs under with-private-cups.sh");
    QtTextPrinter printer;
    QString error;
    Sample sample;
    QVERIFY(!printer.printText(sample.stretches(), QStringLiteral("Arial"), &error));
    QVERIFY2(error.contains(QStringLiteral("not accepting jobs")), qPrintable(error));
}

QTEST_MAIN(TestQtTextPrinter)
#include "tst_qttextprinter.moc"
