/*
 * Tests the managed artifact cache against real files under the documents folder that
 * ScopedArtifactDocuments names. The path under test is beginWrite, which leases a part file, then
 * the caller writing that file, then commit, which turns it into a payload plus a metadata record
 * that lookup can find. Around that path the tests check purging, resuming, concurrent writers,
 * size and digest limits, and file modes. The crash tests run one cache over an injected file
 * system, drop it, open a plain one on the same folder and judge what reconcile makes of the
 * remains. The ScopedArtifactDocuments object has to exist before open is called, and each test
 * makes its own, so no stored entry is shared between tests.
 */
#include "artifact_cache_test_support.h"

#include "base/errors.h"
#include "records/artifact/managed_artifact_keys.h"
#include "state/artifact/managed_artifact_cache.h"

#include "fake_clock.h"
#include "test_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Each call builds a new value. The tests rely on equal arguments naming the same scope, so a
// scope rebuilt later finds what an earlier one stored. Pass another conversation to get a scope
// with its own folder, entries and tombstone.
ArtifactCacheScope cacheTestScope(const QString& conversation = QStringLiteral("c_1"))
{
    return ArtifactCacheScope::create(BusinessProviderCode::crm, QStringLiteral("ns-1"),
                                      ArtifactScope::conversation(conversation));
}

// Version and purpose are fixed here; a test that needs another purpose copies the key and changes
// that field.
ManagedArtifactCacheKey cacheTestKey(const ArtifactCacheScope& scope = cacheTestScope(),
                                     const QString& artifactId = QStringLiteral("art_1"))
{
    return ManagedArtifactCacheKey::create(scope, artifactId, QStringLiteral("v1"), ArtifactPurpose::preview);
}

// toHex gives lower-case digits, and the result is compared as text with the digest in the
// metadata record, so the case of the letters matters.
QString cacheTestSha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Paths come back relative to dir, with those in subfolders included. A folder that does not exist
// gives an empty list just as an empty one does, so an empty result proves that no files are left
// but says nothing about the folder itself.
QStringList filesBelow(const QString& dir)
{
    QStringList names;
    // Hidden files are listed too, so a leftover with a leading dot cannot slip past a check for
    // emptiness.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(dir).relativeFilePath(it.next()));
    // QDirIterator promises no order, and callers compare the whole list.
    names.sort();
    return names;
}

// Writes `bytes` through the cache's own calling order and answers the entry.
std::optional<ManagedArtifactCacheEntry> storeInCache(ManagedArtifactCache& cache,
                                                      const ManagedArtifactCacheKey& key,
                                                      const QByteArray& bytes,
                                                      std::optional<QString> expected = std::nullopt)
{
    const std::optional<ManagedArtifactWriteLease> lease = awaitTask(cache.beginWrite(key, false));
    // An empty answer does not tell which step refused: beginWrite, the test's own write, or
    // commit. Tests that care about one step make the calls themselves.
    if (!lease || !writeArtifactTestFile(lease->partFile, bytes))
        return std::nullopt;
    return awaitTask(
        cache.commit(*lease, std::move(expected), QStringLiteral("image/png"), QStringLiteral("chart.png")));
}

// Growing the truncated file with resize gives the wanted length without building a payload of 100
// MiB in memory. Size 0 is valid and leaves an empty file.
bool makeSizedFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name. The class has no fields, so tests can be added or reordered
// without carrying state over.
class TestManagedArtifactCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesUnderScopeAndStorageKey();
    void oneCachePerFolder();
    void changedPayloadIsAMiss_data();
    void changedPayloadIsAMiss();
    void commitRefusals();
    void commitSizeBounds_data();
    void commitSizeBounds();
    void resumeKeepsPartFileUpToLimit_data();
    void resumeKeepsPartFileUpToLimit();
    void liveWritersOfOneKeyWriteFilesOfTheirOwn();
    void purgeBetweenBeginAndCommit();
    void tombstoneBlocksScope();
    void reconcileFinishesPurgesAndRemovesPartFiles();
    void crashDuringCommitLeavesOldOrNew_data();
    void crashDuringCommitLeavesOldOrNew();
    void crashDuringPurgeIsFinishedByReconcile_data();
    void crashDuringPurgeIsFinishedByReconcile();
    void scopeIsPurgedWhenLastBindingLetsGo();
    void everyFileAndFolderIsTheUsersAlone();
    void aTombstoneTheDiskRefusesLeavesTheScopeWhole();
};

