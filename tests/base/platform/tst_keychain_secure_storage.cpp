#include "secure_storage_outcome.h"
#include "base/log/log.h"
#include "base/platform/keychain_secure_storage.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

using Kind = SecureStorageException::Kind;

namespace {

using Outcome = SecureStorageOutcome;

// A bus configuration without any service directory: nothing on it can be started, so no
// Secret Service of the machine is ever reached from this test.
const char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

} // namespace

class TestKeychainSecureStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void withoutSecretServiceNothingIsKept();

private:
    Outcome finish(Outcome* out);

    QTemporaryDir m_dir;
    QProcess m_bus;
};

void TestKeychainSecureStorage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // The session bus must be ours before anything in this process touches D-Bus: a
    // private bus when dbus-daemon is there, otherwise an address where nothing listens.
    // Either way no Secret Service answers, and the user's own keyring stays untouched.
    QFile config(m_dir.filePath("bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QString::fromLatin1(kBusConfig).arg(m_dir.path()).toUtf8());
    config.close();
    QByteArray address = "unix:path=" + m_dir.filePath("nobody-listens").toUtf8();
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address"),
                 QStringLiteral("--nofork")});
    if (m_bus.waitForStarted(5000) && m_bus.waitForReadyRead(5000))
        address = m_bus.readLine().trimmed();
    else
        qInfo("no private session bus could be started; testing with no bus at all");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void TestKeychainSecureStorage::cleanupTestCase()
{
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

Outcome TestKeychainSecureStorage::finish(Outcome* out)
{
    // A bound on how long an answer may take, not a measurement: a back-end that hangs
    // headless fails here instead of blocking the run.
    if (!QTest::qWaitFor([out] { return out->done; }, 15000))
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
        QDirIterator files(QStandardPaths::writableLocation(location), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.size() < (1 << 20) && file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
        }
    }
}

QTEST_GUILESS_MAIN(TestKeychainSecureStorage)
#include "tst_keychain_secure_storage.moc"
