/*
 * Exercises the JSON store for assistant conversations against real files: the exact bytes a save
 * writes, what a load makes of good, damaged and missing files, and how write failures, the size
 * limit and file permissions are handled. Each test builds its own HistoryStoreKit, which puts a
 * fake clock and a scratch root in place before the store and wraps the store's tasks in waits.
 * Conversations go in through save, or bytes are put at the store's path, and the outcome is
 * checked by loading or by looking at the folder. Log lines outlive a single save, so tests that
 * count them clear the log first.
 */
#include "assistant_state_test_support.h"
#include "fake_clock.h"
#include "large_assistant_history.h"
#include "private_modes.h"
#include "records/assistant/assistant_history_file.h"
#include "scoped_im_url_allow_lists.h"
#include "state/assistant/json_assistant_history_store.h"
#include "test_metatypes.h"
#include "test_source_dir.h"
#include "test_wait.h"
#include "ui_thread_watchdog.h"

#include "base/log/log.h"
#include "base/platform/atomic_file.h"

#include <QDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

namespace {

// One golden file serves both directions: the save test compares its output with it and the load
// test reads it, so a change of format has to hold for writing and reading alike.
QString historyGoldenPath()
{
    return VANDREL_TEST_SOURCE_DIR + QStringLiteral("/data/assistant_history.golden.json");
}

// Two conversations that use every field of the file: an archived one with a revision, reply
// and failure metadata, file cards, a pending reply and times with microseconds.
QList<AssistantConversation> historyGoldenConversations()
{
    // Times are offsets in microseconds from the helper's base time: -86400000000 is one day
    // before it, the archive time of -3600000000 is one hour before it, and dataAsOf at
    // -90000000000 is twenty-five hours before it.
    AssistantConversation older =
        assistantStateConversation(QStringLiteral("c_older"), assistantStateTime(-86400000000LL));
    older.archivedAt = assistantStateTime(-3600000000LL);
    older.historyRevision = 3;
    // Set by hand instead of being derived from the messages, so the load test can tell that the
    // stored number comes back unchanged.
    older.messageCount = 12;
    older.messages[1].replyMeta =
        AssistantReplyMeta{.resultState = AssistantResultState::insufficient,
                           .dataAsOf = assistantStateTime(-90000000000LL),
                           .sourceLabels = {QStringLiteral("销售单"), QStringLiteral("库存")}};
    older.messages[1].artifacts = {ArtifactDescriptorV1::create(
        QStringLiteral("art_1"), QStringLiteral("chart.png"), QStringLiteral("image/png"), 2048,
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
        ArtifactRenderType::image, {ArtifactCapability::download, ArtifactCapability::preview})};
    older.messages[1].assistantFiles = {AssistantDocFileV1::create(
        QStringLiteral("doc_1"), QStringLiteral("库存明细.xlsx"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), 48213,
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
        QUrl(QStringLiteral("https://dl.vdocs.test/d/doc_1")))};

    AssistantConversation newer =
        assistantStateConversation(QStringLiteral("c_newer"), assistantStateTime(123456));
    newer.title = QStringLiteral("本周 销量");
    AssistantMessage failed = newer.messages[1];
    failed.id = QStringLiteral("c_newer-f");
    failed.markdown = QStringLiteral("回答超时，请重试");
    failed.status = AssistantMessageStatus::failed;
    failed.createdAt = assistantStateTime(100000);
    failed.failureMeta = AssistantFailureMeta{AssistantErrorKind::timeout, true};
    AssistantMessage pending = newer.messages[1];
    pending.id = QStringLiteral("c_newer-p");
    pending.markdown.clear();
    pending.status = AssistantMessageStatus::pending;
    pending.createdAt = assistantStateTime(123455);
    pending.requestId = QStringLiteral("request-1773453600123455-7");
    // The messages are out of time order here: pending is stamped 123455 and failed 100000, yet
    // pending stands first. The load test expects pending as the last message, so they have to be
    // in time order by then.
    newer = newer.copyWith(
        AssistantConversationPatch{.messages = QList<AssistantMessage>{pending, newer.messages[0], failed}});
    // Given oldest last and newest... the store sorts both.
    return {older, newer};
}

// Member order matters. Members are built from top to bottom and destroyed in reverse, so the
// clock is installed and the scratch root exists before the store is made, and the store is gone
// before either of them is taken down.
class HistoryStoreKit {
public:
    HistoryStoreKit()
        : store(assistantTestNamespace())
    {
    }