void TestManagedArtifactCache::storesUnderScopeAndStorageKey()
{
    // Declared before the cache, so it is destroyed after it: locals go in reverse order.
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    QVERIFY(!QFileInfo::exists(cache->root())); // open creates nothing
    const QByteArray bytes("png bytes");
    const ManagedArtifactCacheKey key = cacheTestKey();
    const auto entry = storeInCache(*cache, key, bytes, cacheTestSha(bytes));
    QVERIFY(entry.has_value());

    const QString scopeDir = documents.documents() + QStringLiteral("/managed_artifacts_v1/scopes/")
                             + managedArtifactScopeKey(key.scope);
    QCOMPARE(entry->path, scopeDir + u'/' + key.storageKey() + QStringLiteral(".png"));
    QCOMPARE(entry->size, qint64(bytes.size()));
    // The list is sorted, so ".meta.json" comes before ".png". The extra parentheses keep the
    // comma inside the braces from splitting the macro's arguments.
    QCOMPARE(filesBelow(scopeDir), (QStringList{key.storageKey() + QStringLiteral(".meta.json"),
                                                key.storageKey() + QStringLiteral(".png")}));
    const auto found = awaitTask(cache->lookup(key));
    // Compares the whole optional, so a miss fails here as well as an entry that differs in some
    // field.
    QCOMPARE(found, entry);
    // Another purpose of the same artifact is another entry.
    ManagedArtifactCacheKey download = key;
    download.purpose = ArtifactPurpose::download;
    QVERIFY(!awaitTask(cache->lookup(download)).has_value());
}

void TestManagedArtifactCache::oneCachePerFolder()
{
    ScopedArtifactDocuments documents;
    const auto first = awaitTask(ManagedArtifactCache::open());
    const auto second = awaitTask(ManagedArtifactCache::open());
    // Both results are still held at this point, so equal pointers mean one shared object and not
    // an address used twice. That sharing is what lets a purge through one opener reach a lease
    // taken through the other.
    QCOMPARE(first.get(), second.get());
    const auto lease = awaitTask(first->beginWrite(cacheTestKey(), false));
    QVERIFY(lease.has_value());
    QVERIFY(writeArtifactTestFile(lease->partFile, "x"));
    // A purge through one opener stops a write that began through the other.
    awaitTask(second->purgeManagedCache(cacheTestScope()));
    QVERIFY(
        !awaitTask(first->commit(*lease, std::nullopt, QStringLiteral("image/png"), QStringLiteral("a.png")))
             .has_value());
}

void TestManagedArtifactCache::changedPayloadIsAMiss_data()
{
    QTest::addColumn<QByteArray>("replacement");
    // The stored payload has 9 bytes. This row has 8, so its size already differs, while "png
    // bytez" keeps all 9 and differs in content alone, which a check of the size could not notice.
    QTest::newRow("one byte short") << QByteArray("png byte");
    QTest::newRow("one byte changed") << QByteArray("png bytez");
}

// Stores an entry, then overwrites its payload behind the cache's back while the metadata record
// stays as it was. lookup has to compare the file with the record to notice.
void TestManagedArtifactCache::changedPayloadIsAMiss()
{
    QFETCH(QByteArray, replacement);
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    const auto entry = storeInCache(*cache, cacheTestKey(), "png bytes");
    QVERIFY(entry.has_value());
    QVERIFY(writeArtifactTestFile(entry->path, replacement));
    QVERIFY(!awaitTask(cache->lookup(cacheTestKey())).has_value());
    // A miss deletes nothing.
    QVERIFY(QFileInfo::exists(entry->path));
}

