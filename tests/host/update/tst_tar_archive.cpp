// The archive reader: what it accepts, what it refuses, and that a refused archive writes nothing.

#include "host/update/tar_archive.h"
#include "host/update/tar_unpack.h"

#include "update_archive_kit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace vandrel;
using namespace vandrel::testing;

// QTest columns and QFETCH carry values as QVariant, so both types need a metatype declaration,
// and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<vandrel::testing::KitTarEntry>)
Q_DECLARE_METATYPE(vandrel::TarUnpackResult::Failure)

namespace {

// The sound archive the tests start from. Each entry gives path, content, tar type ('0' file, '5'
// folder, '2' symbolic link), link target and mode. Other tests lean on its details: the program
// comes first and holds 19 bytes, and the library is 3000 bytes, so changing either breaks the
// sums in failingDiskIsToldApart.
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
    // WriteOnly truncates, so a second call with the same path replaces the archive. The file
    // closes when the function returns, which puts all bytes in place before an extractor opens
    // it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the test it is named after, which then runs once per row. Tests of unpacking go through a real
// .tar.gz in a temporary folder; tests of parsing alone hand the tar bytes to listTarArchive from
// memory.
class TestTarArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goodArchiveUnpacks();
    void escapingEntriesAreRefused_data();
    void escapingEntriesAreRefused();
    void longNamesAreRead();
    void foldersNamedInAnyOrderUnpack();
    void brokenStreamsAreRefused_data();
    void brokenStreamsAreRefused();
    void destinationMustBeEmpty();
    void failingDiskIsToldApart_data();
    void failingDiskIsToldApart();
};

