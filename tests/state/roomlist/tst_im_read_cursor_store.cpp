// The read cursor store against its real file in a scratch root: where the file lies and what
// it holds byte for byte, how it is replaced, what a broken or unwritable file does, the two
// writers' sections, the pending-read rules and clearing.
#include "base/log/log.h"
#include "read_cursor_test_support.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "test_source_dir.h"
#include "test_wait.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

// Drives the store through its asynchronous calls on a scratch folder and compares the resulting
// file byte for byte, so key order and left-out sections count as well as values. CursorKit gives
// each test its own folder, store and emptied log, and reopen() makes a second store that can know
// only what reached the disk. Some tests hold several tasks before awaiting any, since the order
// of the calls, not of the awaits, decides how their changes combine. Others tamper with the file
// behind the store to tell a skipped write from a repeated one.
Q_DECLARE_METATYPE(vandrel::ImPendingRead)

namespace {

// The arguments are not in the order of the struct, which starts with the principal. Putting the
// principal last lets most calls leave it at kSelf.
ImPendingRead pending(const QString& room, qint64 seq, const QString& requestId,
                      const QString& principal = kSelf)
{
    return ImPendingRead{principal, room, seq, requestId};
}

QString goldenPath() { return VANDREL_TEST_SOURCE_DIR + QStringLiteral("/data/im_read_cursors.golden.json"); }

// A store on the test namespace, in a scratch root of its own.
struct CursorKit {
    // Declared before the store, so the folder is set up before the store is built on it and
    // removed after the store is gone.
    ScratchRoot root;
    std::unique_ptr<ImReadCursorStore> store = std::make_unique<ImReadCursorStore>(testNamespace());

    // Empties the log, so a line found by a test was written during that test.
    CursorKit() { Log::resetForTesting(); }
    // The order matters. The store goes first, then the events it may have left are run while the
    // scratch folder still exists, and only then is the log emptied, so lines from that late work
    // do not reach the next test.
    ~CursorKit()
    {
        store.reset();
        drainEvents();
        Log::resetForTesting();
    }

    QString path() const { return store->filePath(); }
    QByteArray bytes() const { return fileBytes(path()); }
    // A new store on the same namespace, as after a restart of messaging.
    void reopen() { store = std::make_unique<ImReadCursorStore>(testNamespace()); }
};

} // namespace

// No slot sets up or cleans up for the whole class. What a test needs comes from its own
// CursorKit.
class TestImReadCursorStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileLiesInTheNamespaceFolder();
    void writesTheGoldenFile();
    void aFreshStoreReadsWhatTheLastOneWrote();
    void replacesTheFileByRenamingItsTemporarySibling();
    void failedWriteLeavesFileAndMemoryAsTheyWere_data();
    void failedWriteLeavesFileAndMemoryAsTheyWere();
    void brokenFileLoadsAsEmptyStateAndIsNotOverwrittenByReads_data();
    void brokenFileLoadsAsEmptyStateAndIsNotOverwrittenByReads();
    void saveDropsInvalidEntries();
    void eachWriterKeepsTheOthersSection();
    void upsertKeepsTheHighestSeqOfAPrincipal();
    void upsertRefusesIncompleteReads_data();
    void upsertRefusesIncompleteReads();
    void removeNeedsTheSameTuple();
    void pendingReadsAreAnsweredPerPrincipal();
    void clearClosesAtOnceAndDeletesTheFile();
    void savesQueuedTogetherWriteOnceAndUnchangedStateNotAtAll();
};

// Building a store creates no file; the first save does, along with any folders on the way. The
// path contains the namespace id, which keeps identities apart.
void TestImReadCursorStore::fileLiesInTheNamespaceFolder()
{
    CursorKit kit;
    const QString expected = AppPaths::documents() + QStringLiteral("/principal_cache/")
                             + testNamespace().id() + QStringLiteral("/im_read_cursors.json");
    QCOMPARE(kit.path(), expected);
    QVERIFY(!QFileInfo::exists(expected));
    awaitTask(kit.store->save({{q("r1"), 3}}));
    // Sections with nothing in them are left out: neither pending_reads nor marked_unread appears
    // here.
    QCOMPARE(kit.bytes(), QByteArray(R"({"cursors":{"r1":3}})"));
}

