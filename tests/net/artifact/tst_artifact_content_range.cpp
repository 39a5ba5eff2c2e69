/*
 * Checks which Content-Range headers ArtifactContentRange::parse accepts and what start and total
 * it takes from them; a refused header gives empty values instead of an exception.
 */
#include "net/artifact/io_artifact_content_transport.h"

#include <QTest>

using namespace vandrel;

class TestArtifactContentRange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestArtifactContentRange::parse_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<qint64>("start"); // -1: none
    QTest::addColumn<qint64>("total"); // -1: none

    QTest::newRow("full") << "bytes 100-199/200" << qint64(100) << qint64(200);
    // An asterisk is a valid total of unknown size, so the start is kept.
    QTest::newRow("unknown total") << "bytes 5-9/*" << qint64(5) << qint64(-1);
    // A malformed total, by contrast, discards the start as well.
    QTest::newRow("total not decimal") << "bytes 5-9/2x" << qint64(-1) << qint64(-1);
    QTest::newRow("no unit") << "5-9/10" << qint64(-1) << qint64(-1);
    QTest::newRow("other unit") << "items 5-9/10" << qint64(-1) << qint64(-1);
    QTest::newRow("unsatisfied") << "bytes */10" << qint64(-1) << qint64(-1);
    QTest::newRow("trailing space") << "bytes 5-9/10 " << qint64(-1) << qint64(-1);
    // Twenty digits exceed the qint64 maximum of 9223372036854775807; the header must be refused,
    // not wrapped to some other offset.
    QTest::newRow("start beyond 64 bits") << "bytes 99999999999999999999-1/2" << qint64(-1) << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1) << qint64(-1);
}

void TestArtifactContentRange::parse()
{
    QFETCH(QString, header);
    QFETCH(qint64, start);
    QFETCH(qint64, total);
    const ArtifactContentRange range = ArtifactContentRange::parse(header);
    QCOMPARE(range.start.value_or(-1), start);
    QCOMPARE(range.total.value_or(-1), total);
}

QTEST_GUILESS_MAIN(TestArtifactContentRange)
#include "tst_artifact_content_range.moc"
