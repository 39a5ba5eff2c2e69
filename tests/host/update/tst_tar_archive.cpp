// The archive reader: what it accepts, what it refuses, and that a refused archive writes nothing.

#include "host/update/tar_archive.h"

#include "update_archive_kit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

Q_DECLARE_METATYPE(QList<vandrel::testing::KitTarEntry>)

namespace {

QList<KitTarEntry> goodArchiveEntries()
{
    return {
        {"VandrelAI", "#!/bin/sh\necho new\n", '0', {}, 0755},
        {"lib/", {}, '5', {}, 0755},
        {"lib/libApp.so", QByteArray(3000, 'x'), '0', {}, 0644},
        {"lib/libApp.so.1", {}, '2', "libApp.so", 0777},
        {"./share/readme.txt", "hello", '0', {}, 0644},
    };
}

bool writeArchiveFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTarArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goodArchiveUnpacks();
    void escapingEntriesAreRefused_data();
    void escapingEntriesAreRefused();
    void longNamesAreRead();
    void brokenStreamsAreRefused_data();
    void brokenStreamsAreRefused();
    void destinationMustBeEmpty();
};

void TestTarArchive::goodArchiveUnpacks()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
    QVERIFY(writeArchiveFile(archive, gzipBytes(makeTar(goodArchiveEntries()))));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    std::vector<double> progress;
    QString error;
    QVERIFY2(extractTarGzArchive(
                 archive, out, [&](double f) { progress.push_back(f); }, &error),
             qPrintable(error));
    QFile program(out + QStringLiteral("/VandrelAI"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(program.readAll(), QByteArray("#!/bin/sh\necho new\n"));
    QVERIFY(program.permissions() & QFile::ExeOwner);
    QVERIFY(!(QFile::permissions(out + QStringLiteral("/lib/libApp.so")) & QFile::ExeOwner));
    QCOMPARE(QFile::symLinkTarget(out + QStringLiteral("/lib/libApp.so.1")),
             out + QStringLiteral("/lib/libApp.so"));
    QVERIFY(QFile::exists(out + QStringLiteral("/share/readme.txt")));
    QVERIFY(!progress.empty());
    QCOMPARE(progress.back(), 1.0);
}

void TestTarArchive::escapingEntriesAreRefused_data()
{
    QTest::addColumn<QList<KitTarEntry>>("entries");
    auto with = [](KitTarEntry bad) {
        QList<KitTarEntry> entries = goodArchiveEntries();
        entries.insert(1, bad); // after the program: something is already listed before the bad one
        return entries;
    };
    QTest::newRow("absolute path") << with({"/tmp/evil", "x", '0', {}, 0644});
    QTest::newRow("parent path") << with({"../evil", "x", '0', {}, 0644});
    QTest::newRow("parent inside") << with({"lib/../../evil", "x", '0', {}, 0644});
    QTest::newRow("absolute link") << with({"lib/out", {}, '2', "/etc/passwd", 0777});
    QTest::newRow("link climbing out") << with({"lib/out", {}, '2', "../../etc", 0777});
    QTest::newRow("hard link") << with({"lib/hard", {}, '1', "VandrelAI", 0644});
    QTest::newRow("device") << with({"dev", {}, '3', {}, 0644});
    QTest::newRow("write through a link")
        << QList<KitTarEntry>{{"up", {}, '2', ".", 0777}, {"up/VandrelAI", "x", '0', {}, 0644}};
    QTest::newRow("duplicate file") << with({"VandrelAI", "again", '0', {}, 0755});
}

void TestTarArchive::escapingEntriesAreRefused()
{
    QFETCH(QList<KitTarEntry>, entries);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
    QVERIFY(writeArchiveFile(archive, gzipBytes(makeTar(entries))));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QString error;
    QVERIFY(!extractTarGzArchive(archive, out, {}, &error));
    QVERIFY(!error.isEmpty());
    // Refused before a single entry was written, the good ones listed before it included.
    QVERIFY(QDir(out).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("evil"))));
}

void TestTarArchive::longNamesAreRead()
{
    const QByteArray gnuPath = QByteArray("deep/") + QByteArray(150, 'g') + "/file.txt";
    const QByteArray paxPath = QByteArray("deep/") + QByteArray(150, 'p') + "/file.txt";
    // A pax record counts its own length digits.
    const QByteArray record = " path=" + paxPath + "\n";
    QByteArray pax = QByteArray::number(record.size() + 3) + record;
    QCOMPARE(pax.size(), pax.left(pax.indexOf(' ')).toInt());
    const QByteArray tar = makeTar({
        {"././@LongLink", gnuPath + '\0', 'L', {}, 0644},
        {"ignored", "gnu", '0', {}, 0644},
        {"PaxHeader", pax, 'x', {}, 0644},
        {"ignored2", "pax", '0', {}, 0644},
    });
    MemoryArchiveSource source(tar);
    QString error;
    const std::optional<TarListing> listing = listTarArchive(source, &error);
    QVERIFY2(listing, qPrintable(error));
    QCOMPARE(listing->entries.size(), 2);
    QCOMPARE(listing->entries[0].path.toUtf8(), gnuPath);
    QCOMPARE(listing->entries[1].path.toUtf8(), paxPath);
    QCOMPARE(listing->totalBytes, qint64(6));
}

void TestTarArchive::brokenStreamsAreRefused_data()
{
    QTest::addColumn<QByteArray>("tar");
    const QByteArray good = makeTar(goodArchiveEntries());
    QByteArray badChecksum = good;
    badChecksum[10] = 'Z';
    QTest::newRow("cut inside data") << good.left(1200);
    QTest::newRow("no end marker") << good.left(good.size() - 1024);
    QTest::newRow("checksum") << badChecksum;
    QTest::newRow("nothing") << QByteArray();
}

void TestTarArchive::brokenStreamsAreRefused()
{
    QFETCH(QByteArray, tar);
    MemoryArchiveSource source(tar);
    QVERIFY(!listTarArchive(source));
}

void TestTarArchive::destinationMustBeEmpty()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
    QVERIFY(writeArchiveFile(archive, gzipBytes(makeTar(goodArchiveEntries()))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    QVERIFY(writeArchiveFile(dir.filePath(QStringLiteral("out/old")), "x"));
    QVERIFY(!extractTarGzArchive(archive, dir.filePath(QStringLiteral("out")), {}));
    // A gzip stream cut short is refused too.
    const QByteArray packed = gzipBytes(makeTar(goodArchiveEntries()));
    QVERIFY(writeArchiveFile(archive, packed.left(packed.size() / 2)));
    QVERIFY(QDir(dir.filePath(QStringLiteral("fresh"))).mkpath(QStringLiteral(".")));
    QVERIFY(!extractTarGzArchive(archive, dir.filePath(QStringLiteral("fresh")), {}));
}

QTEST_MAIN(TestTarArchive)
#include "tst_tar_archive.moc"