void TestManagedArtifactCache::commitRefusals()
{
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    const QString scopeDir = cache->scopeDirectory(cacheTestScope());

    // A digest that does not match leaves nothing behind.
    QVERIFY(!storeInCache(*cache, cacheTestKey(), "abc", QString(64, u'0')).has_value());
    // This holds whether the scope folder was created and left empty or was never made. It covers
    // the part file as well as the payload and its record.
    QCOMPARE(filesBelow(scopeDir), QStringList());

    // Without an expected digest the computed one is recorded.
    QVERIFY(storeInCache(*cache, cacheTestKey(), "abc").has_value());
    const QString metaPath = scopeDir + u'/' + cacheTestKey().storageKey() + QStringLiteral(".meta.json");
    // Decodes the record from disk instead of trusting the returned entry, since the record is
    // what a later run has to go by.
    const auto record = ManagedArtifactMetadata::decode(readArtifactTestFile(metaPath));
    QVERIFY(record.has_value());
    QCOMPARE(record->sha256, cacheTestSha("abc"));
    QCOMPARE(record->size, qint64(3));
}

void TestManagedArtifactCache::commitSizeBounds_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("stored");
    QTest::newRow("empty") << qint64(0) << false;
    // 104857600 is 100 * 1024 * 1024, and the limit is inclusive: this size is stored and one byte
    // more is refused. An empty file is refused as well.
    QTest::newRow("at the limit") << qint64(104857600) << true;
    QTest::newRow("over the limit") << qint64(104857601) << false;
}

void TestManagedArtifactCache::commitSizeBounds()
{
    QFETCH(qint64, size);
    QFETCH(bool, stored);
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    const auto lease = awaitTask(cache->beginWrite(cacheTestKey(), false));
    QVERIFY(lease.has_value());
    QVERIFY(makeSizedFile(lease->partFile, size));
    // No digest is expected, so for the row at the limit commit computes one over 100 MiB; hence
    // the longer wait of 60 seconds.
    const auto entry =
        awaitTask(cache->commit(*lease, std::nullopt, QStringLiteral("image/png"), QStringLiteral("a.png")),
                  std::chrono::seconds(60));
    QCOMPARE(entry.has_value(), stored);
    // commit uses up the part file whether it stores the entry or refuses it, so a refused
    // download leaves nothing to resume from.
    QVERIFY(!QFileInfo::exists(lease->partFile));
    // A refused commit has no entry to read, so the size is compared only when one was stored.
    if (stored)
        QCOMPARE(entry->size, size);
}

void TestManagedArtifactCache::resumeKeepsPartFileUpToLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<qint64>("kept");
    QTest::newRow("resume at the limit") << qint64(104857600) << true << qint64(104857600);
    // A part file over the limit is not cut down to the limit. It is dropped whole, so 104857601
    // bytes become 0 and the writer starts again.
    QTest::newRow("resume over the limit") << qint64(104857601) << true << qint64(0);
    QTest::newRow("no resume") << qint64(10) << false << qint64(0);
    QTest::newRow("resume small") << qint64(10) << true << qint64(10);
}

// Two writes of one key follow each other: the first leaves a part file of the given size, and the
// second shows how much of it survives the resume flag and the size limit.
void TestManagedArtifactCache::resumeKeepsPartFileUpToLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, resume);
    QFETCH(qint64, kept);
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    const auto first = awaitTask(cache->beginWrite(cacheTestKey(), false));
    QVERIFY(first.has_value());
    QVERIFY(makeSizedFile(first->partFile, size));
    // The earlier try ended and left its part file behind.
    cache->endWrite(*first);
    const auto second = awaitTask(cache->beginWrite(cacheTestKey(), resume));
    QVERIFY(second.has_value());
    // The name is the same because endWrite ended the first lease. Were that lease still live, the
    // second writer would get a file of its own and there would be nothing to resume.
    QCOMPARE(second->partFile, first->partFile);
    // QFileInfo reports size 0 for a missing file, so the rows that keep 0 bytes accept a part
    // file that was emptied as well as one that was removed.
    QCOMPARE(QFileInfo(second->partFile).size(), kept);
}

