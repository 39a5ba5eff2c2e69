#include "../fakes/wait_bounds.h"
#include "host_test_home.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Starts the built VandrelAI program headless against a scratch home and checks that it comes
// up, writes its start to the day's log, keeps running, and ends cleanly when asked to.
class TestHostProcess : public QObject {
    Q_OBJECT

private:
    static QString logText(const QString& root)
    {
        QString text;
        QDirIterator it(root, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

private Q_SLOTS:
    void runsHeadlessAndQuitsOnTerminate()
    {
        QTemporaryDir home;
        QProcessEnvironment env;
        QVERIFY(vandrel::testing::isolatedHostEnvironment(home, &env));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.setProgram(QStringLiteral(VANDREL_HOST_BINARY));
        host.start();
        QVERIFY2(host.waitForStarted(), qPrintable(host.errorString()));

        const QString data = home.filePath(QStringLiteral("data"));
        const QString started =
            QStringLiteral("I [app] start version %1 build %2").arg(VANDREL_VERSION, VANDREL_BUILD_NUMBER);
        QTRY_VERIFY_WITH_TIMEOUT(logText(data).contains(QStringLiteral("I [app] root view loaded"))
                                     || host.state() != QProcess::Running,
                                 60000);
        const QString log = logText(data);
        QCOMPARE(host.state(), QProcess::Running);
        QVERIFY2(log.contains(started), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("I [app] media runtime ")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("[crash]")));

        // A second start with the same data folder leaves the running one alone and ends.
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(VANDREL_HOST_BINARY));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(host.state(), QProcess::Running);

        // Asked to end, it quits like a normal quit: the window's frame is saved and the
        // process exits with status 0 (with the sanitizers, also without leaks).
        host.terminate();
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        QDirIterator frames(home.filePath(QStringLiteral("config")), {QStringLiteral("window.ini")},
                            QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(frames.hasNext());
    }
};

QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_host_process.moc"
