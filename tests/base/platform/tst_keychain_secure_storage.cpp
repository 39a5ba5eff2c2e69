#include "base/log/log.h"
#include "base/platform/keychain_secure_storage.h"
#include "private_session_bus.h"
#include "secure_storage_outcome.h"
#include "wait_bounds.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <unistd.h>

using namespace vandrel;
using namespace vandrel::testing;

using Kind = SecureStorageException::Kind;

namespace {

using Outcome = SecureStorageOutcome;

// Started with this argument, the test program is a secret store of its own on the test's
// bus (see runSecretServiceThatAnswersLate).
const char kSecretServiceArgument[] = "--secret-service-that-answers-late";

// Owns the Secret Service's name and answers what is asked of its root object only when
// told to: "asked" goes to standard output when a question comes in, and a line "answer" on
// standard input sends the reply.
class LateSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        m_questions.append(message);
        m_connection = connection;
        std::fputs("asked\n", stdout);
        std::fflush(stdout);
        return true;
    }

    void answerAll()
    {
        for (const QDBusMessage& question : std::as_const(m_questions))
            m_connection.send(question.createReply(QStringLiteral("<node/>")));
        m_questions.clear();
    }

private:
    QList<QDBusMessage> m_questions;
    QDBusConnection m_connection{QString()};
};

int runSecretServiceThatAnswersLate(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    LateSecretService service;
    if (!bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.secrets")))
        return 2;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&service, &input] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        if (QByteArray(buffer, int(n)).contains("answer"))
            service.answerAll();
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestKeychainSecureStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void withoutSecretServiceNothingIsKept();
    void probeOfAStoreThatHangsLeavesTheThreadRunning_data();
    void probeOfAStoreThatHangsLeavesTheThreadRunning();

private:
    Outcome finish(Outcome* out);

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void TestKeychainSecureStorage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // The session bus must be ours before anything in this process touches D-Bus: a
    // private bus when dbus-daemon is there, otherwise an address where nothing listens.
    // Either way no Secret Service answers, and the user's own keyring stays untouched.
    QByteArray address = "unix:path=" + m_dir.filePath("nobody-listens").toUtf8();
    m_bus = std::make_unique<PrivateSessionBus>();
    if (m_bus->isRunning())
        address = m_bus->address().toUtf8();
    else
        qInfo("no private session bus could be started; testing with no bus at all");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // qtkeychain picks its back-end once per process from the desktop the environment names,
    // and where libsecret is installed it would go through libsecret, whose own waits on a
    // store that hangs outlast this test's bounds. Naming the older KDE desktop keeps every
    // machine on the one path that asks the bus directly and fails at once, which is the path
    // whose failure the probe must then explain.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    qputenv("KDE_SESSION_VERSION", "4");
}

void TestKeychainSecureStorage::cleanupTestCase() { m_bus.reset(); }

Outcome TestKeychainSecureStorage::finish(Outcome* out)
{
    // A bound on how long an answer may take, not a measurement: a back-end that hangs
    // headless fails here instead of blocking the run.
    if (!waitFor([out] { return out->done; }, std::chrono::seconds(15)))
        qWarning("secure storage did not answer");
    return *out;
}

void TestKeychainSecureStorage::withoutSecretServiceNothingIsKept()
{
    Log::resetForTesting();
    const QString key = QStringLiteral("vandrel:test:token");
    const QString secret = QStringLiteral("s3cret-9f8e7d6c");
    KeychainSecureStorage storage;
    KeychainSecureStorage another;

    Outcome write, read, remove, otherWrite;
    captureVoid(storage.write(key, secret), &write);
    QCOMPARE(finish(&write).failure, std::optional<Kind>(Kind::unavailable));
    captureRead(storage.read(key), &read);
    QCOMPARE(finish(&read).failure, std::optional<Kind>(Kind::unavailable));
    captureVoid(storage.remove(key), &remove);
    QCOMPARE(finish(&remove).failure, std::optional<Kind>(Kind::unavailable));
    captureVoid(another.write(key, secret), &otherWrite);
    QCOMPARE(finish(&otherWrite).failure, std::optional<Kind>(Kind::unavailable));

    // One warning for the whole process, and the secret in no log line.
    const QStringList lines = Log::pendingLinesForTesting();
    QCOMPARE(lines.filter(QStringLiteral(" W [keychain] ")).size(), 1);
    QCOMPARE(lines.filter(secret).size(), 0);

    // Nothing fell back to a plain file either.
    for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation}) {
        QDirIterator files(QStandardPaths::writableLocation(location), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.size() < (1 << 20) && file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
        }
    }
}

void TestKeychainSecureStorage::probeOfAStoreThatHangsLeavesTheThreadRunning_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<std::optional<Kind>>("failure");
    // The store answers only after this thread has seen the question arrive: the failure
    // is then the store's own.
    QTest::newRow("store answers while the probe waits") << true << std::optional<Kind>(Kind::other);
    // No answer within the probe's bound: as good as no store at all.
    QTest::newRow("store never answers") << false << std::optional<Kind>(Kind::unavailable);
}

void TestKeychainSecureStorage::probeOfAStoreThatHangsLeavesTheThreadRunning()
{
    QFETCH(bool, answers);
    QFETCH(std::optional<Kind>, failure);
    if (!m_bus->isRunning())
        QSKIP("needs a private session bus (dbus-daemon)");
    Log::resetForTesting();

    QProcess store;
    store.setProgram(QCoreApplication::applicationFilePath());
    store.setArguments({QString::fromLatin1(kSecretServiceArgument)});
    store.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    store.start();
    QVERIFY(store.waitForStarted(scaledMs(30000)));
    QByteArray said;
    const auto saidLine = [&store, &said](const QByteArray& line) {
        said += store.readAll();
        return said.contains(line);
    };
    QVERIFY(waitFor([&] { return saidLine("ready\n"); }, std::chrono::seconds(10)));

    // qtkeychain finds no store it can use and fails with a generic error; the probe then
    // asks the store above, which keeps it waiting.
    KeychainSecureStorage storage;
    Outcome write;
    captureVoid(storage.write(QStringLiteral("vandrel:test:late"), QStringLiteral("s3cret-late")), &write);
    QVERIFY(waitFor([&] { return saidLine("asked\n") || write.done; }, std::chrono::seconds(10)));
    // This thread saw the question arrive while the operation still waited for its answer.
    QVERIFY(!write.done);
    if (answers)
        store.write("answer\n");
    QCOMPARE(finish(&write).failure, failure);
    // The one warning of this process is never repeated, and never given for a store
    // that answers.
    const QStringList warnings = Log::pendingLinesForTesting().filter(QStringLiteral(" W [keychain] "));
    QVERIFY(warnings.size() <= (answers ? 0 : 1));

    store.closeWriteChannel();
    if (!store.waitForFinished(scaledMs(30000)))
        store.kill();
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kSecretServiceArgument) == 0)
        return runSecretServiceThatAnswersLate(argc, argv);
    QCoreApplication app(argc, argv);
    TestKeychainSecureStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keychain_secure_storage.moc"
