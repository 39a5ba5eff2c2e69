// A test function that cannot go on fails alone: the program runs guarded_probe (as a program
// of its own and as a case of a grouped program) and reads what Qt Test reported.
#include "wait_bounds.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

using namespace vandrel::testing;

namespace {

// Check `finished` first: the other fields describe the probe's own result only if it started and
// ended within its bounds.
struct ProbeRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString output;
};

ProbeRun runProbe(const QString& program, const QStringList& arguments, const QString& scale)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Null means "not set" and removes a value inherited from the environment of this test.
    // Otherwise an outer scale would change the 200 ms that the unscaled rows expect.
    if (scale.isNull())
        environment.remove(QStringLiteral("VANDREL_TEST_TIME_SCALE"));
    else
        environment.insert(QStringLiteral("VANDREL_TEST_TIME_SCALE"), scale);
    // The tasks the probe gives up on stay suspended until it exits.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    probe.setProcessEnvironment(environment);
    // Puts the report and anything written to stderr into one text, so the warnings can be
    // searched along with the results.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(program, arguments);
    ProbeRun run;
    // If either wait fails, the probe may still be running. The QProcess destructor kills it when
    // this function returns.
    run.finished = probe.waitForStarted(scaledMs(30000)) && probe.waitForFinished(scaledMs(120000));
    run.status = probe.exitStatus();
    run.exitCode = probe.exitCode();
    run.output = QString::fromUtf8(probe.readAll());
    return run;
}

// The line Qt Test wrote for `function`, the one after it (a failure's location) included.
QString reportOf(const QString& output, const QString& function)
{
    const QStringList lines = output.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first matching line wins. Callers pass the name with its parentheses, so one
        // function cannot match another whose name merely starts the same, and a row is picked by
        // its tag, as in "rowPassesItsBound(stalls)".
        if ((lines[i].startsWith(QLatin1String("PASS")) || lines[i].startsWith(QLatin1String("FAIL!")))
            && lines[i].contains(QStringLiteral("GuardedProbe::") + function)) {
            return lines[i] + u'\n' + (i + 1 < lines.size() ? lines[i + 1] : QString());
        }
    }
    // No line at all gives an empty string, which fails the callers' checks for PASS and FAIL!
    // alike.
    return {};
}

} // namespace

class TestGuardedTestObject : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failingWaitFailsOnlyItsCase_data();
    void failingWaitFailsOnlyItsCase();
};

void TestGuardedTestObject::failingWaitFailsOnlyItsCase_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("bound");
    QTest::addColumn<bool>("warnsOfScale");

    const QString alone = QStringLiteral(VANDREL_GUARDED_PROBE);
    const QString grouped = QStringLiteral(VANDREL_GUARDED_PROBE_GROUPED);
    // The grouped program is told by this argument which of its cases to run.
    const QStringList groupedCase{QStringLiteral("guarded_probe")};
    // A null scale leaves the bound at its plain 200 ms. The other rows expect 200 times the
    // scale: 600 for "3" and 500 for "2.5".
    QTest::newRow("own program") << alone << QStringList() << QString() << QStringLiteral("200") << false;
    QTest::newRow("grouped program") << grouped << groupedCase << QString() << QStringLiteral("200") << false;
    QTest::newRow("scaled three times")
        << alone << QStringList() << QStringLiteral("3") << QStringLiteral("600") << false;
    QTest::newRow("grouped, scaled by 2.5")
        << grouped << groupedCase << QStringLiteral("2.5") << QStringLiteral("500") << false;
    // A scale that cannot be used must not change the bound: 200 stays, and the probe has to say
    // so in a warning. The negative scale below follows the same rule.
    QTest::newRow("scale that is no number")
        << alone << QStringList() << QStringLiteral("fast") << QStringLiteral("200") << true;
    QTest::newRow("negative scale") << grouped << groupedCase << QStringLiteral("-4") << QStringLiteral("200")
                                    << true;
}

void TestGuardedTestObject::failingWaitFailsOnlyItsCase()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, scale);
    QFETCH(QString, bound);
    QFETCH(bool, warnsOfScale);

    const ProbeRun run = runProbe(program, arguments, scale);
    QVERIFY2(run.finished, qPrintable(run.output));
    // Ended by itself, not by an abort: its own count of failed cases is its exit code.
    QCOMPARE(run.status, QProcess::NormalExit);
    // The three failures are the stalled wait, the stalled row and the exception. The five passes
    // are the four functions listed in the loop below plus initTestCase(), which Qt Test counts
    // too.
    QVERIFY2(run.output.contains(QStringLiteral("Totals: 5 passed, 3 failed")), qPrintable(run.output));
    QCOMPARE(run.exitCode, 3);

    const QString stalled = reportOf(run.output, QStringLiteral("awaitedTaskPassesItsBound()"));
    QVERIFY2(stalled.startsWith(QLatin1String("FAIL!")), qPrintable(run.output));
    QVERIFY2(stalled.contains(QStringLiteral("the awaited task did not finish within %1 ms").arg(bound)),
             qPrintable(stalled));
    // The place reported is the test's call, not the helper's.
    QVERIFY2(
        stalled.contains(QRegularExpression(QStringLiteral("Loc: \\[.*guarded_probe\\.cpp\\(\\d+\\)\\]"))),
        qPrintable(stalled));
    // This text would come from code after the stalled wait, so its absence shows that the test
    // function was left at that point.
    QVERIFY2(!run.output.contains(QStringLiteral("went on after the bound")), qPrintable(run.output));
    // Leaving the function early must not skip the per-test cleanup.
    QVERIFY2(run.output.contains(QStringLiteral("cleanup after awaitedTaskPassesItsBound")),
             qPrintable(run.output));

    // Only the stalling row may fail. The "finishes" row of the same function is among the passing
    // ones below.
    const QString stalledRow = reportOf(run.output, QStringLiteral("rowPassesItsBound(stalls)"));
    QVERIFY2(stalledRow.startsWith(QLatin1String("FAIL!")), qPrintable(run.output));
    QVERIFY2(stalledRow.contains(QStringLiteral("within %1 ms").arg(bound)), qPrintable(stalledRow));

    const QString thrown = reportOf(run.output, QStringLiteral("unexpectedExceptionFailsItsCase()"));
    QVERIFY2(thrown.startsWith(QLatin1String("FAIL!")), qPrintable(run.output));
    QVERIFY2(thrown.contains(QStringLiteral("unexpected exception: probe error")), qPrintable(thrown));

    for (const QString& passing :
         {QStringLiteral("nextCaseRuns()"), QStringLiteral("rowPassesItsBound(finishes)"),
          QStringLiteral("lastCaseRuns()"), QStringLiteral("cleanupTestCase()")}) {
        QVERIFY2(reportOf(run.output, passing).startsWith(QLatin1String("PASS")),
                 qPrintable(passing + QStringLiteral(" did not pass:\n") + run.output));
    }
    // Compared as a boolean so that it works both ways: the warning must appear for an unusable
    // scale and must be absent for a good one.
    QCOMPARE(run.output.contains(QStringLiteral("is not a positive number")), warnsOfScale);
}

QTEST_GUILESS_MAIN(TestGuardedTestObject)
#include "tst_guarded_test_object.moc"