void TestManagedArtifactCache::liveWritersOfOneKeyWriteFilesOfTheirOwn()
{
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    const QByteArray bytes("the same artifact, fetched by two panes");
    const auto first = awaitTask(cache->beginWrite(cacheTestKey(), true));
    QVERIFY(first.has_value());
    // Ten bytes are on disk before the second writer asks to resume, so wrongly sharing the file
    // would show up in the sizes checked below.
    QVERIFY(writeArtifactTestFile(first->partFile, bytes.left(10)));
    // A second writer while the first still writes: neither its resume flag nor the first
    // writer's bytes make it share (and truncate or append to) the first one's file.
    const auto second = awaitTask(cache->beginWrite(cacheTestKey(), true));
    QVERIFY(second.has_value());
    QVERIFY(second->partFile != first->partFile);
    // The first live writer of a generation gets "<key>.0.part", where 0 is the generation. A
    // second one gets a further number, here 1, between the generation and the suffix.
    QCOMPARE(second->partFile.section(u'/', -1), cacheTestKey().storageKey() + QStringLiteral(".0.1.part"));
    QCOMPARE(QFileInfo(second->partFile).size(), qint64(0));
    QCOMPARE(QFileInfo(first->partFile).size(), qint64(10));

    QVERIFY(writeArtifactTestFile(first->partFile, bytes));
    QVERIFY(writeArtifactTestFile(second->partFile, bytes));
    const auto a = awaitTask(
        cache->commit(*first, cacheTestSha(bytes), QStringLiteral("image/png"), QStringLiteral("a.png")));
    const auto b = awaitTask(
        cache->commit(*second, cacheTestSha(bytes), QStringLiteral("image/png"), QStringLiteral("a.png")));
    QVERIFY(a.has_value());
    // The second commit finds an entry already stored for the key and still succeeds. The bytes,
    // type and name are the same, so both writers receive equal entries, and lookup gives that
    // same entry.
    QCOMPARE(b, a);
    QCOMPARE(awaitTask(cache->lookup(cacheTestKey())), a);
    // Both ended: the next writer takes the first name again.
    const auto third = awaitTask(cache->beginWrite(cacheTestKey(), false));
    QVERIFY(third.has_value());
    // Names are reused once no live lease holds them, which is how a later writer can find the
    // part file of an earlier try.
    QCOMPARE(third->partFile, first->partFile);
}

// A lease belongs to the generation in which it began. Purging the scope moves it to the next one,
// so a writer that was still busy cannot bring purged content back.
void TestManagedArtifactCache::purgeBetweenBeginAndCommit()
{
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    const auto lease = awaitTask(cache->beginWrite(cacheTestKey(), false));
    QVERIFY(lease.has_value());
    QCOMPARE(lease->partFile.section(u'/', -1), cacheTestKey().storageKey() + QStringLiteral(".0.part"));
    QVERIFY(writeArtifactTestFile(lease->partFile, "abc"));
    awaitTask(cache->purgeManagedCache(cacheTestScope()));
    QVERIFY(
        !awaitTask(cache->commit(*lease, std::nullopt, QStringLiteral("image/png"), QStringLiteral("a.png")))
             .has_value());
    // Checked from the root, so it covers the tombstone too: a finished purge removes its own, and
    // the late commit puts no file back. Folders that remain are not counted.
    QCOMPARE(filesBelow(cache->root()), QStringList());
    // The scope takes writes again under its next generation.
    const auto next = awaitTask(cache->beginWrite(cacheTestKey(), false));
    QVERIFY(next.has_value());
    // The first lease had generation 0, and one purge makes the next lease 1.
    QCOMPARE(next->generation, qint64(1));
    QVERIFY(writeArtifactTestFile(next->partFile, "abc"));
    QVERIFY(
        awaitTask(cache->commit(*next, std::nullopt, QStringLiteral("image/png"), QStringLiteral("a.png")))
            .has_value());
}

