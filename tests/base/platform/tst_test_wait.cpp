#include "fake_clock.h"
#include "test_wait.h"

#include <QCoroSignal>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

QCoro::Task<QByteArray> firstBytes(QTcpServer* server)
{
    if (!server->hasPendingConnections())
        co_await qCoro(server, &QTcpServer::newConnection);
    QTcpSocket* peer = server->nextPendingConnection();
    if (peer->bytesAvailable() == 0)
        co_await qCoro(peer, &QTcpSocket::readyRead);
    co_return peer->readAll();
}

QCoro::Task<int> failing()
{
    co_await Clock::instance().sleep(1s);
    throw std::domain_error("refused");
}

QCoro::Task<> sleeping(std::chrono::milliseconds delay) { co_await Clock::instance().sleep(delay); }

} // namespace

class TestTestWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void awaitsWorkDoneByRealSockets();
    void rethrowsWhatTheTaskThrew();
    void boundEndsAWaitThatWouldHang();
};

void TestTestWait::awaitsWorkDoneByRealSockets()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(waitFor([&client] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("hello");
    QCOMPARE(awaitTask(firstBytes(&server)), QByteArray("hello"));
}

void TestTestWait::rethrowsWhatTheTaskThrew()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    auto task = failing();
    clock.advance(1s);
    QVERIFY_THROWS_EXCEPTION(std::domain_error, awaitTask(std::move(task)));
}

void TestTestWait::boundEndsAWaitThatWouldHang()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    // Once the function has ended, the clock lets the task finish, so that nothing of it stays.
    struct FinishOnExit {
        FakeClock& clock;
        ~FinishOnExit() { clock.advance(1h); }
    } finishOnExit{clock};
    // Only the fake clock can finish this task, and nobody advances it while we wait: the wait
    // fails this function (the failure expected here) and ends it. tst_guarded_test_object shows
    // the cases after it still run.
    QEXPECT_FAIL("", "nothing finishes the awaited task", Abort);
    awaitTask(sleeping(1h), 20ms);
    QFAIL("the function went on after its wait passed its bound");
}

QTEST_GUILESS_MAIN(TestTestWait)
#include "tst_test_wait.moc"
