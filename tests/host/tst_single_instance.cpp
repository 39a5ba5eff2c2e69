#include "host/single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using vandrel::SingleInstance;

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void secondStartAsksTheFirstToShow()
    {
        SingleInstance first(QStringLiteral("a"));
        QVERIFY(first.claim());
        QVERIFY(first.serverName().startsWith(m_runtime.path()));
        QSignalSpy spy(&first, &SingleInstance::activationRequested);

        SingleInstance second(QStringLiteral("a"));
        QVERIFY(!second.claim());
        QTRY_COMPARE(spy.count(), 1);

        // Another data folder is another program.
        SingleInstance other(QStringLiteral("b"));
        QVERIFY(other.claim());
        QTest::qWait(20);
        QCOMPARE(spy.count(), 1);
    }

    void leftoverSocketFromACrashIsTakenOver()
    {
        const QString name = SingleInstance(QStringLiteral("stale")).serverName();
        QFile leftover(name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance instance(QStringLiteral("stale"));
        QVERIFY(instance.claim());
    }

    void otherRequestsAreIgnored()
    {
        SingleInstance first(QStringLiteral("c"));
        QVERIFY(first.claim());
        QSignalSpy spy(&first, &SingleInstance::activationRequested);

        QLocalSocket socket;
        socket.connectToServer(first.serverName());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("quit\n");
        socket.write(QByteArray(200, 'x'));
        socket.write("\nshow\n");
        QVERIFY(socket.waitForBytesWritten(2000));
        // The oversized junk ends the connection before its later request counts.
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(spy.count(), 0);
    }

    void defaultKeyFollowsTheDataFolder()
    {
        const QString before = SingleInstance::defaultKey();
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_runtime.filePath(QStringLiteral("elsewhere")).toUtf8());
        const QString after = SingleInstance::defaultKey();
        qputenv("XDG_DATA_HOME", saved);
        QVERIFY(before != after);
        QCOMPARE(before.size(), 16);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