void TestTarArchive::goodArchiveUnpacks()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
    QVERIFY(writeArchiveFile(archive, gzipBytes(makeTar(goodArchiveEntries()))));
    const QString out = dir.filePath(QStringLiteral("out"));
    // The extractor is given a folder that exists and is empty; destinationMustBeEmpty covers one
    // that is not empty.
    QVERIFY(QDir().mkpath(out));
    std::vector<double> progress;
    TarUnpackOptions options;
    options.progress = [&](double f) { progress.push_back(f); };
    const TarUnpackResult result = extractTarGzArchive(archive, out, options);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QFile program(out + QStringLiteral("/VandrelAI"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(program.readAll(), QByteArray("#!/bin/sh\necho new\n"));
    // The modes in the archive must reach the disk: 0755 leaves the program executable, 0644
    // leaves the library not.
    QVERIFY(program.permissions() & QFile::ExeOwner);
    QVERIFY(!(QFile::permissions(out + QStringLiteral("/lib/libApp.so")) & QFile::ExeOwner));
    // The archive stores the relative target "libApp.so", but symLinkTarget returns an absolute
    // path, hence the comparison with the full path under out.
    QCOMPARE(QFile::symLinkTarget(out + QStringLiteral("/lib/libApp.so.1")),
             out + QStringLiteral("/lib/libApp.so"));
    // The entry is named "./share/readme.txt" and no entry names share/, so this covers both
    // dropping the leading "./" and creating a missing parent folder.
    QVERIFY(QFile::exists(out + QStringLiteral("/share/readme.txt")));
    QVERIFY(!progress.empty());
    // A caller may rely on the last report being exactly the finished state, whatever steps came
    // before.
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
    // Read by their words, both links stay inside; on disk "c" resolves through "a/b", which is
    // the archive's folder, and climbs out of it.
    QTest::newRow("link climbing through a link") << QList<KitTarEntry>{
        {"a/", {}, '5', {}, 0755}, {"a/b", {}, '2', "..", 0777}, {"c", {}, '2', "a/b/..", 0777}};
    // This target resolves to the program inside the destination, yet it is refused as well: a
    // link that climbs with ".." is not accepted even when it lands inside.
    QTest::newRow("link climbing within the folder") << with({"lib/up", {}, '2', "../VandrelAI", 0777});
    QTest::newRow("hard link") << with({"lib/hard", {}, '1', "VandrelAI", 0644});
    QTest::newRow("device") << with({"dev", {}, '3', {}, 0644});
    // "up" points at the destination itself, so the second entry would stay inside it; the refusal
    // is for passing through a link at all.
    QTest::newRow("write through a link")
        << QList<KitTarEntry>{{"up", {}, '2', ".", 0777}, {"up/VandrelAI", "x", '0', {}, 0644}};
    QTest::newRow("duplicate file") << with({"VandrelAI", "again", '0', {}, 0755});
    QTest::newRow("entry beneath a file") << with({"VandrelAI/inside", "x", '0', {}, 0644});
    // Inserted at index 1, the file "lib" comes before the folder "lib/" and the files beneath it,
    // so one path is claimed as both file and folder.
    QTest::newRow("folder over a file") << with({"lib", "x", '0', {}, 0644});
}

void TestTarArchive::escapingEntriesAreRefused()
{
    QFETCH(QList<KitTarEntry>, entries);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
    QVERIFY(writeArchiveFile(archive, gzipBytes(makeTar(entries))));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const TarUnpackResult result = extractTarGzArchive(archive, out);
    QCOMPARE(result.failure, TarUnpackResult::Failure::refused);
    QVERIFY(!result.error.isEmpty());
    // Refused before a single entry was written, the good ones listed before it included.
    QVERIFY(QDir(out).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    // Both "../evil" and "lib/../../evil" would land here, next to out, where the emptiness check
    // on out cannot see them.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("evil"))));
}

void TestTarArchive::longNamesAreRead()
{
    // Each path is 5 + 150 + 9 = 164 bytes, too long for the 100-byte name field of a tar header,
    // so it must come from the entry put in front.
    const QByteArray gnuPath = QByteArray("deep/") + QByteArray(150, 'g') + "/file.txt";
    const QByteArray paxPath = QByteArray("deep/") + QByteArray(150, 'p') + "/file.txt";
    // A pax record counts its own length digits.
    const QByteArray record = " path=" + paxPath + "\n";
    // The record is 6 + 164 + 1 = 171 bytes, and three digits for the length make 174. The 3 holds
    // only while the total has three digits; the next line checks that.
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
    // Four entries go in and two come out: the 'L' and 'x' entries only name the entry after them.
    // Their content is left out of totalBytes too, which is 3 for "gnu" plus 3 for "pax".
    QCOMPARE(listing->entries.size(), 2);
    QCOMPARE(listing->entries[0].path.toUtf8(), gnuPath);
    QCOMPARE(listing->entries[1].path.toUtf8(), paxPath);
    QCOMPARE(listing->totalBytes, qint64(6));
}

void TestTarArchive::foldersNamedInAnyOrderUnpack()
{
    // Builds a path 301 folders deep that no folder entry announces, so the extractor has to
    // create every level itself.
    QByteArray deep = "deep";
    for (int level = 0; level < 300; ++level)
        deep += "/d";
    // A file comes before its own folders, "a/b/" is listed twice, and later entries still add to
    // it. Repeating a folder is allowed, unlike repeating a file.
    const QList<KitTarEntry> entries{
        {"a/b/c.txt", "c", '0', {}, 0644},
        {"a/", {}, '5', {}, 0755},
        {"a/b/", {}, '5', {}, 0755},
        {"a/b/", {}, '5', {}, 0755},
        {"a/b/d/", {}, '5', {}, 0755},
        {"a/b/d/e.txt", "e", '0', {}, 0644},
        {"././@LongLink", deep + "/leaf" + '\0', 'L', {}, 0644},
        {"ignored", "leaf", '0', {}, 0644},
        {"a/link", {}, '2', "b/c.txt", 0777},
    };
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
    QVERIFY(writeArchiveFile(archive, gzipBytes(makeTar(entries))));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const TarUnpackResult result = extractTarGzArchive(archive, out);
    QVERIFY2(result.ok(), qPrintable(result.error));
    // isFile follows links, so "a/link" passes only if "b/c.txt" resolves from the folder a.
    for (const char* file : {"a/b/c.txt", "a/b/d/e.txt", "a/link"})
        QVERIFY2(QFileInfo(out + QLatin1Char('/') + QLatin1String(file)).isFile(), file);
    QFile leaf(out + QLatin1Char('/') + QString::fromLatin1(deep) + QStringLiteral("/leaf"));
    QVERIFY(leaf.open(QIODevice::ReadOnly));
    QCOMPARE(leaf.readAll(), QByteArray("leaf"));
}

void TestTarArchive::brokenStreamsAreRefused_data()
{
    QTest::addColumn<QByteArray>("tar");
    const QByteArray good = makeTar(goodArchiveEntries());
    QByteArray badChecksum = good;
    // Byte 10 lies in the first header's name field, past the 9 letters of "VandrelAI" and its
    // terminating zero. The name still reads the same, so only the checksum gives the change away.
    badChecksum[10] = 'Z';
    // 1200 is not a multiple of tar's 512-byte block, so the stream stops part-way through a
    // block.
    QTest::newRow("cut inside data") << good.left(1200);
    // A tar ends with two zero blocks of 512 bytes; without those 1024 bytes every entry is whole,
    // but the archive must still count as cut short.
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
    // The archive is sound, so the leftover file is the only reason for the refusal.
    QVERIFY(writeArchiveFile(dir.filePath(QStringLiteral("out/old")), "x"));
    QCOMPARE(extractTarGzArchive(archive, dir.filePath(QStringLiteral("out"))).failure,
             TarUnpackResult::Failure::refused);
    // A gzip stream cut short is refused too.
    const QByteArray packed = gzipBytes(makeTar(goodArchiveEntries()));
    QVERIFY(writeArchiveFile(archive, packed.left(packed.size() / 2)));
    // A new, empty folder, so that this refusal can come only from the cut stream and not from
    // "old".
    QVERIFY(QDir(dir.filePath(QStringLiteral("fresh"))).mkpath(QStringLiteral(".")));
    QCOMPARE(extractTarGzArchive(archive, dir.filePath(QStringLiteral("fresh"))).failure,
             TarUnpackResult::Failure::refused);
}

void TestTarArchive::failingDiskIsToldApart_data()
{
    QTest::addColumn<int>("writeError");
    QTest::addColumn<TarUnpackResult::Failure>("failure");
    QTest::newRow("disk full") << ENOSPC << TarUnpackResult::Failure::diskFull;
    QTest::newRow("quota spent") << EDQUOT << TarUnpackResult::Failure::diskFull;
    // Only a lack of space gets its own failure value; other write errors fall under refused.
    QTest::newRow("input/output error") << EIO << TarUnpackResult::Failure::refused;
}

void TestTarArchive::failingDiskIsToldApart()
{
    QFETCH(int, writeError);
    QFETCH(TarUnpackResult::Failure, failure);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.gz"));
    QVERIFY(writeArchiveFile(archive, gzipBytes(makeTar(goodArchiveEntries()))));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // The disk takes the program, then fills up part-way through the library.
    qint64 room = 1000;
    TarUnpackOptions options;
    // Stands in for write(2) and keeps its contract: it may take fewer bytes than offered, and
    // reports failure as -1 with errno set. The short write comes first, so the error appears only
    // when the extractor tries again with the rest.
    options.write = [&](int fd, const char* data, qint64 size) -> qint64 {
        if (room <= 0) {
            errno = writeError;
            return -1;
        }
        const qint64 taken = ::write(fd, data, size_t(std::min(size, room)));
        room -= taken;
        return taken;
    };
    const TarUnpackResult result = extractTarGzArchive(archive, out, options);
    QCOMPARE(result.failure, failure);
    QVERIFY(QFile::exists(out + QStringLiteral("/VandrelAI")));
    // The program used 19 of the 1000 bytes, which leaves 981 for the library. A failure while
    // writing, unlike a refused listing, leaves what was already written in place.
    QCOMPARE(QFileInfo(out + QStringLiteral("/lib/libApp.so")).size(), qint64(1000 - 19));
}

// Supplies main. The class is declared in a .cpp file, so the moc output has to be included after
// it for Q_OBJECT to link.
QTEST_MAIN(TestTarArchive)
#include "tst_tar_archive.moc"