void TestImReadCursorStore::writesTheGoldenFile()
{
    CursorKit kit;
    // The rooms are given out of order and one id is not ASCII, so the comparison also fixes how
    // keys are ordered and how such text is written.
    awaitTask(kit.store->save({{q("room-b"), 27}, {q("room-a"), 120}, {q("面料群"), 4}},
                              QSet<QString>{q("room-c"), q("room-a")}));
    QVERIFY(awaitTask(
        kit.store->upsertPendingHighest(pending(q("room-b"), 31, q("mobile-read-1710410400000000-0")))));
    QVERIFY(awaitTask(
        kit.store->upsertPendingHighest(pending(q("room-a"), 121, q("mobile-read-1710410400000123-1")))));

    const QByteArray golden = fileBytes(goldenPath());
    // An empty golden file would make the comparison below prove nothing about the format.
    QVERIFY(!golden.isEmpty());
    QCOMPARE(kit.bytes(), golden);
    QVERIFY(!QFileInfo::exists(kit.path() + QStringLiteral(".tmp")));
}

// Starts from the golden file instead of from a save, so reading is tested apart from writing.
void TestImReadCursorStore::aFreshStoreReadsWhatTheLastOneWrote()
{
    CursorKit kit;
    QVERIFY(writeFileBytes(kit.path(), fileBytes(goldenPath())));

    QCOMPARE(awaitTask(kit.store->load()),
             (QHash<QString, qint64>{{q("room-a"), 120}, {q("room-b"), 27}, {q("面料群"), 4}}));
    // room-c is marked without having a cursor, so the two sections are read independently of each
    // other.
    QCOMPARE(awaitTask(kit.store->loadMarkedUnread()), (QSet<QString>{q("room-a"), q("room-c")}));
    QCOMPARE(awaitTask(kit.store->loadPending(kSelf)).value(q("room-b")),
             pending(q("room-b"), 31, q("mobile-read-1710410400000000-0")));

    // A save that changes nothing writes the same bytes back.
    awaitTask(kit.store->save(awaitTask(kit.store->load())));
    // The save passed cursors alone. Equal bytes show that the pending reads and the marks were
    // kept.
    QCOMPARE(kit.bytes(), fileBytes(goldenPath()));
}

void TestImReadCursorStore::replacesTheFileByRenamingItsTemporarySibling()
{
    CursorKit kit;
    awaitTask(kit.store->save({{q("r1"), 3}}));
    // A second name for the file as it is now: a write in place would change what it shows too.
    const QString before = kit.path() + QStringLiteral(".before");
    // A hard link shares the file's content, not its name. Renaming a new file over the path
    // leaves the link on the old content, so it still shows 3 while the path shows 5; a write in
    // place would show 5 under both names.
    QCOMPARE(::link(QFile::encodeName(kit.path()).constData(), QFile::encodeName(before).constData()), 0);
    // A sibling left behind by a crash does not get in the way.
    QVERIFY(writeFileBytes(kit.path() + QStringLiteral(".tmp"), "half"));

    awaitTask(kit.store->save({{q("r1"), 5}}));

    QCOMPARE(kit.bytes(), QByteArray(R"({"cursors":{"r1":5}})"));
    QCOMPARE(fileBytes(before), QByteArray(R"({"cursors":{"r1":3}})"));
    // The rename uses up the temporary file, including the stale "half" one that was there before.
    QVERIFY(!QFileInfo::exists(kit.path() + QStringLiteral(".tmp")));
}

// Covers both steps of a replacement: creating the temporary file and renaming it over the real
// one.
void TestImReadCursorStore::failedWriteLeavesFileAndMemoryAsTheyWere_data()
{
    QTest::addColumn<bool>("blockTemporary"); // else the file's own name is taken by a folder
    QTest::newRow("temporary sibling cannot be created") << true;
    QTest::newRow("rename fails") << false;
}

