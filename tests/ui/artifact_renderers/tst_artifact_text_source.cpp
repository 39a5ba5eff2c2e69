/*
 * Runs ArtifactTextSource against real files in a temporary directory and checks what it exposes:
 * a status, the whole text, and a list model of lines for CSV. Each test sets the mode and then
 * the path, waits for the status to leave checking, and only then looks at text and rows. The
 * cases cover size, line and encoding limits, the splitting of very long lines, reuse of text
 * already read, overlapping reads and paths that are not regular files. All tests share one
 * directory, so each picks its own file names.
 */
#include "records/artifact/artifact_content_rules.h"
#include "ui/artifact/artifact_text_source.h"

#include "artifact_renderer_files.h"
#include "test_wait.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <QtTest>
#include <sys/stat.h>

using namespace vandrel;
using vandrel::test::writeRendererFile;

namespace {

// Polls until the status leaves checking, for at most two minutes. True means only that the read
// ended, as ready or as failed, so callers compare the status afterwards.
bool textSourceSettled(const ArtifactTextSource& source)
{
    return testing::waitFor([&source] { return source.status() != ArtifactTextSource::Status::checking; },
                            std::chrono::minutes(2));
}

} // namespace

class TestArtifactTextSource : public QObject {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, which all need the directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsWithinTheLimits_data()
    {
        // "shown" selects the expected final status, ready or failed. "rows" is the expected model
        // size, which is 0 for plain text and for refused files.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("rows");

        QTest::newRow("text at the byte limit")
            << test::rendererTextOfSize(kArtifactTextByteLimit) << false << true << 0;
        QTest::newRow("text one byte over")
            << test::rendererTextOfSize(kArtifactTextByteLimit + 1) << false << false << 0;
        // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and no continuation byte, so
        // decoding must fail even though the first line is valid.
        QTest::newRow("invalid UTF-8") << QByteArray("ok\n\xC3\x28 broken\n") << false << false << 0;
        QTest::newRow("invalid UTF-8 as CSV") << QByteArray("a,b\n\xFF,c\n") << true << false << 0;
        // 100000 lines give 100000 rows, while one more line fails the whole file with 0 rows
        // instead of cutting it short.
        QTest::newRow("csv at the line limit") << test::rendererCsvOfLines(100000) << true << true << 100000;
        QTest::newRow("csv one line over") << test::rendererCsvOfLines(100001) << true << false << 0;
        // An empty file is a success in both modes, and as CSV it has no rows rather than one
        // blank row.
        QTest::newRow("empty csv") << QByteArray() << true << true << 0;
        QTest::newRow("empty text") << QByteArray() << false << true << 0;
    }