// Plants a tombstone by hand, as if a purge had been recorded but not carried out. The entry's
// files are still on disk, so a miss can come only from the tombstone.
void TestManagedArtifactCache::tombstoneBlocksScope()
{
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    const auto entry = storeInCache(*cache, cacheTestKey(), "abc");
    QVERIFY(entry.has_value());
    QVERIFY(QDir().mkpath(cache->root() + QStringLiteral("/tombstones")));
    // An empty JSON object is enough: the file standing at the scope's tombstone path is what
    // blocks lookup and beginWrite.
    QVERIFY(writeArtifactTestFile(cache->tombstonePath(cacheTestScope()), "{}"));
    QVERIFY(!awaitTask(cache->lookup(cacheTestKey())).has_value());
    QVERIFY(!awaitTask(cache->beginWrite(cacheTestKey(), false)).has_value());
    // Another scope is not affected.
    QVERIFY(storeInCache(*cache, cacheTestKey(cacheTestScope(QStringLiteral("c_2"))), "abc").has_value());
}

void TestManagedArtifactCache::reconcileFinishesPurgesAndRemovesPartFiles()
{
    ScopedArtifactDocuments documents;
    const ArtifactCacheScope purged = cacheTestScope(QStringLiteral("c_purged"));
    const ArtifactCacheScope mislabelled = cacheTestScope(QStringLiteral("c_other"));
    const ArtifactCacheScope kept = cacheTestScope(QStringLiteral("c_kept"));
    // These two outlive the first cache, so its results can be checked after the second one has
    // run reconcile.
    QString keptPayload;
    QString root;
    {
        const auto cache = awaitTask(ManagedArtifactCache::open());
        root = cache->root();
        QVERIFY(storeInCache(*cache, cacheTestKey(purged), "a").has_value());
        QVERIFY(storeInCache(*cache, cacheTestKey(mislabelled), "b").has_value());
        keptPayload = storeInCache(*cache, cacheTestKey(kept), "c")->path;
        // Seeded as a crash would leave them: tombstones whose scopes still exist, part files
        // of several generations, a metadata record half written.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/tombstones")));
        QVERIFY(writeArtifactTestFile(cache->tombstonePath(purged), managedArtifactTombstoneBytes(purged)));
        // Named after the kept scope but naming another: it must act on nothing.
        QVERIFY(
            writeArtifactTestFile(cache->tombstonePath(kept), managedArtifactTombstoneBytes(mislabelled)));
        QVERIFY(writeArtifactTestFile(root + QStringLiteral("/tombstones/broken.json"), "{"));
        QVERIFY(writeArtifactTestFile(cache->scopeDirectory(kept) + QStringLiteral("/x.0.part"), "p"));
        // Generation 7 was never reached here. Part files have to go whatever generation their
        // name carries, and also in scopes that are kept.
        QVERIFY(writeArtifactTestFile(cache->scopeDirectory(mislabelled) + QStringLiteral("/y.7.part"), "p"));
        QVERIFY(writeArtifactTestFile(cache->scopeDirectory(kept) + QStringLiteral("/z.meta.json.tmp"), "{"));
    }
    // The first cache went out of scope with the block above. While it was held, open would have
    // answered that same object instead of starting a new run over the seeded files.
    const auto cache = awaitTask(ManagedArtifactCache::open());
    awaitTask(cache->reconcile());

    QVERIFY(!QFileInfo::exists(cache->scopeDirectory(purged)));
    QVERIFY(!QFileInfo::exists(cache->tombstonePath(purged)));
    // reconcile purges a scope only when the tombstone's name and content agree. A mismatched or
    // unreadable one is left in place, and neither scope it might mean is touched.
    QVERIFY(QFileInfo::exists(cache->tombstonePath(kept)));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/tombstones/broken.json")));
    QVERIFY(QFileInfo::exists(cache->scopeDirectory(mislabelled)));
    // Looks at the file and not through lookup, because the mismatched tombstone still stands at
    // this scope's path and so blocks it.
    QVERIFY(QFileInfo::exists(keptPayload));
    const QStringList left = filesBelow(root);
    QVERIFY(std::none_of(left.begin(), left.end(),
                         [](const QString& f) { return f.endsWith(QLatin1String(".part")); }));
    QVERIFY(awaitTask(cache->lookup(cacheTestKey(mislabelled))).has_value());
}