void TestImReadCursorStore::failedWriteLeavesFileAndMemoryAsTheyWere()
{
    QFETCH(bool, blockTemporary);
    CursorKit kit;
    QByteArray before;
    if (blockTemporary) {
        awaitTask(kit.store->save({{q("r1"), 3}}, QSet<QString>{q("r1")}));
        before = kit.bytes();
        // A folder under the temporary name cannot be opened as a file, and the entry inside it
        // keeps it from being removed as an empty folder.
        QVERIFY(QDir().mkpath(kit.path() + QStringLiteral(".tmp/occupied")));
    } else {
        // A file cannot be renamed over a folder, so here the temporary file is written and the
        // last step fails.
        QVERIFY(QDir().mkpath(kit.path() + QStringLiteral("/occupied")));
    }
    // Taken from the store rather than written out, because the two cases start differently: r1 at
    // 3 in one, no saved cursors in the other.
    const QHash<QString, qint64> cursorsBefore = awaitTask(kit.store->load());

    // save() returns no result, so its failure can be seen only in the state afterwards. The call
    // would raise r1, add r2 and remove the mark, which makes a half-applied change visible in any
    // of them.
    awaitTask(kit.store->save({{q("r1"), 9}, {q("r2"), 1}}, QSet<QString>()));
    // The upsert does report failure: an empty optional means the read was not recorded.
    QVERIFY(!awaitTask(kit.store->upsertPendingHighest(pending(q("r1"), 9, q("c1")))));

    QCOMPARE(awaitTask(kit.store->load()), cursorsBefore);
    QCOMPARE(awaitTask(kit.store->loadMarkedUnread()),
             blockTemporary ? QSet<QString>{q("r1")} : QSet<QString>());
    // A pending read kept in memory after a failed write would be lost at the next start without
    // notice, so it must not be there.
    QVERIFY(awaitTask(kit.store->loadPending(kSelf)).isEmpty());
    if (blockTemporary) {
        QCOMPARE(kit.bytes(), before);
    } else {
        QVERIFY(QFileInfo(kit.path()).isDir());
        // After a failed rename the temporary file has to be removed again.
        QVERIFY(!QFileInfo::exists(kit.path() + QStringLiteral(".tmp")));
    }
}

void TestImReadCursorStore::brokenFileLoadsAsEmptyStateAndIsNotOverwrittenByReads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"cursors\":{\"r1\":");
    // The object inside would be valid by itself. The top level must be an object, and an array
    // around it is not searched.
    QTest::newRow("an array") << QByteArray(R"([{"cursors":{"r1":3}}])");
    // The length is given because the first byte is zero; without it the array would end before
    // that byte and repeat the empty case.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{}", 5);
    // The brackets are balanced, so this is well-formed JSON and differs from the truncated case
    // above.
    QTest::newRow("nested too deep") << QByteArray(200, '[') + QByteArray(200, ']');
    QTest::newRow("empty") << QByteArray();
}

void TestImReadCursorStore::brokenFileLoadsAsEmptyStateAndIsNotOverwrittenByReads()
{
    QFETCH(QByteArray, content);
    CursorKit kit;
    QVERIFY(writeFileBytes(kit.path(), content));

    QVERIFY(awaitTask(kit.store->load()).isEmpty());
    QVERIFY(awaitTask(kit.store->loadMarkedUnread()).isEmpty());
    QVERIFY(awaitTask(kit.store->loadPending(kSelf)).isEmpty());
    // Removing a read that is not there and offering one with seq 0 both change nothing, so
    // neither may write. A needless write here would replace the damaged content.
    QVERIFY(!awaitTask(kit.store->removePendingIfMatches(pending(q("r1"), 3, q("c")))));
    QVERIFY(!awaitTask(kit.store->upsertPendingHighest(pending(q("r1"), 0, q("c")))));
    QCOMPARE(kit.bytes(), content);
    QVERIFY(Log::pendingLinesForTesting().join(QLatin1Char('\n')).contains(q("starting empty")));

    // Only a write of real state replaces it, and a new store then reads that.
    awaitTask(kit.store->save({{q("r2"), 8}}));
    QCOMPARE(kit.bytes(), QByteArray(R"({"cursors":{"r2":8}})"));
    // A new store has no memory of the save, so the values below come from the file.
    kit.reopen();
    QCOMPARE(awaitTask(kit.store->load()), (QHash<QString, qint64>{{q("r2"), 8}}));
}