    // Waits for the save to finish, so the caller can look at the file on its next line. A test
    // that needs several steps in flight at once has to call kit.store directly, as
    // stepsRunInCallOrder does.
    AssistantStoreResult save(const QList<AssistantConversation>& conversations,
                              std::chrono::milliseconds bound = kDefaultWaitBound)
    {
        return awaitTask(store.save(conversations), bound);
    }
    AssistantLoadResult load(std::chrono::milliseconds bound = kDefaultWaitBound)
    {
        return awaitTask(store.load(), bound);
    }
    QString path() const { return store.filePath(); }
    QByteArray bytes() const { return assistantFileBytes(path()); }
    // Lists folders as well as files, so a leftover of either sort beside the history changes the
    // result. The names come sorted, and hidden entries are not among them because QDir::Hidden is
    // not asked for.
    QStringList siblings() const
    {
        return QDir(QFileInfo(path()).absolutePath())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    FakeClock clock;
    ScopedClock clockScope{clock};
    AssistantScratchRoot root;
    JsonAssistantHistoryStore store;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test: it fills the table of rows for the slot with the same name, which then runs once for each
// row.
class TestJsonAssistantHistoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pathIsInTheNamespaceFolder();
    void savedFileMatchesTheGoldenFile();
    void goldenFileLoadsWithThePendingReplyInterrupted();
    void missingFileLoadsEmpty();
    void unusableFiles_data();
    void unusableFiles();
    void failedLoadSetsTheFileAsideBeforeTheNextSave();
    void failingWriteKeepsThePreviousFile();
    void aConversationThatBreaksARuleIsLeftOutAlone();
    void aSaveNeverWritesMoreThanALoadReads();
    void aLargeHistoryIsSavedAndLoadedOffTheUiThread();
    void stepsRunInCallOrder();
    void theHistoryIsTheUsersAlone();

private:
    // Lives as long as the test object, so the allowed document domains are in place for each
    // test. The golden conversations carry a document card with a link.
    ScopedImUrlAllowLists m_domains{assistantStateDocDomains()};
};

// Pins the location of the file. If the folder or name changed, an existing history would simply
// look missing, and a missing file loads as an empty history with no error to point at the cause.
void TestJsonAssistantHistoryStore::pathIsInTheNamespaceFolder()
{
    HistoryStoreKit kit;
    QCOMPARE(kit.path(), QDir(assistantTestNamespace().directoryUnder(AppPaths::documents()))
                             .filePath(QStringLiteral("assistant/history.json")));
}

void TestJsonAssistantHistoryStore::savedFileMatchesTheGoldenFile()
{
    HistoryStoreKit kit;
    QCOMPARE(kit.save(historyGoldenConversations()), AssistantStoreResult::success());
    const QByteArray golden = assistantFileBytes(historyGoldenPath());
    // Checked first, so that an empty golden file is reported as such and can't match an empty
    // saved file.
    QVERIFY(!golden.isEmpty());
    // The comparison is byte for byte, so key order and spacing count too. Only the golden file is
    // trimmed: it may end in a newline, while the saved file must not.
    QCOMPARE(kit.bytes(), golden.trimmed());
    // A successful write leaves no temporary sibling behind.
    QVERIFY(!QFileInfo::exists(atomicWriteTemporaryPath(kit.path())));
}

void TestJsonAssistantHistoryStore::goldenFileLoadsWithThePendingReplyInterrupted()
{
    HistoryStoreKit kit;
    QVERIFY(assistantWriteFile(kit.path(), assistantFileBytes(historyGoldenPath())));
    const AssistantLoadResult loaded = kit.load();
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.conversations.size(), 2);
    // The load returns the most recently updated conversation first: newer at 123456 comes before
    // older, which is a day behind the base time.
    const AssistantConversation& newer = loaded.conversations.constFirst();
    QCOMPARE(newer.id, QStringLiteral("c_newer"));
    QCOMPARE(newer.updatedAt, assistantStateTime(123456));
    // No answer can still be on its way after a restart, so the load turns a pending reply into a
    // failed one of kind interrupted. The request id is kept, and no reply metadata is made up for
    // it.
    const AssistantMessage& wasPending = newer.messages.constLast();
    QCOMPARE(wasPending.id, QStringLiteral("c_newer-p"));
    QCOMPARE(wasPending.status, AssistantMessageStatus::failed);
    QCOMPARE(wasPending.failureMeta, (std::optional<AssistantFailureMeta>(
                                         AssistantFailureMeta{AssistantErrorKind::interrupted, true})));
    QVERIFY(!wasPending.replyMeta);
    QCOMPARE(wasPending.requestId, std::optional<QString>(QStringLiteral("request-1773453600123455-7")));
    const AssistantConversation& older = loaded.conversations.constLast();
    QCOMPARE(older.archivedAt, std::optional<qint64>(assistantStateTime(-3600000000LL)));
    QCOMPARE(older.messageCount, 12);
    QCOMPARE(older.messages[1].assistantFiles.size(), 1);

