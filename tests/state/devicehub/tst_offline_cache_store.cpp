// The offline snapshot cache over real folders: the exact journal and unit files, the write
// delay, the projection rules, interrupted journals, the clean-up by age and size, and the purge.
#include "base/log/log.h"
#include "fake_clock.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/devicehub/offline_cache_store.h"
#include "test_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Returns a marker instead of an empty string when the file cannot be opened, so a comparison
// against exact content tells a missing file from an empty one.
QString offlineFileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Creates the parent folders first, so a test can plant files before the store has made its own
// folders. A failure aborts the whole run through qFatal, because a helper outside a test function
// cannot fail the test on its caller's behalf.
void putOfflineFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write a test file");
    file.write(bytes);
}

// The committed file is compared as exact text, so the shape and the key order built here show up
// in that expectation. A change here has to be mirrored there.
Json offlinePayload(const char* deviceId, const char* label = "Mac")
{
    Json payload = Json::object();
    payload["device"] = Json::object();
    payload["device"]["device_id"] = deviceId;
    payload["device"]["label"] = label;
    payload["sessions"] = Json::array();
    return payload;
}

// Member order matters: the folder, the fake clock and the namespace must exist before the store
// is built from them, and they are destroyed after it. The clock moves only when a test advances
// it, which makes the write delay exact to the millisecond.
struct OfflineCacheKit {
    QTemporaryDir documents;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    PrincipalCacheNamespace ns =
        PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("u1"));
    std::unique_ptr<OfflineCacheStore> store = std::make_unique<OfflineCacheStore>(documents.path(), ns);

    OfflineCacheKit() { Log::resetForTesting(); }

    // Whole seconds, the unit of saved_at in the files. The division drops the milliseconds.
    qint64 now() const { return clock.nowMs() / 1000; }
    QString path(const QString& relative) const { return store->root() + u'/' + relative; }
    // Asks the store for the file name, so the tests find the unit even when the id had to be
    // tagged or shortened.
    QString unit(const QString& deviceId) const
    {
        return path(QStringLiteral("snapshots/") + OfflineCacheStore::deviceFileName(deviceId)
                    + QStringLiteral(".json"));
    }
    // Builds a second store over the same folder and namespace, then drops the first. Whatever it
    // loads must come from disk, not from the memory of the store before it.
    void restart() { store = std::make_unique<OfflineCacheStore>(documents.path(), ns); }
    // Sorts the ids so that a test does not depend on the order in which the store lists its
    // files.
    QStringList loadedIds()
    {
        QStringList ids;
        for (const CachedSnapshot& snapshot : awaitTask(store->loadSnapshots()))
            ids << snapshot.deviceId;
        ids.sort();
        return ids;
    }
    // Awaiting the save does not mean that a file exists. The unit appears once the clock has
    // passed the write delay, or when a projection commits. The id goes through Latin-1, so a test
    // with other characters has to call saveSnapshot itself.
    void save(const char* deviceId, const char* label = "Mac")
    {
        awaitTask(store->saveSnapshot(QString::fromLatin1(deviceId), offlinePayload(deviceId, label)));
    }
    // Writes behind the store's back under a literal file name, so a test can plant malformed
    // units or a name that does not match the device_id inside.
    void putUnit(const QString& fileName, const QByteArray& json)
    {
        putOfflineFile(path(QStringLiteral("snapshots/") + fileName), json);
    }
};

} // namespace