void TestImReadCursorStore::saveDropsInvalidEntries()
{
    CursorKit kit;
    // Of the four cursors one survives: a seq must be above 0 and the room id must not be empty.
    // The valid entry is still saved when others beside it are dropped.
    QHash<QString, qint64> cursors{{q("a"), 4}, {q("zero"), 0}, {q("negative"), -2}, {QString(), 9}};
    QSet<QString> marked{q("m"), QString()};
    QCoro::Task<> saving = kit.store->save(cursors, marked);
    awaitTask(std::move(saving));

    QCOMPARE(kit.bytes(), QByteArray(R"({"cursors":{"a":4},"marked_unread":["m"]})"));
    // The dropped entries are gone from what the store answers too, not just from the file.
    QCOMPARE(awaitTask(kit.store->load()), (QHash<QString, qint64>{{q("a"), 4}}));
}

void TestImReadCursorStore::eachWriterKeepsTheOthersSection()
{
    CursorKit kit;
    // Queued together, as the room list and the read reporting do: neither loses the other's part.
    QCoro::Task<> first = kit.store->save({{q("r1"), 10}}, QSet<QString>{q("r9")});
    // Queued between two saves. The second save must not put back a state from before this read.
    QCoro::Task<std::optional<ImPendingRead>> upsert =
        kit.store->upsertPendingHighest(pending(q("r1"), 12, q("c1")));
    QCoro::Task<> second = kit.store->save({{q("r1"), 11}});
    awaitTask(std::move(first));
    QVERIFY(awaitTask(std::move(upsert)));
    awaitTask(std::move(second));

    // The cursor is 11 from the last save, the pending read has survived it, and r9 is still
    // marked because that save gave no set of marks.
    QCOMPARE(
        kit.bytes(),
        QByteArray(
            R"({"cursors":{"r1":11},"pending_reads":{"r1":{"principal":"staff:7","room_id":"r1","pending_seq":12,"client_request_id":"c1"}},"marked_unread":["r9"]})"));

    // An empty set differs from no set: it clears the marks, and the section disappears from the
    // file. Leaving the argument out keeps them.
    awaitTask(kit.store->save({{q("r1"), 11}}, QSet<QString>()));
    QCOMPARE(
        kit.bytes(),
        QByteArray(
            R"({"cursors":{"r1":11},"pending_reads":{"r1":{"principal":"staff:7","room_id":"r1","pending_seq":12,"client_request_id":"c1"}}})"));
}

void TestImReadCursorStore::upsertKeepsTheHighestSeqOfAPrincipal()
{
    CursorKit kit;
    const ImPendingRead seven = pending(q("r1"), 7, q("c7"));
    QCOMPARE(awaitTask(kit.store->upsertPendingHighest(seven)), seven);
    const QByteArray written = kit.bytes();
    // Edit the file behind the store's back: a write would put the store's memory over it.
    QVERIFY(writeFileBytes(kit.path(), written + " "));

    QCOMPARE(awaitTask(kit.store->upsertPendingHighest(pending(q("r1"), 5, q("c5")))), seven);
    // An equal seq does not replace the stored read. The answer carries c7 and not c7b, so the
    // request id first recorded for that seq stays in use.
    QCOMPARE(awaitTask(kit.store->upsertPendingHighest(pending(q("r1"), 7, q("c7b")))), seven);
    QCOMPARE(kit.bytes(), written + " ");

    const ImPendingRead nine = pending(q("r1"), 9, q("c9"));
    QCOMPARE(awaitTask(kit.store->upsertPendingHighest(nine)), nine);
    QCOMPARE(awaitTask(kit.store->loadPending(kSelf)).value(q("r1")), nine);

    // One read per room, whoever saw it: another principal's lower seq replaces it.
    const ImPendingRead other = pending(q("r1"), 2, q("o2"), q("staff:8"));
    QCOMPARE(awaitTask(kit.store->upsertPendingHighest(other)), other);
    QVERIFY(awaitTask(kit.store->loadPending(kSelf)).isEmpty());
    QCOMPARE(awaitTask(kit.store->loadPending(q("staff:8"))).value(q("r1")), other);
}