    void readsWithinTheLimits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, csv);
        QFETCH(bool, shown);
        QFETCH(int, rows);
        // The data tag becomes the file name, so tags must stay unique and free of slashes.
        const QString path = writeRendererFile(QDir(m_dir.path()),
                                               QStringLiteral("%1.txt").arg(QTest::currentDataTag()), bytes);
        QVERIFY(!path.isEmpty());

        ArtifactTextSource source;
        source.setCsv(csv);
        source.setPath(path);
        // Checking must be set before setPath returns. Otherwise the wait below could end at once
        // on the state from before the read.
        QCOMPARE(source.status(), ArtifactTextSource::Status::checking);
        QVERIFY(textSourceSettled(source));
        QCOMPARE(source.status(),
                 shown ? ArtifactTextSource::Status::ready : ArtifactTextSource::Status::failed);
        QCOMPARE(source.rows()->rowCount(), rows);
        // Encoding the text back to UTF-8 must give the same bytes, so nothing was normalised or
        // dropped on the way.
        if (shown && !csv)
            QCOMPARE(source.text().toUtf8(), bytes);
        if (!shown)
            QVERIFY(source.text().isEmpty());
    }

    // A row is a raw line, not parsed fields: quotes and commas stay and only the line ending
    // goes. The 3 rows are the quoted line, the blank line between the two CRLFs, and "last",
    // which counts without a closing newline.
    void rowsAreTheLinesAsTheyStand()
    {
        const QString path = writeRendererFile(QDir(m_dir.path()), QStringLiteral("rows.csv"),
                                               QByteArray("\"a,b\",c\r\n\r\nlast"));
        ArtifactTextSource source;
        source.setCsv(true);
        source.setPath(path);
        QVERIFY(textSourceSettled(source));
        // The tester checks the model's consistency when built and on later model signals, and
        // reports a breach as a test failure.
        QAbstractItemModelTester tester(source.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QHash<int, QByteArray> roles = source.rows()->roleNames();
        const int role = roles.key("lineText");
        QCOMPARE(source.rows()->rowCount(), 3);
        QCOMPARE(source.rows()->index(0).data(role).toString(), QStringLiteral("\"a,b\",c"));
        QCOMPARE(source.rows()->index(1).data(role).toString(), QString());
        QCOMPARE(source.rows()->index(2).data(role).toString(), QStringLiteral("last"));
    }

    // A line of 600 KB stands in rows of a few thousand characters, each laid out in a moment,
    // the divider under its last; the lines around it stay whole.
    void aLongLineStandsInRows()
    {
        QString longLine;
        // size() counts UTF-16 units, not bytes. Each repeat adds 20, so 30720 repeats reach
        // 614400, and the emoji adds a surrogate pair for 614402.
        while (longLine.size() < 600 * 1024)
            longLine += QStringLiteral("款号A-01,棉麻混纺,\"120 米\",");
        longLine += QStringLiteral("😀");
        const QString path =
            writeRendererFile(QDir(m_dir.path()), QStringLiteral("long.csv"),
                              (QStringLiteral("head\n") + longLine + QStringLiteral("\ntail")).toUtf8());
        ArtifactTextSource source;
        source.setCsv(true);
        source.setPath(path);
        QVERIFY(textSourceSettled(source));
        QCOMPARE(source.status(), ArtifactTextSource::Status::ready);
        QAbstractItemModelTester tester(source.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QHash<int, QByteArray> roles = source.rows()->roleNames();
        const auto at = [&](int row, const QByteArray& name) {
            return source.rows()->index(row).data(roles.key(name));
        };
        const int rows = source.rows()->rowCount();
        // Rounds the division up, then adds the head and tail rows. With a block of 1000
        // characters, for example, 614402 would give 615 pieces and 617 rows.
        QCOMPARE(rows,
                 int((longLine.size() + kArtifactTextBlockCharacters - 1) / kArtifactTextBlockCharacters)
                     + 2);
        QCOMPARE(at(0, "lineText").toString(), QStringLiteral("head"));
        QVERIFY(!at(0, "continued").toBool() && at(0, "lineEnd").toBool());
        QString joined;
        // Rows 1 to rows - 2 hold the long line. Only its first piece is not continued, and only
        // its last carries lineEnd.
        for (int row = 1; row < rows - 1; ++row) {
            const QString piece = at(row, "lineText").toString();
            QVERIFY(piece.size() <= kArtifactTextBlockCharacters);
            QCOMPARE(at(row, "continued").toBool(), row > 1);
            QCOMPARE(at(row, "lineEnd").toBool(), row == rows - 2);
            joined += piece;
        }
        // No piece ends inside the emoji's surrogate pair; the pieces make the line.
        QCOMPARE(joined, longLine);
        QCOMPARE(at(rows - 1, "lineText").toString(), QStringLiteral("tail"));
        QVERIFY(!at(rows - 1, "continued").toBool() && at(rows - 1, "lineEnd").toBool());
    }

    // Switching plain and CSV over the same file keeps what was read; a new file is read.
    void modeSwitchKeepsTheText()
    {
        const QString first =
            writeRendererFile(QDir(m_dir.path()), QStringLiteral("first.csv"), QByteArray("a,b\n1,2\n"));
        const QString second =
            writeRendererFile(QDir(m_dir.path()), QStringLiteral("second.csv"), QByteArray("x\n"));
        ArtifactTextSource source;
        source.setCsv(true);
        source.setPath(first);
        QVERIFY(textSourceSettled(source));
        QCOMPARE(source.rows()->rowCount(), 2);
        QCOMPARE(source.readCount(), 1);

        // No wait follows, so the kept text must be ready as soon as setCsv returns.
        source.setCsv(false);
        QCOMPARE(source.status(), ArtifactTextSource::Status::ready);
        QCOMPARE(source.text(), QStringLiteral("a,b\n1,2\n"));
        source.setCsv(true);
        // Rows may take a moment to come back, but the unchanged readCount proves they were built
        // without reading the file again.
        QVERIFY(textSourceSettled(source));
        QCOMPARE(source.rows()->rowCount(), 2);
        QCOMPARE(source.readCount(), 1);

        // The mode carries over to the new path, and the single row shows that the first file's
        // two rows were replaced.
        source.setPath(second);
        QVERIFY(textSourceSettled(source));
        QCOMPARE(source.readCount(), 2);
        QCOMPARE(source.rows()->rowCount(), 1);
    }

    // A read that a newer path overtook is dropped: the view shows the newest file only.
    void olderReadIsDropped()
    {
        const QString large = writeRendererFile(QDir(m_dir.path()), QStringLiteral("large.txt"),
                                                test::rendererTextOfSize(kArtifactTextByteLimit));
        const QString broken =
            writeRendererFile(QDir(m_dir.path()), QStringLiteral("broken.txt"), QByteArray("\xFF\xFE"));
        ArtifactTextSource source;
        // The two paths are set without a wait between them, so the second arrives while the first
        // is still pending. The large file is within the limit and would end as ready, whereas the
        // broken one fails, so the final status tells which read won.
        source.setPath(large);
        source.setPath(broken);
        QVERIFY(textSourceSettled(source));
        QCOMPARE(source.status(), ArtifactTextSource::Status::failed);
        // The large read ends later and must not turn the view back to ready.
        QTest::qWait(300);
        testing::drainEvents();
        QCOMPARE(source.status(), ArtifactTextSource::Status::failed);
        QVERIFY(source.text().isEmpty());
    }

    void missingAndSpecialFilesFail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QStringLiteral("nothing-here.txt");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("a FIFO") << QStringLiteral("fifo");
    }

    void missingAndSpecialFilesFail()
    {
        QFETCH(QString, name);
        QDir dir(m_dir.path());
        // This runs for every data row, so mkdir's result is ignored: the folder may already
        // exist.
        dir.mkdir(QStringLiteral("folder"));
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here,
        // so a source that simply opened it would hang until the wait ran out. The exists check
        // matters because mkfifo fails on a name already taken.
        if (name == QLatin1String("fifo") && !QFile::exists(dir.filePath(name)))
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(name)).constData(), 0600), 0);
        ArtifactTextSource source;
        source.setPath(dir.filePath(name));
        QVERIFY(textSourceSettled(source));
        QCOMPARE(source.status(), ArtifactTextSource::Status::failed);
    }

private:
    // Deleted with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

// Provides an application object without a GUI, which is enough for event delivery.
QTEST_GUILESS_MAIN(TestArtifactTextSource)
#include "tst_artifact_text_source.moc"