void TestManagedArtifactCache::crashDuringCommitLeavesOldOrNew_data()
{
    QTest::addColumn<int>("crashStep");
    // The rows may go beyond the number of steps a commit takes. Such rows do not crash, and they
    // check the undisturbed commit by the same code.
    for (int step = 1; step <= 6; ++step)
        QTest::newRow(qPrintable(QStringLiteral("step %1").arg(step))) << step;
}

// Replaces a stored entry and stops the file system at one chosen step of the commit, then looks
// at the result as a new run would. A reader must never meet a payload that disagrees with its
// record.
void TestManagedArtifactCache::crashDuringCommitLeavesOldOrNew()
{
    QFETCH(int, crashStep);
    ScopedArtifactDocuments documents;
    const QByteArray oldBytes("old payload");
    // The lengths differ, 11 bytes for the old payload and 19 for the new, so a record of one
    // paired with the payload of the other would show in the size too.
    const QByteArray newBytes("new payload, longer");
    auto fileSystem = std::make_shared<CrashingArtifactFileSystem>();
    int commitSteps = 0;
    {
        const auto cache = awaitTask(ManagedArtifactCache::open(fileSystem));
        QVERIFY(storeInCache(*cache, cacheTestKey(), oldBytes).has_value());
        const auto lease = awaitTask(cache->beginWrite(cacheTestKey(), false));
        QVERIFY(lease.has_value());
        QVERIFY(writeArtifactTestFile(lease->partFile, newBytes));
        // The store and beginWrite above may already have counted steps, so the commit's share is
        // the difference.
        const int before = fileSystem->steps();
        // Armed only now, so the old entry and the lease are complete before anything can fail.
        fileSystem->crashAtStep(crashStep);
        const auto entry = awaitTask(
            cache->commit(*lease, std::nullopt, QStringLiteral("image/png"), QStringLiteral("chart.png")));
        commitSteps = fileSystem->steps() - before;
        // commit has to answer truthfully: an entry when it ran to its end, none when it was cut
        // short.
        QCOMPARE(entry.has_value(), !fileSystem->crashed());
    }
    // The next run: a fresh cache over what the crash left.
    const auto cache = awaitTask(ManagedArtifactCache::open());
    awaitTask(cache->reconcile());
    // Whatever step the crash stopped, the next run finds one whole entry: the old or the new.
    const auto found = awaitTask(cache->lookup(cacheTestKey()));
    QVERIFY(found.has_value());
    const QByteArray bytes = readArtifactTestFile(found->path);
    QVERIFY2(bytes == oldBytes || bytes == newBytes, bytes.constData());
    QCOMPARE(found->size, qint64(bytes.size()));
    // Stopped at its first step, the commit has replaced nothing yet, so only the old payload is
    // acceptable.
    if (crashStep == 1)
        QCOMPARE(readArtifactTestFile(found.value().path), oldBytes);
    // Here the crash point lay beyond the commit. If a commit took 4 steps, rows 5 and 6 would run
    // through and have to show the new payload.
    if (crashStep > commitSteps)
        QCOMPARE(readArtifactTestFile(found.value().path), newBytes);
    const QStringList left = filesBelow(cache->root());
    QVERIFY(std::none_of(left.begin(), left.end(),
                         [](const QString& f) { return f.endsWith(QLatin1String(".part")); }));
}