    // Saved again, the interrupted reply stays failed.
    QCOMPARE(kit.save(loaded.conversations), AssistantStoreResult::success());
    QCOMPARE(kit.load().conversations, loaded.conversations);
    // Looks at the raw bytes as well, because a load would turn a pending status into failed again
    // and so hide that it had been written.
    QVERIFY(!kit.bytes().contains("\"pending\""));
}

void TestJsonAssistantHistoryStore::missingFileLoadsEmpty()
{
    HistoryStoreKit kit;
    // No file is a successful load with no conversations, not a read failure, since a first start
    // has no history yet.
    QCOMPARE(kit.load(), AssistantLoadResult::success({}));
}

void TestJsonAssistantHistoryStore::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<AssistantStoreFailureKind>("kind");

    // Empty content is a marker, not the content of a file: unusableFiles makes a folder at the
    // path for it. This is the one row that expects read; in the others the bytes can be read but
    // not accepted.
    QTest::newRow("folder at the path") << QByteArray() << AssistantStoreFailureKind::read;
    QTest::newRow("schema 2") << QByteArray(R"({"schema_version":2,"conversations":[]})")
                              << AssistantStoreFailureKind::corrupt;
    QTest::newRow("schema text") << QByteArray(R"({"schema_version":"1","conversations":[]})")
                                 << AssistantStoreFailureKind::corrupt;
    // 1.0 equals 1 in value but is a floating-point number in JSON, so the version has to be an
    // integer to be accepted. The text "1" in the row before is turned down in the same way.
    QTest::newRow("schema 1.0") << QByteArray(R"({"schema_version":1.0,"conversations":[]})")
                                << AssistantStoreFailureKind::corrupt;
    QTest::newRow("truncated") << QByteArray(R"({"schema_version":1,"conversations":[{"id")")
                               << AssistantStoreFailureKind::corrupt;
    // The history is well-formed JSON with the right schema, but one message is marked failed and
    // has no failure metadata. The encoder is called directly to get such bytes.
    QTest::newRow("failed message without meta") << encodeAssistantHistory({[] {
        AssistantConversation c = assistantStateConversation(QStringLiteral("c"), assistantStateTime());
        c.messages[1].status = AssistantMessageStatus::failed;
        return c;
    }()}) << AssistantStoreFailureKind::corrupt;
}