// Each case spoils one field and leaves the others valid, so each check is tested alone.
void TestImReadCursorStore::upsertRefusesIncompleteReads_data()
{
    QTest::addColumn<ImPendingRead>("read");
    QTest::newRow("empty principal") << pending(q("r1"), 3, q("c"), QString());
    QTest::newRow("empty room") << pending(QString(), 3, q("c"));
    QTest::newRow("empty request id") << pending(q("r1"), 3, QString());
    QTest::newRow("seq 0") << pending(q("r1"), 0, q("c"));
    QTest::newRow("negative seq") << pending(q("r1"), -1, q("c"));
}

void TestImReadCursorStore::upsertRefusesIncompleteReads()
{
    QFETCH(ImPendingRead, read);
    CursorKit kit;
    QVERIFY(!awaitTask(kit.store->upsertPendingHighest(read)));
    // A refused read must not even create the file.
    QVERIFY(!QFileInfo::exists(kit.path()));
}

// A read is removed only if room, seq, request id and principal agree. An answer that arrives late
// for an older request thus cannot remove a newer read of the same room.
void TestImReadCursorStore::removeNeedsTheSameTuple()
{
    CursorKit kit;
    const ImPendingRead read = pending(q("r1"), 5, q("c1"));
    QVERIFY(awaitTask(kit.store->upsertPendingHighest(read)));
    const QByteArray withRead = kit.bytes();

    QVERIFY(!awaitTask(kit.store->removePendingIfMatches(pending(q("r1"), 5, q("c2")))));
    QVERIFY(!awaitTask(kit.store->removePendingIfMatches(pending(q("r1"), 4, q("c1")))));
    QVERIFY(!awaitTask(kit.store->removePendingIfMatches(pending(q("r1"), 5, q("c1"), q("staff:8")))));
    QCOMPARE(kit.bytes(), withRead);

    QVERIFY(awaitTask(kit.store->removePendingIfMatches(read)));
    // The cursors section is written even when empty, while the pending section goes with its last
    // entry.
    QCOMPARE(kit.bytes(), QByteArray(R"({"cursors":{}})"));
    QVERIFY(!awaitTask(kit.store->removePendingIfMatches(read)));
}

void TestImReadCursorStore::pendingReadsAreAnsweredPerPrincipal()
{
    CursorKit kit;
    QVERIFY(awaitTask(kit.store->upsertPendingHighest(pending(q("r1"), 5, q("c1")))));
    QVERIFY(awaitTask(kit.store->upsertPendingHighest(pending(q("r2"), 6, q("c2"), q("staff:8")))));
    QCOMPARE(awaitTask(kit.store->loadPending(kSelf)).keys(), QList<QString>{q("r1")});
    QCOMPARE(awaitTask(kit.store->loadPending(q("staff:8"))).keys(), QList<QString>{q("r2")});
    // An empty principal matches nobody; it does not stand for everyone.
    QVERIFY(awaitTask(kit.store->loadPending(QString())).isEmpty());
}

