/*
 * Checks which paths PrivateConfigFile::read() accepts, by building each case on disk and reading
 * it back. A row gives what stands at the path, its content and its mode; the test creates that in
 * a fresh temporary directory and compares the status, bytes and reason of the result. Bytes come
 * back only with ok and a reason only with rejected, while missing carries neither.
 */
#include "records/hub/private_config_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;

namespace {

using Status = PrivateConfigFile::Status;

// What stands at the path the check reads.
enum class Placement {
    file,
    directory,
    fifo,
    linkToFile,
    danglingLink,
    nothing,
    // The parent of the path is a regular file, so the system reports ENOTDIR and not ENOENT. The
    // table expects both to count as missing.
    belowAFile,
};

const QByteArray kSecretConfig = R"({"token":"t-1"})";

bool writeFile(const QString& path, const QByteArray& bytes, int mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // chmod comes last because creating a file applies the umask, and because a file already at
    // 0400 could not be opened for writing. It sets the exact bits, setuid included.
    return ::chmod(path.toLocal8Bit().constData(), mode_t(mode)) == 0;
}

} // namespace

// The one acceptance check for local files that may carry credentials (the device-hub and Praxen
// Hub configuration files both go through it).
class TestPrivateConfigFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyPrivateRegularFilesOfTheAllowedSizeAreRead_data();
    void onlyPrivateRegularFilesOfTheAllowedSizeAreRead();
};

void TestPrivateConfigFile::onlyPrivateRegularFilesOfTheAllowedSizeAreRead_data()
{
    QTest::addColumn<Placement>("placement");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("mode");
    QTest::addColumn<Status>("expected");

    QTest::newRow("0600") << Placement::file << kSecretConfig << 0600 << Status::ok;
    QTest::newRow("0644: others may read it") << Placement::file << kSecretConfig << 0644 << Status::rejected;
    // Less access than 0600 is refused just as more is, so the mode is matched exactly and not
    // held to an upper bound.
    QTest::newRow("0400: owner read only") << Placement::file << kSecretConfig << 0400 << Status::rejected;
    QTest::newRow("0700: executable") << Placement::file << kSecretConfig << 0700 << Status::rejected;
    QTest::newRow("04600: setuid") << Placement::file << kSecretConfig << 04600 << Status::rejected;
    QTest::newRow("empty") << Placement::file << QByteArray() << 0600 << Status::rejected;
    QTest::newRow("one byte") << Placement::file << QByteArray("x") << 0600 << Status::ok;
    QTest::newRow("65536 bytes") << Placement::file << QByteArray(65536, ' ') << 0600 << Status::ok;
    QTest::newRow("65537 bytes") << Placement::file << QByteArray(65537, ' ') << 0600 << Status::rejected;
    QTest::newRow("a directory") << Placement::directory << QByteArray() << 0600 << Status::rejected;
    QTest::newRow("a FIFO") << Placement::fifo << QByteArray() << 0600 << Status::rejected;
    // A link is followed and judged as the file it leads to: every rule (type, size, mode, the
    // re-check after reading) applies to what is actually read, so following adds no way in,
    // while refusing links would break files that a dotfile manager links into place.
    QTest::newRow("a symlink to a private file")
        << Placement::linkToFile << kSecretConfig << 0600 << Status::ok;
    QTest::newRow("a symlink to a 0644 file")
        << Placement::linkToFile << kSecretConfig << 0644 << Status::rejected;
    QTest::newRow("a dangling symlink") << Placement::danglingLink << QByteArray() << 0600 << Status::missing;
    QTest::newRow("nothing") << Placement::nothing << QByteArray() << 0600 << Status::missing;
    QTest::newRow("below a regular file") << Placement::belowAFile << QByteArray() << 0600 << Status::missing;
}

void TestPrivateConfigFile::onlyPrivateRegularFilesOfTheAllowedSizeAreRead()
{
    QFETCH(Placement, placement);
    QFETCH(QByteArray, bytes);
    QFETCH(int, mode);
    QFETCH(Status, expected);

    // Each row gets its own directory, removed at the end of the call, so nothing is left over for
    // the next row.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("config.json"));
    const QString elsewhere = dir.filePath(QStringLiteral("kept/elsewhere.json"));
    switch (placement) {
    case Placement::file:
        QVERIFY(writeFile(path, bytes, mode));
        break;
    case Placement::directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Placement::fifo:
        // A blocking open of a FIFO for reading waits for a writer, and there is none here. A
        // reader that opened it that way would hang this row.
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), mode_t(mode)), 0);
        break;
    case Placement::linkToFile:
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("kept"))));
        // The mode is set on the target, which is what the 0644 link row depends on.
        QVERIFY(writeFile(elsewhere, bytes, mode));
        QVERIFY(QFile::link(elsewhere, path));
        break;
    case Placement::danglingLink:
        QVERIFY(QFile::link(elsewhere, path));
        break;
    case Placement::nothing:
        break;
    case Placement::belowAFile:
        // The content and mode are fixed here, whatever the row says, so the parent would itself
        // be accepted and only the path below it is at fault.
        QVERIFY(writeFile(path, kSecretConfig, 0600));
        path += QStringLiteral("/config.json");
        break;
    }

    const PrivateConfigFile::Result result = PrivateConfigFile::read(path);
    QCOMPARE(result.status, expected);
    QCOMPARE(result.bytes, expected == Status::ok ? bytes : QByteArray());
    // A missing file is an ordinary outcome and leaves the reason empty; a refusal must explain
    // itself.
    QCOMPARE(result.reason.isEmpty(), expected != Status::rejected);
}

QTEST_GUILESS_MAIN(TestPrivateConfigFile)
#include "tst_private_config_file.moc"