void TestJsonAssistantHistoryStore::unusableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(AssistantStoreFailureKind, kind);
    HistoryStoreKit kit;
    if (content.isEmpty())
        QVERIFY(QDir().mkpath(kit.path()));
    else
        QVERIFY(assistantWriteFile(kit.path(), content));
    const AssistantLoadResult result = kit.load();
    QCOMPARE(result, AssistantLoadResult::failure(kind));
    if (!content.isEmpty())
        QCOMPARE(kit.bytes(), content); // a failed load leaves the file as it was
}

void TestJsonAssistantHistoryStore::failedLoadSetsTheFileAsideBeforeTheNextSave()
{
    HistoryStoreKit kit;
    // Replacing the quoted word keeps the JSON well formed but leaves a status the reader doesn't
    // know. It sits in only one of the two conversations, yet the whole load fails as corrupt.
    const QByteArray unreadable =
        encodeAssistantHistory(historyGoldenConversations()).replace("\"failed\"", "\"lost\"");
    QVERIFY(assistantWriteFile(kit.path(), unreadable));
    // This load has to come before the save: its failure is what makes the next save move the old
    // file aside. Writing straight over it would lose the only copy of those conversations.
    QCOMPARE(kit.load().failureKind, std::optional(AssistantStoreFailureKind::corrupt));

    const QList<AssistantConversation> fresh{
        assistantStateConversation(QStringLiteral("c_new"), assistantStateTime())};
    QCOMPARE(kit.save(fresh), AssistantStoreResult::success());
    QCOMPARE(kit.load(), AssistantLoadResult::success(fresh));
    // The unreadable file is kept beside the new one, under a name with the time.
    const QStringList names = kit.siblings();
    QCOMPARE(names.size(), 2);
    QVERIFY(names.contains(QStringLiteral("history.json")));
    // With two names in the list, the other one is at index 1 when history.json is at 0, and at
    // index 0 otherwise.
    const QString aside = names.at(names.indexOf(QStringLiteral("history.json")) == 0 ? 1 : 0);
    // The name can be predicted to the millisecond because the fake clock stands still between the
    // save and this check. The time is in UTC and has no separators: 03:04:05.006 becomes
    // T030405006Z.
    QCOMPARE(aside, QStringLiteral("history.unreadable-")
                        + kit.clock.now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"))
                        + QStringLiteral(".json"));
    QCOMPARE(assistantFileBytes(QFileInfo(kit.path()).absolutePath() + u'/' + aside), unreadable);

    // A later save after a good load writes in place and sets nothing more aside.
    QCOMPARE(kit.save(fresh), AssistantStoreResult::success());
    QCOMPARE(kit.siblings().size(), 2);
}

void TestJsonAssistantHistoryStore::failingWriteKeepsThePreviousFile()
{
    HistoryStoreKit kit;
    const QList<AssistantConversation> first{
        assistantStateConversation(QStringLiteral("c1"), assistantStateTime())};
    QCOMPARE(kit.save(first), AssistantStoreResult::success());
    const QByteArray before = kit.bytes();
    // A folder where the temporary sibling goes makes the write fail half-way.
    QVERIFY(QDir().mkpath(atomicWriteTemporaryPath(kit.path())));
    const QList<AssistantConversation> second{
        assistantStateConversation(QStringLiteral("c2"), assistantStateTime(9))};
    // The new content goes to the temporary sibling first, so a failure there is reported as write
    // and never touches the real file. The old history then still loads in full.
    QCOMPARE(kit.save(second), AssistantStoreResult::failure(AssistantStoreFailureKind::write));
    QCOMPARE(kit.bytes(), before);
    QCOMPARE(kit.load(), AssistantLoadResult::success(first));
}