void TestImReadCursorStore::clearClosesAtOnceAndDeletesTheFile()
{
    CursorKit kit;
    awaitTask(kit.store->save({{q("r1"), 3}}));
    QVERIFY(awaitTask(kit.store->upsertPendingHighest(pending(q("r1"), 4, q("c")))));
    // Clearing has to take the temporary file too, since it may hold the same data as the real
    // one.
    QVERIFY(writeFileBytes(kit.path() + QStringLiteral(".tmp"), "left over"));

    QCoro::Task<> clearing = kit.store->clear();
    // Checked before the task is awaited: the store closes within the call itself, so work
    // requested right after it cannot slip in ahead of the deletion.
    QVERIFY(kit.store->isClosed());
    // Everything after the call answers its fallback and writes nothing.
    QCoro::Task<> saving = kit.store->save({{q("r1"), 99}});
    QCoro::Task<std::optional<ImPendingRead>> upserting =
        kit.store->upsertPendingHighest(pending(q("r1"), 5, q("d")));
    // A second clear must finish like the first and not wait for ever or fail.
    QCoro::Task<> clearingAgain = kit.store->clear();
    awaitTask(std::move(clearing));
    awaitTask(std::move(saving));
    QVERIFY(!awaitTask(std::move(upserting)));
    awaitTask(std::move(clearingAgain));

    QVERIFY(!QFileInfo::exists(kit.path()));
    QVERIFY(!QFileInfo::exists(kit.path() + QStringLiteral(".tmp")));
    QVERIFY(awaitTask(kit.store->load()).isEmpty());
    QVERIFY(awaitTask(kit.store->loadMarkedUnread()).isEmpty());
    QVERIFY(awaitTask(kit.store->loadPending(kSelf)).isEmpty());
    // The same read was stored before the clear, so true here would mean it had outlived the
    // deletion in memory.
    QVERIFY(!awaitTask(kit.store->removePendingIfMatches(pending(q("r1"), 4, q("c")))));
    QVERIFY(!QFileInfo::exists(kit.path()));

    // Messaging for the identity afterwards starts from nothing.
    kit.reopen();
    QVERIFY(awaitTask(kit.store->load()).isEmpty());
}

// A write of ten thousand rooms takes milliseconds: saves that queue up while another step
// runs become one write, and a save of what the file holds writes nothing.
void TestImReadCursorStore::savesQueuedTogetherWriteOnceAndUnchangedStateNotAtAll()
{
    CursorKit kit;
    awaitTask(kit.store->save({{q("r1"), 3}}));
    // Created after the first save, so the count starts at zero with the file already there.
    FileReplacements writes(kit.path());
    QVERIFY(writes.isWatching());

    awaitTask(kit.store->save({{q("r1"), 3}}));
    QCOMPARE(writes.count(), 0);

    // This step is running while the two saves below queue up. It makes the first write, and the
    // saves share the second.
    QCoro::Task<std::optional<ImPendingRead>> upserting =
        kit.store->upsertPendingHighest(pending(q("r1"), 4, q("c")));
    QCoro::Task<> first = kit.store->save({{q("r1"), 5}}, QSet<QString>{q("r9")});
    // Overrides the cursors of the save before it but gives no marks, so the merged write needs r9
    // from the first save and the cursors from this one. r3 drops out because its seq is 0.
    QCoro::Task<> second = kit.store->save({{q("r1"), 6}, {q("r2"), 2}, {q("r3"), 0}});
    // Awaited in reverse order: a save whose write was merged into another must finish too,
    // whichever is waited for first.
    awaitTask(std::move(second));
    awaitTask(std::move(first));
    QVERIFY(awaitTask(std::move(upserting)));

    // One write for the pending read and one for both saves. Without the merging there would be
    // three.
    QCOMPARE(writes.count(), 2);
    QCOMPARE(kit.bytes(),
             QByteArray(R"({"cursors":{"r1":6,"r2":2},"pending_reads":{"r1":{"principal":"staff:7",)"
                        R"("room_id":"r1","pending_seq":4,"client_request_id":"c"}},)"
                        R"("marked_unread":["r9"]})"));
    kit.reopen();
    QCOMPARE(awaitTask(kit.store->load()), (QHash<QString, qint64>{{q("r1"), 6}, {q("r2"), 2}}));
}

// Needs an event loop for the tasks but no window system, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestImReadCursorStore)
#include "tst_im_read_cursor_store.moc"