void TestManagedArtifactCache::crashDuringPurgeIsFinishedByReconcile_data()
{
    QTest::addColumn<int>("crashStep");
    for (int step = 1; step <= 6; ++step)
        QTest::newRow(qPrintable(QStringLiteral("step %1").arg(step))) << step;
}

// A purge cut short must end in one of two states after reconcile: it raised and the entry is
// still whole, or it returned and the scope is gone. The caller can therefore trust the outcome it
// was given.
void TestManagedArtifactCache::crashDuringPurgeIsFinishedByReconcile()
{
    QFETCH(int, crashStep);
    ScopedArtifactDocuments documents;
    auto fileSystem = std::make_shared<CrashingArtifactFileSystem>();
    bool purgeRaised = false;
    {
        const auto cache = awaitTask(ManagedArtifactCache::open(fileSystem));
        QVERIFY(storeInCache(*cache, cacheTestKey(), "abc").has_value());
        // Armed after the store, so the steps counted are those of the purge.
        fileSystem->crashAtStep(crashStep);
        try {
            awaitTask(cache->purgeManagedCache(cacheTestScope()));
        } catch (const StateError&) {
            purgeRaised = true;
        }
    }
    const auto cache = awaitTask(ManagedArtifactCache::open());
    // Sampled before reconcile, which removes the tombstone as it finishes the purge.
    const bool tombstoned = QFileInfo::exists(cache->tombstonePath(cacheTestScope()));
    // A purge that reported success has written its tombstone; one that raised may have not.
    QVERIFY(purgeRaised || tombstoned || !QFileInfo::exists(cache->scopeDirectory(cacheTestScope())));
    awaitTask(cache->reconcile());
    // Required in both cases, since a tombstone left standing would go on blocking the scope.
    QVERIFY(!QFileInfo::exists(cache->tombstonePath(cacheTestScope())));
    // Once purgeManagedCache returns normally, the deletion is owed even if the crash interrupted
    // it. If it raised, the entry must still be readable.
    if (!purgeRaised)
        QVERIFY(!QFileInfo::exists(cache->scopeDirectory(cacheTestScope())));
    else
        QVERIFY(awaitTask(cache->lookup(cacheTestKey())).has_value());
}

// Bindings are counted, not merely noted: two binds need two releases. releaseScope answers false
// while a binding remains, and true for the last one, which also purges the scope.
void TestManagedArtifactCache::scopeIsPurgedWhenLastBindingLetsGo()
{
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    QVERIFY(storeInCache(*cache, cacheTestKey(), "abc").has_value());
    cache->bindScope(cacheTestScope());
    cache->bindScope(cacheTestScope());
    QVERIFY(!awaitTask(cache->releaseScope(cacheTestScope())));
    QVERIFY(awaitTask(cache->lookup(cacheTestKey())).has_value());
    QVERIFY(awaitTask(cache->releaseScope(cacheTestScope())));
    QVERIFY(!awaitTask(cache->lookup(cacheTestKey())).has_value());
    QVERIFY(!QFileInfo::exists(cache->scopeDirectory(cacheTestScope())));
    QCOMPARE(cache->bindingCount(cacheTestScope()), 0);
}