void TestJsonAssistantHistoryStore::aConversationThatBreaksARuleIsLeftOutAlone()
{
    HistoryStoreKit kit;
    // Starts from an empty log, since the checks below count matching lines exactly.
    Log::resetForTesting();
    const AssistantConversation c = assistantStateConversation(QStringLiteral("c1"), assistantStateTime());
    const AssistantConversation other =
        assistantStateConversation(QStringLiteral("c2"), assistantStateTime(-5));
    // A repeated id: the first (the newer, in the controller's order) is kept.
    AssistantConversation older = c;
    older.updatedAt = assistantStateTime(-9);
    older.title = QStringLiteral("旧的");
    // The times are 0 for c, -9 for older and -5 for other. older shares the id c1 with c and
    // comes after it in the list, so it is dropped, and the save still reports success.
    QCOMPARE(kit.save({c, older, other}), AssistantStoreResult::success());
    QCOMPARE(kit.load(), AssistantLoadResult::success({c, other}));
    // A message of another conversation, and a repeated message id (two server entries 42 and
    // "42" read as one id): each loses its own conversation only.
    AssistantConversation foreign = c;
    foreign.messages[0].conversationId = QStringLiteral("other");
    AssistantConversation repeated = other;
    repeated.messages[1].id = repeated.messages[0].id;
    const AssistantConversation third =
        assistantStateConversation(QStringLiteral("c3"), assistantStateTime(-7));
    QCOMPARE(kit.save({foreign, repeated, third}), AssistantStoreResult::success());
    QCOMPARE(kit.load(), AssistantLoadResult::success({third}));
    // Taken before the draft is saved below, so the lines cover the two saves above: one
    // conversation dropped as a repeated id, then two dropped for their messages. Each save writes
    // a single line with its count.
    const QStringList lines = Log::pendingLinesForTesting();
    QCOMPARE(lines.filter(QStringLiteral("history save left out 1 conversation(s) breaking a rule")).size(),
             1);
    QCOMPARE(lines.filter(QStringLiteral("history save left out 2 conversation(s) breaking a rule")).size(),
             1);
    // Conversations without messages are left out of the file.
    const AssistantConversation draft = AssistantConversation::withMessages(
        QStringLiteral("draft"), QStringLiteral("新对话"), 0, assistantStateTime(99), {});
    QCOMPARE(kit.save({draft, c}), AssistantStoreResult::success());
    QCOMPARE(kit.load(), AssistantLoadResult::success({c}));
}

// Tens of MiB through the sanitizers: on a machine busy with builds a save or load takes
// minutes, so the bound only catches a wait that would never end.
constexpr auto kLargeHistoryBound = 240s;

void TestJsonAssistantHistoryStore::aSaveNeverWritesMoreThanALoadReads()
{
    HistoryStoreKit kit;
    Log::resetForTesting();
    // 100 conversations (50 archived) of about 700 KiB each: 70 MiB of history, more than a load
    // reads. The newest ones that fit are written; the least recently updated are left out.
    const QList<AssistantConversation> conversations = largeAssistantHistory(100, 100, 7000);
    QCOMPARE(kit.save(conversations, kLargeHistoryBound), AssistantStoreResult::success());
    const qint64 size = QFileInfo(kit.path()).size();
    QVERIFY2(size <= JsonAssistantHistoryStore::kMaxFileBytes, QByteArray::number(size).constData());
    // A lower bound as well: a conversation takes about 700 KiB, so when the next one no longer
    // fits, less than that stays unused. A gap of 1 MiB or more would mean the save dropped a
    // conversation that had room.
    QVERIFY(size > JsonAssistantHistoryStore::kMaxFileBytes - 1024 * 1024);

    const AssistantLoadResult loaded = kit.load(kLargeHistoryBound);
    QVERIFY(loaded.ok);
    const qsizetype kept = loaded.conversations.size();
    QVERIFY(kept > 80 && kept < 100);
    const QList<AssistantConversation> newestFirst =
        boundAssistantConversations(conversations, AssistantBoundingPurpose::saving);
    // The file must hold an unbroken run from the newest conversation down. With 90 kept, these
    // would be entries 0 to 89, and no older one may slip in after a newer one was left out.
    QCOMPARE(loaded.conversations, newestFirst.mid(0, kept));
    QCOMPARE(Log::pendingLinesForTesting()
                 .filter(QStringLiteral("history save left out the %1 least recently updated conversation(s)")
                             .arg(100 - kept))
                 .size(),
             1);
    // Nothing was set aside: the next start reads what the save wrote.
    QCOMPARE(kit.siblings(), QStringList{QStringLiteral("history.json")});
}