// Each test builds its own kit with a fresh temporary folder, so no state passes from one to the
// next. A slot ending in _data supplies the rows for the test of the same name, which then runs
// once per row.
class TestOfflineCacheStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void committedProjectionWritesTheExactFiles()
    {
        OfflineCacheKit kit;
        // Leftovers from before the projection: a valid unit and a transcript for C, which the
        // commit will not name, a unit that does not parse, and a transcript for A, which must
        // survive.
        kit.putUnit(QStringLiteral("C.json"), R"({"saved_at":1,"device_id":"C","payload":{}})");
        kit.putUnit(QStringLiteral("junk.json"), "not json");
        putOfflineFile(kit.path(QStringLiteral("transcripts/C/t.meta.json")), R"({"saved_at":1})");
        putOfflineFile(kit.path(QStringLiteral("transcripts/A/t.meta.json")), R"({"saved_at":1})");

        QVERIFY(kit.store->beginProjection(7));
        QCOMPARE(offlineFileText(kit.path(QStringLiteral("projection-state.json"))),
                 QStringLiteral(R"({"state":"in_progress","projection_id":7})"));
        // Saved in the order B, A and committed in that order too, while the journal is expected
        // to list A before B. The ids are therefore sorted on the way to disk.
        kit.save("B", "Linux");
        kit.save("A");
        // Ten seconds is twice the normal write delay, yet no unit appears: an open projection
        // holds its snapshots back until the commit. Loading returns nothing either, not even the
        // valid C already on disk.
        kit.clock.advance(10s);
        QVERIFY(!QFile::exists(kit.unit(QStringLiteral("A"))));
        QVERIFY(kit.loadedIds().isEmpty());

        QVERIFY(awaitTask(kit.store->commitProjection(7, {QStringLiteral("B"), QStringLiteral("A")})));
        QCOMPARE(offlineFileText(kit.path(QStringLiteral("projection-state.json"))),
                 QStringLiteral(R"({"state":"committed","projection_id":7,"device_ids":["A","B"]})"));
        // The snapshot was saved ten seconds before the commit, but the expected saved_at is the
        // clock's present value. It records when the unit was written, not when saveSnapshot was
        // called.
        QCOMPARE(
            offlineFileText(kit.unit(QStringLiteral("A"))),
            QStringLiteral(
                R"({"saved_at":%1,"device_id":"A","payload":{"device":{"device_id":"A","label":"Mac"},"sessions":[]}})")
                .arg(kit.now()));
        QVERIFY(QFile::exists(kit.unit(QStringLiteral("B"))));
        QVERIFY(!QFile::exists(kit.unit(QStringLiteral("C"))));
        QVERIFY(!QFile::exists(kit.path(QStringLiteral("snapshots/junk.json"))));
        QVERIFY(!QFileInfo::exists(kit.path(QStringLiteral("transcripts/C"))));
        QVERIFY(QFileInfo::exists(kit.path(QStringLiteral("transcripts/A/t.meta.json"))));
        QCOMPARE(kit.loadedIds(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

        const QList<CachedSnapshot> loaded = awaitTask(kit.store->loadSnapshots());
        QCOMPARE(loaded.first().savedAt, kit.now());
        // Compared with the entry's own deviceId, so the check holds whichever of the two units
        // comes first.
        QCOMPARE(loaded.first().payload["device"]["device_id"].get<std::string>(),
                 loaded.first().deviceId.toStdString());
    }

    void projectionIdsBelowOneAreRefused_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-3);
    }

    void projectionIdsBelowOneAreRefused()
    {
        QFETCH(qint64, id);
        OfflineCacheKit kit;
        // A refused id must leave no trace: no folder is created and no projection is opened. The
        // save that follows therefore goes out on the ordinary five-second delay instead of
        // waiting for a commit.
        QVERIFY(!kit.store->beginProjection(id));
        QVERIFY(!QFileInfo::exists(kit.store->root()));
        kit.save("A");
        kit.clock.advance(5s);
        QCOMPARE(kit.loadedIds(), QStringList{QStringLiteral("A")});
    }

    void snapshotsAreWrittenFiveSecondsAfterTheLastOne()
    {
        OfflineCacheKit kit;
        // The saves fall at 0, 4 and 8 seconds, and each one restarts the delay, so the write is
        // due at 13 seconds. At 12.999 there is still no file. A delay counted from the first save
        // would have written at 5.
        kit.save("A", "first");
        kit.clock.advance(4s);
        kit.save("A", "second");
        kit.clock.advance(4s);
        kit.save("A", "third");
        kit.clock.advance(5s - 1ms);
        QVERIFY(!QFile::exists(kit.unit(QStringLiteral("A"))));
        kit.clock.advance(1ms);
        drainEvents();
        QVERIFY(
            offlineFileText(kit.unit(QStringLiteral("A"))).contains(QStringLiteral(R"("label":"third")")));
        // No timer may stay armed once the write is done.
        QCOMPARE(kit.clock.activeTimerCount(), 0);
    }

    void commitFailsWithoutEverySnapshotOrForAnotherId()
    {
        OfflineCacheKit kit;
        QVERIFY(kit.store->beginProjection(3));
        kit.save("A");
        // Projection 3 is open, so a commit for 4 is refused even though A has its snapshot.
        QVERIFY(!awaitTask(kit.store->commitProjection(4, {QStringLiteral("A")})));
        // The projection is still open: the right id commits.
        QVERIFY(kit.store->beginProjection(5));
        kit.save("A");
        // A was saved but B was not, so the commit fails as a whole: the journal stays in_progress
        // and A does not load either.
        QVERIFY(!awaitTask(kit.store->commitProjection(5, {QStringLiteral("A"), QStringLiteral("B")})));
        QCOMPARE(offlineFileText(kit.path(QStringLiteral("projection-state.json"))),
                 QStringLiteral(R"({"state":"in_progress","projection_id":5})"));
        QVERIFY(kit.loadedIds().isEmpty());
        // An unfinished projection does not block the next one. Beginning 6 takes over from 5, and
        // A alone is enough when only A is named.
        QVERIFY(kit.store->beginProjection(6));
        kit.save("A");
        QVERIFY(awaitTask(kit.store->commitProjection(6, {QStringLiteral("A")})));
        QCOMPARE(kit.loadedIds(), QStringList{QStringLiteral("A")});
    }

    void storedJournalDecidesWhatLoads_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QStringList>("loaded");
        const QStringList none;
        // An empty journal means that the test writes no journal file at all. Without one, every
        // valid unit loads.
        QTest::newRow("no journal") << QByteArray() << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("committed A") << QByteArray(
            R"({"state":"committed","projection_id":2,"device_ids":["A"]})")
                                     << QStringList{QStringLiteral("A")};
        QTest::newRow("interrupted") << QByteArray(R"({"state":"in_progress","projection_id":2})") << none;
        // One empty id spoils the whole list: A is not loaded although it is named correctly. A
        // journal that cannot be read in full counts as no commitment, not as a partial one.
        QTest::newRow("empty id") << QByteArray(
            R"({"state":"committed","projection_id":2,"device_ids":["A",""]})")
                                  << none;
        QTest::newRow("ids missing") << QByteArray(R"({"state":"committed","projection_id":2})") << none;
        QTest::newRow("state missing") << QByteArray(R"({"projection_id":2,"device_ids":["A"]})") << none;
        QTest::newRow("not json") << QByteArray("{") << none;
        QTest::newRow("array") << QByteArray("[]") << none;
    }

    void storedJournalDecidesWhatLoads()
    {
        QFETCH(QByteArray, journal);
        QFETCH(QStringList, loaded);
        OfflineCacheKit kit;
        if (!journal.isEmpty())
            putOfflineFile(kit.path(QStringLiteral("projection-state.json")), journal);
        kit.putUnit(QStringLiteral("A.json"), R"({"saved_at":5,"device_id":"A","payload":{}})");
        // The name of the file does not matter; its device_id does.
        kit.putUnit(QStringLiteral("other-name.json"), R"({"saved_at":5.7,"device_id":"B","payload":{}})");
        // These three units are malformed: saved_at as a string, payload as an array, and no
        // device_id. The first two reuse the ids A and B, so accepting one would show up as a
        // duplicate in the sorted list. A fractional saved_at such as 5.7 is still a number and is
        // accepted.
        kit.putUnit(QStringLiteral("bad-saved.json"), R"({"saved_at":"5","device_id":"A","payload":{}})");
        kit.putUnit(QStringLiteral("bad-payload.json"), R"({"saved_at":5,"device_id":"B","payload":[]})");
        kit.putUnit(QStringLiteral("no-id.json"), R"({"saved_at":5,"payload":{}})");
        QCOMPARE(kit.loadedIds(), loaded);
        // Loading skips a malformed unit but leaves it on disk; deleting is left to the commit and
        // the clean-up.
        QVERIFY(QFile::exists(kit.path(QStringLiteral("snapshots/bad-saved.json"))));

        // An interrupted journal also keeps every write away until a projection commits.
        kit.save("C");
        kit.clock.advance(6s);
        drainEvents();
        // C is written only in the row without a journal. The committed row keeps it away as well,
        // since its device_ids name only A.
        QCOMPARE(QFile::exists(kit.unit(QStringLiteral("C"))), journal.isEmpty());
    }

    void devicesDifferingInUnsafeCharactersGetTheirOwnFiles()
    {
        QCOMPARE(OfflineCacheStore::deviceFileName(QStringLiteral("dev-1_A")), QStringLiteral("dev-1_A"));
        // Both separators become "_", so the readable part is "a_b" in either case. The tag after
        // "~" keeps the two apart, and apart from a device really called "a_b", whose name needs
        // no tag.
        const QString slash = OfflineCacheStore::deviceFileName(QStringLiteral("a/b"));
        const QString colon = OfflineCacheStore::deviceFileName(QStringLiteral("a:b"));
        QVERIFY(slash.startsWith(QStringLiteral("a_b~")));
        QVERIFY(colon.startsWith(QStringLiteral("a_b~")));
        QVERIFY(slash != colon);
        QVERIFY(slash != OfflineCacheStore::deviceFileName(QStringLiteral("a_b")));

        OfflineCacheKit kit;
        kit.save("a/b");
        kit.save("a:b");
        kit.clock.advance(5s);
        drainEvents();
        QCOMPARE(kit.loadedIds(), (QStringList{QStringLiteral("a/b"), QStringLiteral("a:b")}));
    }

    void longDeviceIdsStillCommitAndLoad_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("storedName"); // empty: shortened
        // Rebuilds the expected tagged name independently of the store: "~" and the first 12 hex
        // digits of the SHA-256 of the original id, 13 characters in all.
        const auto hashed = [](const QString& safe, const QString& id) {
            return safe + u'~'
                   + QString::fromLatin1(
                       QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        };
        // The lengths sit on both sides of the limit. A file name may take 255 bytes and ".json"
        // uses five, so an id of 250 is kept as it is, while 251 would make 256 and is shortened.
        for (const int length : {245, 250, 251, 255, 256, 260}) {
            const QString id = QStringLiteral("d").repeated(length);
            QTest::addRow("ASCII, %d bytes", length) << id << (length <= 250 ? id : QString());
        }
        // Each Han character is three bytes of UTF-8 and one "_" of the safe name, which gets a
        // 13-character hash tag: 237 of them make a name of 250 bytes, 238 one too long.
        for (const int count : {80, 237, 238}) {
            const QString id = QStringLiteral("设").repeated(count);
            QTest::addRow("Han, %d bytes", count * 3)
                << id << (count <= 237 ? hashed(QStringLiteral("_").repeated(count), id) : QString());
        }
        // Four bytes and two UTF-16 units (two "_") a character.
        QTest::newRow("emoji, 504 bytes") << QStringLiteral("\U0001F5A5").repeated(126) << QString();
    }

    void longDeviceIdsStillCommitAndLoad()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, storedName);
        OfflineCacheKit kit;
        // Held in a variable so that the pointer passed to offlinePayload stays valid during the
        // call.
        const QByteArray utf8 = deviceId.toUtf8();
        QVERIFY(kit.store->beginProjection(3));
        awaitTask(kit.store->saveSnapshot(deviceId, offlinePayload(utf8.constData())));
        QVERIFY(awaitTask(kit.store->commitProjection(3, {deviceId})));

        // The limit counts bytes of UTF-8, not characters. A shortened name ends in "~" and 16 hex
        // digits, where an ordinary tag has 12, so the pattern below does not match a name that
        // was merely tagged.
        const QString name = OfflineCacheStore::deviceFileName(deviceId);
        QVERIFY((name + QStringLiteral(".json")).toUtf8().size() <= 255);
        // Names that fit are the ones earlier versions wrote; only longer ones are shortened.
        if (!storedName.isEmpty())
            QCOMPARE(name, storedName);
        else
            QVERIFY(QRegularExpression(QStringLiteral("~[0-9a-f]{16}$")).match(name).hasMatch());
        QVERIFY(QFileInfo(kit.unit(deviceId)).isFile());
        // The same id must give the same name on every call, or a unit could not be found again.
        QCOMPARE(OfflineCacheStore::deviceFileName(deviceId), name);

        kit.restart();
        QCOMPARE(kit.loadedIds(), QStringList{deviceId});
    }

    void cleanupKeepsTheNewestWithinTheBounds()
    {
        OfflineCacheKit kit;
        const qint64 now = kit.now();
        const QString folder = kit.path(QStringLiteral("transcripts/A/"));
        // Sets the file length without writing the content, so the large files cost little time.
        const auto sparse = [](const QString& path, qint64 size) {
            putOfflineFile(path, QByteArray());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(size));
        };
        putOfflineFile(folder + QStringLiteral("new.meta.json"),
                       QStringLiteral(R"({"saved_at":%1})").arg(now - 60).toUtf8());
        // With 30 MiB more in the older transcript the total is 70 MiB. The newest is kept and the
        // older one goes, so the size bound has to lie between the two amounts.
        sparse(folder + QStringLiteral("new.bin"), 40 * 1024 * 1024);
        putOfflineFile(folder + QStringLiteral("older.meta.json"),
                       QStringLiteral(R"({"saved_at":%1})").arg(now - 3600).toUtf8());
        sparse(folder + QStringLiteral("older.bin"), 30 * 1024 * 1024);
        // Has no meta file beside it and so no saved_at to judge it by; the clean-up removes it.
        putOfflineFile(folder + QStringLiteral("orphan.bin"), "x");
        putOfflineFile(
            folder + QStringLiteral("stale.meta.json"),
            QStringLiteral(R"({"saved_at":%1})").arg(now - OfflineCacheStore::kMaxAgeSeconds - 1).toUtf8());
        putOfflineFile(folder + QStringLiteral("stale.bin"), "x");
        kit.putUnit(QStringLiteral("A.json"),
                    QStringLiteral(R"({"saved_at":%1,"device_id":"A","payload":{}})").arg(now).toUtf8());
        // Without saved_at its age is unknown, and the clean-up deletes it.
        kit.putUnit(QStringLiteral("undated.json"), R"({"device_id":"B","payload":{}})");

        // The clean-up lists, reads and deletes on the thread pool: the caller goes on at once.
        QCoro::Task<> run = kit.store->cleanup();
        QVERIFY(!run.isReady());
        awaitTask(std::move(run));
        // A transcript's meta file and its content stay or go together; one without the other
        // would be useless.
        QVERIFY(QFile::exists(folder + QStringLiteral("new.meta.json")));
        QVERIFY(QFile::exists(folder + QStringLiteral("new.bin")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("older.meta.json")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("older.bin")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("orphan.bin")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("stale.meta.json")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("stale.bin")));
        QVERIFY(QFile::exists(kit.unit(QStringLiteral("A"))));
        QVERIFY(!QFile::exists(kit.path(QStringLiteral("snapshots/undated.json"))));
    }

    // The clean-up judges a unit by what it read; a snapshot written meanwhile waits for it, so
    // a fresh unit is never deleted for the age of the one it replaced.
    void writesWaitForARunningCleanup()
    {
        OfflineCacheKit kit;
        // One second past the limit, so the clean-up is bound to delete the unit it finds.
        const qint64 stale = kit.now() - OfflineCacheStore::kMaxAgeSeconds - 1;
        kit.putUnit(QStringLiteral("A.json"),
                    QStringLiteral(R"({"saved_at":%1,"device_id":"A","payload":{}})").arg(stale).toUtf8());
        QCoro::Task<> run = kit.store->cleanup();
        // Saved after the clean-up has started but before it is awaited, and the clock then makes
        // the write due at once. This is the overlap under test.
        kit.save("A", "fresh");
        kit.clock.advance(5s);
        awaitTask(std::move(run));
        // The delayed write hands the test no task to await, so the test polls for the file. The
        // stale unit is gone by then, and its saved_at would fail the check below.
        QVERIFY(waitFor([&] { return QFile::exists(kit.unit(QStringLiteral("A"))); }));
        const QList<CachedSnapshot> loaded = awaitTask(kit.store->loadSnapshots());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().savedAt, kit.now());
        QCOMPARE(loaded.first().payload["device"]["label"].get<std::string>(), std::string("fresh"));
    }

    void clearAllDeletesEverythingAndStartsOver()
    {
        OfflineCacheKit kit;
        QVERIFY(kit.store->beginProjection(1));
        kit.save("A");
        QVERIFY(awaitTask(kit.store->commitProjection(1, {QStringLiteral("A")})));
        // Still waiting for its delay when clearAll runs. The clock then passes that delay, and
        // the root must stay absent, which shows that the pending write was dropped and not just
        // postponed.
        kit.save("A", "pending");
        awaitTask(kit.store->clearAll());
        QVERIFY(!QFileInfo::exists(kit.store->root()));
        kit.clock.advance(10s);
        QVERIFY(!QFileInfo::exists(kit.store->root()));
        // No journal any more: every device may be written and loaded again.
        kit.save("B");
        kit.clock.advance(5s);
        drainEvents();
        // The earlier commit named only A. That B loads shows that the store has forgotten the
        // list in memory too, not just the file.
        QCOMPARE(kit.loadedIds(), QStringList{QStringLiteral("B")});
    }

    void transcriptKeysCarryTheirDevice_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("deviceId");
        // The literal is split because a hex escape takes in every hex digit after it: written in
        // one piece, "\x1E" would swallow the "de" of "dev".
        QTest::newRow("both separators") << QStringLiteral("ns\x1E"
                                                           "dev\x1Fsession")
                                         << QStringLiteral("dev");
        // The device is the text after the record separator, or from the start if there is none,
        // up to the unit separator, or to the end if that is missing.
        QTest::newRow("no record separator") << QStringLiteral("dev\x1Fsession") << QStringLiteral("dev");
        QTest::newRow("no unit separator") << QStringLiteral("ns\x1E"
                                                             "dev")
                                           << QStringLiteral("dev");
        QTest::newRow("neither") << QStringLiteral("dev") << QStringLiteral("dev");
    }

    void transcriptKeysCarryTheirDevice()
    {
        QFETCH(QString, key);
        QFETCH(QString, deviceId);
        QCOMPARE(transcriptKeyDeviceId(key), deviceId);
    }
};

// Q_OBJECT is used in a .cpp file, so the generated .moc has to be included here, after the class
// it describes.
QTEST_MAIN(TestOfflineCacheStore)
#include "tst_offline_cache_store.moc"