// What the cache keeps is the user's alone, whatever the umask, and a cache folder an older
// version made open to others is closed when the cache next writes.
void TestManagedArtifactCache::everyFileAndFolderIsTheUsersAlone()
{
    ScopedArtifactDocuments documents;
    const auto cache = awaitTask(ManagedArtifactCache::open());
    // open creates nothing, so the root has to be made here before its mode can be loosened.
    QVERIFY(QDir().mkpath(cache->root()));
    QVERIFY(::chmod(QFile::encodeName(cache->root()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(documents.documents()).constData(), 0755) == 0);
    // With a umask of 0 nothing is masked off, so a file or folder created without a strict mode
    // of its own shows up as open to others.
    const mode_t previous = ::umask(0);
    const auto entry = storeInCache(*cache, cacheTestKey(), "png bytes");
    // Nothing was stored for this scope; purging it brings the tombstones folder into being, so
    // that its mode is checked as well.
    awaitTask(cache->purgeManagedCache(cacheTestScope(QStringLiteral("c_other"))));
    ::umask(previous);
    // Checked only after the umask is put back. QVERIFY returns from the test on failure, and the
    // umask belongs to the whole process, so failing earlier would leave it at 0 for the tests
    // that follow.
    QVERIFY(entry.has_value());

    QStringList checked;
    QDirIterator it(cache->root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        struct stat status {};
        // lstat examines the entry itself, where stat would follow a symbolic link to its target.
        QCOMPARE(::lstat(QFile::encodeName(info.filePath()).constData(), &status), 0);
        // 07777 takes in the set-id and sticky bits as well as the permissions, so none of those
        // may be set either. Folders need the execute bit to be entered, hence 0700 against 0600.
        QCOMPARE(int(status.st_mode & 07777), info.isDir() ? 0700 : 0600);
        checked.append(QDir(cache->root()).relativeFilePath(info.filePath()));
    }
    // Guards against a walk that found little or nothing, which would pass the loop without having
    // checked anything.
    QVERIFY2(checked.contains(QStringLiteral("tombstones")), qPrintable(checked.join(u',')));
    QVERIFY(checked.contains(QDir(cache->root()).relativeFilePath(entry->path)));
    // The walk lists what lies below the root but not the root itself, nor the documents folder
    // above it. Both were set to 0755 earlier, so this shows that they were tightened.
    for (const QString& folder : {cache->root(), documents.documents()}) {
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 07777), 0700);
    }
}

// A full disk cannot take the tombstone: the purge says why, and the scope stays whole and
// usable rather than half deleted.
void TestManagedArtifactCache::aTombstoneTheDiskRefusesLeavesTheScopeWhole()
{
    ScopedArtifactDocuments documents;
    auto disk = std::make_shared<FaultyArtifactDisk>();
    const auto cache = awaitTask(ManagedArtifactCache::open(disk));
    const auto entry = storeInCache(*cache, cacheTestKey(), "png bytes");
    QVERIFY(entry.has_value());

    // Set after the store, so the entry is already complete when writing records begins to fail.
    disk->fault = FaultyArtifactDisk::Fault::fullForRecords;
    // Stays empty if the purge raises nothing, which makes the comparison below fail.
    std::optional<StorageFault> fault;
    try {
        awaitTask(cache->purgeManagedCache(cacheTestScope()));
    } catch (const StorageError& error) {
        fault = error.fault();
    }
    QCOMPARE(fault, std::optional(StorageFault::noSpace));
    QVERIFY(!QFileInfo::exists(cache->tombstonePath(cacheTestScope())));
    // A hit with an equal entry shows that the payload and its record are intact, and also that no
    // tombstone blocks the scope in memory or on disk.
    QCOMPARE(awaitTask(cache->lookup(cacheTestKey())), entry);
    // Looks at the whole folder, so a half-written temporary file would be found as well as a
    // tombstone under its final name.
    QVERIFY(filesBelow(cache->root() + QStringLiteral("/tombstones")).isEmpty());

    // The same cache object tries again, which shows that the failed purge left no state behind
    // that prevents a later one.
    disk->fault = FaultyArtifactDisk::Fault::none;
    awaitTask(cache->purgeManagedCache(cacheTestScope()));
    QVERIFY(!QFileInfo::exists(cache->scopeDirectory(cacheTestScope())));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestManagedArtifactCache)
#include "tst_managed_artifact_cache.moc"