void TestJsonAssistantHistoryStore::aLargeHistoryIsSavedAndLoadedOffTheUiThread()
{
    // 50 conversations of 100 answers of 3 KiB each: a history of about 16 MiB.
    const QList<AssistantConversation> conversations = largeAssistantHistory(50, 100, 3000);
    // The window covers only the save and the load. Building the kit and comparing the large lists
    // are slow work of the test itself on this thread, so they stay outside it.
    VERIFY_UI_THREAD_STAYS_FREE([&conversations](UiThreadWindow& window) {
        HistoryStoreKit kit;
        window.open();
        QCOMPARE(kit.save(conversations, kLargeHistoryBound), AssistantStoreResult::success());
        const AssistantLoadResult loaded = kit.load(kLargeHistoryBound);
        window.close();
        QVERIFY(loaded.ok);
        QCOMPARE(loaded.conversations, conversations);
        // 15 MiB is 15728640 bytes. Without this check a generator that made less text would let
        // the test pass while proving little.
        QVERIFY(QFileInfo(kit.path()).size() > 15 * 1024 * 1024);
    });
}

void TestJsonAssistantHistoryStore::stepsRunInCallOrder()
{
    HistoryStoreKit kit;
    const QList<AssistantConversation> first{
        assistantStateConversation(QStringLiteral("c1"), assistantStateTime())};
    const QList<AssistantConversation> second{
        assistantStateConversation(QStringLiteral("c2"), assistantStateTime())};
    // All four steps are started before any is awaited, so their order comes from the store alone.
    // If load1 overtook save1 it would find no file, and if it fell behind save2 it would return
    // second.
    auto save1 = kit.store.save(first);
    auto load1 = kit.store.load();
    auto save2 = kit.store.save(second);
    auto load2 = kit.store.load();
    // The last step is awaited first; the earlier results must still be those of their own place
    // in the order.
    QCOMPARE(awaitTask(std::move(load2)), AssistantLoadResult::success(second));
    QCOMPARE(awaitTask(std::move(load1)), AssistantLoadResult::success(first));
    QVERIFY(awaitTask(std::move(save1)).ok);
    QVERIFY(awaitTask(std::move(save2)).ok);
}

// The user's conversations are theirs alone, also where an older version left the file and its
// folders open to others.
void TestJsonAssistantHistoryStore::theHistoryIsTheUsersAlone()
{
    HistoryStoreKit kit;
    const QString root = AppPaths::applicationSupport();
    QVERIFY(assistantWriteFile(kit.path(), "[]"));
    QVERIFY(::chmod(QFile::encodeName(kit.path()).constData(), 0644) == 0);
    // Goes up from the history's folder, parent by parent, and stops at the first one whose path
    // no longer begins with root, so root itself is opened too. Mode 0755 lets others list and
    // enter a folder, and 0644 lets them read the file.
    for (QString folder = QFileInfo(kit.path()).absolutePath(); folder.startsWith(root);
         folder = QFileInfo(folder).absolutePath())
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

    const QList<AssistantConversation> saved{
        assistantStateConversation(QStringLiteral("c1"), assistantStateTime())};
    QCOMPARE(kit.save(saved), AssistantStoreResult::success());
    // Collects what is still open to others between root and the file after a single save. The
    // paths are joined into the failure message so that a failing run names them.
    const QStringList open = openToOthers(root, kit.path());
    QVERIFY2(open.isEmpty(), qPrintable(open.join(u',')));
    QCOMPARE(kit.load(), AssistantLoadResult::success(saved));
}

// The moc output is included after the class because Q_OBJECT is used in a .cpp file, where the
// generated code needs to see the full class definition.
QTEST_MAIN(TestJsonAssistantHistoryStore)
#include "tst_json_assistant_history_store.moc"
