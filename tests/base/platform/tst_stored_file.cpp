// Stored files are read only when what stands at the path is a regular file: a FIFO, a folder
// or a device answers at once instead of blocking the reader, a link is judged by its target.
#include "base/platform/stored_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;

namespace {

// What stands at the path when it is read; for the links, also what their target is.
enum class StoredPlacement { file, folder, fifo, linkToFile, linkToFifo, danglingLink, nothing, belowAFile };

// False also when fewer bytes were written than given, so a partial file is not taken for a good
// setup.
bool putStoredTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Makes `placement` at dir/stored.json; the path to read.
QString placeStoredTestFile(const QTemporaryDir& dir, StoredPlacement placement, const QByteArray& bytes)
{
    // An empty result means the setup failed. The test checks for it first, so that a placement
    // that was never made cannot pass as a missing file.
    const QString path = dir.filePath(QStringLiteral("stored.json"));
    const QString target = dir.filePath(QStringLiteral("target"));
    switch (placement) {
    case StoredPlacement::file:
        return putStoredTestFile(path, bytes) ? path : QString();
    case StoredPlacement::folder:
        return QDir().mkdir(path) ? path : QString();
    case StoredPlacement::fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    case StoredPlacement::linkToFile:
        return putStoredTestFile(target, bytes) && QFile::link(target, path) ? path : QString();
    case StoredPlacement::linkToFifo:
        // The FIFO comes first; if it cannot be made, no link is created and the setup counts as
        // failed.
        return ::mkfifo(QFile::encodeName(target).constData(), 0600) == 0 && QFile::link(target, path)
                   ? path
                   : QString();
    // The target is never created; making a symbolic link does not require it to exist.
    case StoredPlacement::danglingLink:
        return QFile::link(target, path) ? path : QString();
    case StoredPlacement::nothing:
        return path;
    // The file is real, but the returned path treats it as a folder. The system reports this
    // differently from an absent name, yet it has to count as missing too.
    case StoredPlacement::belowAFile:
        return putStoredTestFile(path, bytes) ? path + QStringLiteral("/inner.json") : QString();
    }
    return {};
}

} // namespace

class TestStoredFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void contentOverTheBoundIsNotRead_data();
    void contentOverTheBoundIsNotRead();
};

// Each placement carries two expectations because reading whole and opening report through
// separate enums: `ok` pairs with `open`, while `notRegular` and `missing` exist in both.
void TestStoredFile::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<StoredPlacement>("placement");
    QTest::addColumn<StoredFileContent::Status>("expected");
    QTest::addColumn<StoredFileHandle::Status>("opened");

    using Content = StoredFileContent::Status;
    using Handle = StoredFileHandle::Status;
    QTest::newRow("a regular file") << StoredPlacement::file << Content::ok << Handle::open;
    QTest::newRow("a link to a regular file") << StoredPlacement::linkToFile << Content::ok << Handle::open;
    QTest::newRow("a folder") << StoredPlacement::folder << Content::notRegular << Handle::notRegular;
    QTest::newRow("a FIFO") << StoredPlacement::fifo << Content::notRegular << Handle::notRegular;
    QTest::newRow("a link to a FIFO")
        << StoredPlacement::linkToFifo << Content::notRegular << Handle::notRegular;
    QTest::newRow("a dangling link") << StoredPlacement::danglingLink << Content::missing << Handle::missing;
    QTest::newRow("nothing") << StoredPlacement::nothing << Content::missing << Handle::missing;
    QTest::newRow("below a file") << StoredPlacement::belowAFile << Content::missing << Handle::missing;
}

void TestStoredFile::onlyRegularFilesAreRead()
{
    QFETCH(StoredPlacement, placement);
    QFETCH(StoredFileContent::Status, expected);
    QFETCH(StoredFileHandle::Status, opened);

    QTemporaryDir dir;
    // 23 bytes, far below the 1024 allowed, so the size bound plays no part here.
    const QByteArray bytes = R"({"last_provider":"crm"})";
    const QString path = placeStoredTestFile(dir, placement, bytes);
    QVERIFY(!path.isEmpty());

    // A FIFO without a writer would block each of these for good if it were opened plainly.
    const StoredFileContent content = readStoredFile(path, 1024);
    QCOMPARE(content.status, expected);
    // Any status other than `ok` must come with empty bytes.
    QCOMPARE(content.bytes, expected == StoredFileContent::Status::ok ? bytes : QByteArray());

    QFile file;
    // The caller's QFile is opened in place: it must be open exactly when the status says so, and
    // then deliver the content from its start.
    QCOMPARE(openStoredFileForReading(file, path), opened);
    QCOMPARE(file.isOpen(), opened == StoredFileHandle::Status::open);
    if (file.isOpen())
        QCOMPARE(file.readAll(), bytes);
}

void TestStoredFile::contentOverTheBoundIsNotRead_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<StoredFileContent::Status>("expected");
    // An empty file is a valid one: `ok` with no bytes, distinct from `missing`.
    QTest::newRow("empty") << 0 << StoredFileContent::Status::ok;
    // The bound is inclusive: 4096 bytes pass a limit of 4096, and 4097 are refused.
    QTest::newRow("at the bound") << 4096 << StoredFileContent::Status::ok;
    QTest::newRow("one byte over") << 4097 << StoredFileContent::Status::tooLarge;
}

void TestStoredFile::contentOverTheBoundIsNotRead()
{
    QFETCH(int, size);
    QFETCH(StoredFileContent::Status, expected);
    QTemporaryDir dir;
    const QByteArray bytes(size, 'x');
    const QString path = placeStoredTestFile(dir, StoredPlacement::file, bytes);
    const StoredFileContent content = readStoredFile(path, 4096);
    QCOMPARE(content.status, expected);
    // A file over the bound yields nothing at all, not its first 4096 bytes, so a caller cannot
    // mistake a cut-off piece for the content.
    QCOMPARE(content.bytes.size(), expected == StoredFileContent::Status::ok ? size : 0);
}

QTEST_GUILESS_MAIN(TestStoredFile)
#include "tst_stored_file.moc"
