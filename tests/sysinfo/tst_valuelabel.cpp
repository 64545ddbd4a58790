// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testenvironment.h"
#include "sysinfo/valuelabel.h"

#include <QTest>

#include <algorithm>
#include <cmath>

// The figures of System Info are drawn glyph by glyph at whole pixels: at every scale, equal
// glyphs stand equally apart, to within a pixel of the screen.
class TestValueLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void equalGlyphsStandEquallyApart_data();
    void equalGlyphsStandEquallyApart();
};

void TestValueLabel::equalGlyphsStandEquallyApart_data()
{
    QTest::addColumn<qreal>("advance"); // of a digit, in the label's pixels
    QTest::addColumn<qreal>("ratio");   // of the screen's pixels to the label's

    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const qreal advance : {4.6, 5.0, 6.67}) {
            const QByteArray row = "digits " + QByteArray::number(advance) + " wide at " +
                                   QByteArray::number(ratio * 100) + " %";
            QTest::newRow(row.constData()) << advance << ratio;
        }
    }
}

void TestValueLabel::equalGlyphsStandEquallyApart()
{
    QFETCH(qreal, advance);
    QFETCH(qreal, ratio);
    const QList<qreal> advances(12, advance);
    const QList<QPointF> positions = ValueLabel::glyphPositions(advances, ratio);
    QCOMPARE(positions.size(), advances.size());
    QList<qreal> gaps;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const qreal onScreen = positions[i].x() * ratio;
        QVERIFY2(std::abs(onScreen - std::round(onScreen)) < 1e-9,
                 qPrintable(QStringLiteral("glyph %1 at %2").arg(i).arg(onScreen)));
        QVERIFY(std::abs(positions[i].x() - i * advance) <= 0.5 / ratio + 1e-9);
        if (i > 0)
            gaps << (positions[i].x() - positions[i - 1].x()) * ratio;
    }
    const auto [narrowest, widest] = std::minmax_element(gaps.cbegin(), gaps.cend());
    QVERIFY2(*widest - *narrowest <= 1 + 1e-9,
             qPrintable(QStringLiteral("gaps from %1 to %2 pixels").arg(*narrowest).arg(*widest)));
}

QTEST_MAIN(TestValueLabel)
#include "tst_valuelabel.moc"
