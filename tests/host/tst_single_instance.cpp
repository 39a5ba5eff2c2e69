#include "../fakes/wait_bounds.h"
#include "host/single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using vandrel::SingleInstance;

namespace {

// Started with this argument, the test program stands for starts of the program, one at a
// time, each in this separate process. It prints "ready", then follows lines on standard
// input: "claim <folder>" claims the folder and prints "owner" or "second"; "release" ends
// the claim and prints "released". While it owns a folder it prints "shown" for every
// request to show itself. It ends when its input closes.
const char kStartsArgument[] = "--starts";

class Starts : public QObject {
public:
    Starts()
        : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, &Starts::readInput);
        say("ready");
    }

private:
    static void say(const char* word)
    {
        std::fputs(word, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void readInput()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, int(n));
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (line.startsWith("claim ")) {
                m_instance = std::make_unique<SingleInstance>(QString::fromLocal8Bit(line.mid(6)));
                const bool owner = m_instance->claim();
                if (owner)
                    connect(m_instance.get(), &SingleInstance::activationRequested, this,
                            [] { say("shown"); });
                say(owner ? "owner" : "second");
            } else if (line == "release") {
                m_instance.reset();
                say("released");
            }
        }
    }

    QSocketNotifier m_input;
    QByteArray m_pending;
    std::unique_ptr<SingleInstance> m_instance;
};

int runStarts(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Starts starts;
    return app.exec();
}

// A child process standing for starts of the program, with the lines it has printed.
struct StartsProcess {
    QProcess process;
    QByteArray pending;
    QList<QByteArray> lines;
    // Where the lines of the current request begin.
    qsizetype mark = 0;

    void read()
    {
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines.append(pending.left(end));
            pending.remove(0, end + 1);
        }
    }
    // How often `word` was printed since the current request was sent.
    int count(const QByteArray& word)
    {
        read();
        return int(lines.mid(mark).count(word));
    }
    void send(const QByteArray& line)
    {
        read();
        mark = lines.size();
        process.write(line + '\n');
    }
};

// Whether every child has printed `word` since its current request.
template <std::size_t N>
bool allSaid(std::array<std::unique_ptr<StartsProcess>, N>& children, const QByteArray& word)
{
    for (auto& child : children) {
        if (child->count(word) != 1)
            return false;
    }
    return true;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_data;

    QString folder(const char* name) const { return m_data.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QVERIFY(m_data.isValid());
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void secondStartAsksTheFirstToShow()
    {
        SingleInstance first(folder("a"));
        QVERIFY(first.claim());
        QVERIFY(first.serverName().startsWith(m_runtime.path()));
        QVERIFY(QFile::exists(first.lockFilePath()));
        QSignalSpy spy(&first, &SingleInstance::activationRequested);

        SingleInstance second(folder("a"));
        QVERIFY(!second.claim());
        QTRY_COMPARE(spy.count(), 1);

        // Another data folder is another program: it runs, and a start against it asks it,
        // not the first one, to show itself.
        SingleInstance other(folder("b"));
        QVERIFY(other.claim());
        QSignalSpy otherSpy(&other, &SingleInstance::activationRequested);
        SingleInstance otherSecond(folder("b"));
        QVERIFY(!otherSecond.claim());
        QTRY_COMPARE(otherSpy.count(), 1);
        QCOMPARE(spy.count(), 1);
    }

    void endedInstanceLeavesTheFolderFree()
    {
        {
            SingleInstance first(folder("ended"));
            QVERIFY(first.claim());
        }
        SingleInstance next(folder("ended"));
        QVERIFY(next.claim());
    }

    void leftoversFromACrashAreTakenOver()
    {
        // A socket file and a lock file that nobody holds, as a killed program leaves them.
        const QString data = folder("stale");
        const SingleInstance probe(data);
        QVERIFY(QDir().mkpath(data));
        for (const QString& path : {probe.serverName(), probe.lockFilePath()}) {
            QFile leftover(path);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance instance(data);
        QVERIFY(instance.claim());
    }

    void heldLockWinsOverAMissingSocket()
    {
        // Another program holds the folder but no socket answers (it is still starting, or
        // hangs): this start does not run beside it.
        const QString data = folder("held");
        QVERIFY(QDir().mkpath(data));
        const SingleInstance probe(data);
        const int fd =
            ::open(QFile::encodeName(probe.lockFilePath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        SingleInstance instance(data);
        QVERIFY(!instance.claim());
        ::close(fd);
        QVERIFY(instance.claim());
    }

    void otherRequestsAreIgnored()
    {
        SingleInstance first(folder("c"));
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
        // The default instance guards the data folder the key names.
        QCOMPARE(QFileInfo(SingleInstance().serverName()).fileName(), QStringLiteral("vandrel-") + before);
    }

    void startsTogetherHaveExactlyOneOwner()
    {
        // Four processes claim the same fresh folder at the same moment, round after round:
        // the kernel's lock must leave exactly one owner every time, and every other start
        // must reach it, also one that asked before the owner listened.
        std::array<std::unique_ptr<StartsProcess>, 4> children;
        for (auto& child : children) {
            child = std::make_unique<StartsProcess>();
            child->process.setProgram(QCoreApplication::applicationFilePath());
            child->process.setArguments({QString::fromLatin1(kStartsArgument)});
            child->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->process.start();
        }
        QVERIFY(vandrel::testing::waitFor([&children] { return allSaid(children, "ready"); },
                                          std::chrono::seconds(30)));

        for (int round = 1; round <= 20; ++round) {
            const QByteArray data =
                QFile::encodeName(m_data.filePath(QStringLiteral("together-%1").arg(round)));
            for (auto& child : children)
                child->send("claim " + data);
            QVERIFY(vandrel::testing::waitFor(
                [&children] {
                    for (auto& child : children) {
                        if (child->count("owner") + child->count("second") != 1)
                            return false;
                    }
                    return true;
                },
                std::chrono::seconds(30)));
            StartsProcess* owner = nullptr;
            int owners = 0;
            for (auto& child : children) {
                if (child->count("owner") == 1) {
                    owner = child.get();
                    ++owners;
                }
            }
            QVERIFY2(owners == 1, qPrintable(QStringLiteral("round %1: %2 owners").arg(round).arg(owners)));
            QVERIFY2(
                vandrel::testing::waitFor([owner] { return owner->count("shown") == 3; },
                                          std::chrono::seconds(30)),
                qPrintable(
                    QStringLiteral("round %1: %2 requests to show").arg(round).arg(owner->count("shown"))));

            for (auto& child : children)
                child->send("release");
            QVERIFY(vandrel::testing::waitFor([&children] { return allSaid(children, "released"); },
                                              std::chrono::seconds(30)));
        }

        for (auto& child : children) {
            child->process.closeWriteChannel();
            QVERIFY(child->process.waitForFinished(30000));
            QCOMPARE(child->process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->process.exitCode(), 0);
        }
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kStartsArgument) == 0)
        return runStarts(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
