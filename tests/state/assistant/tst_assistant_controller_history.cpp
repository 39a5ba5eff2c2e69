// The assistant's conversations: the history file's load and save, its bounds, new, archived
// and renamed conversations, lazily loaded messages and the grouping by day.
#include "assistant_controller_fixture.h"
#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "records/json_input.h"
#include "state/assistant/assistant_controller.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <limits>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

// The starting history goes into the store's file or the fake server's list before open(), because
// the controller loads it as it starts. In the offsets given to assistantStateTime, a larger
// number is more recent. Afterwards the tests compare three places: the controller's state, the
// changes recorded by the remote service and the bytes on disk.
class TestAssistantControllerHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // No process is left to finish a reply that was pending when the file was written, so loading
    // turns it into a failure that can be retried.
    void aPendingReplyInTheFileReloadsAsInterrupted()
    {
        ControllerKit kit;
        // Written before open(), which reads the file.
        QVERIFY(assistantWriteFile(
            kit.store->filePath(),
            assistantFileBytes(controllerGoldenPath(QStringLiteral("assistant_history.golden.json")))));
        AssistantController& controller = kit.open();
        QVERIFY(!controller.isHistoryLoading());
        QCOMPARE(controller.currentConversationId(), QStringLiteral("c_newer"));
        // Taken as a copy, so its id and old status stay available after the retry changes the
        // message.
        const AssistantMessage reloaded = kit.reply();
        QCOMPARE(reloaded.id, QStringLiteral("c_newer-p"));
        QCOMPARE(reloaded.status, AssistantMessageStatus::failed);
        QCOMPARE(reloaded.failureMeta, std::optional<AssistantFailureMeta>(
                                           AssistantFailureMeta{AssistantErrorKind::interrupted, true}));
        // The retry works on a message that came from disk, not one sent in this run.
        QCOMPARE(awaitTask(controller.retry(reloaded.id)), true);
        QCOMPARE(kit.reply().status, AssistantMessageStatus::completed);
        // The test does not supply this question itself; the retry took its text from the loaded
        // history.
        QCOMPARE(kit.service->requests().first().text, QStringLiteral("库存还有多少？"));
    }

    void aFailedLoadKeepsTheUnreadableFile()
    {
        ControllerKit kit;
        // This is valid JSON of the wrong shape: the conversation's id is a number where a string
        // is expected.
        const QByteArray broken("{\"schema_version\":1,\"conversations\":[{\"id\":7}]}");
        QVERIFY(assistantWriteFile(kit.store->filePath(), broken));
        AssistantController& controller = kit.open();
        QCOMPARE(controller.historyNoticeText(),
                 std::optional<QString>(QStringLiteral("历史暂不可用，仍可继续提问")));
        // The kind tells a damaged file from other store failures, apart from the text shown to
        // the user.
        QCOMPARE(controller.historyNoticeKind(),
                 std::optional<AssistantStoreFailureKind>(AssistantStoreFailureKind::corrupt));
        // The controller falls back to a fresh conversation, so the user can carry on.
        QCOMPARE(controller.currentConversation().title, QStringLiteral("新对话"));

        // The answer leads to a save at the very path where the unreadable file lies, which is the
        // moment it could be lost.
        QCOMPARE(awaitTask(controller.send(QStringLiteral("库存"))), true);
        FakeClock::settle();
        // The successful save takes the notice away; nothing has to dismiss it.
        QVERIFY(!controller.historyNoticeText());
        const QDir folder = QFileInfo(kit.store->filePath()).dir();
        // The old file is set aside under a new name with a varying part, hence the wildcard.
        const QStringList aside =
            folder.entryList({QStringLiteral("history.unreadable-*.json")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // Byte for byte the same, so the contents can still be recovered by hand.
        QCOMPARE(assistantFileBytes(folder.filePath(aside.first())), broken);
        QVERIFY(assistantFileBytes(kit.store->filePath()).contains("答复：库存"));
    }

    void aFailedSaveShowsTheNoticeUntilASaveSucceeds()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        // A folder where the file should be makes every write fail.
        QVERIFY(QDir().mkpath(kit.store->filePath()));
        // The send succeeds although its save cannot: keeping the history is separate from
        // answering.
        QCOMPARE(awaitTask(controller.send(QStringLiteral("库存"))), true);
        FakeClock::settle();
        QCOMPARE(controller.historyNoticeText(),
                 std::optional<QString>(QStringLiteral("历史未保存，当前对话仍可继续使用")));
        QCOMPARE(kit.reply().status, AssistantMessageStatus::completed);
        // Clears the path so that the next save can create its file.
        QVERIFY(QDir(kit.store->filePath()).removeRecursively());
        // Nothing retries the save in this test; the next question brings about a new one.
        QCOMPARE(awaitTask(controller.send(QStringLiteral("再问"))), true);
        FakeClock::settle();
        QVERIFY(!controller.historyNoticeText());
        QVERIFY(!controller.historyNoticeKind());
    }

    // The bound of 100 applies to the held messages at once, but to the count only when the answer
    // is in.
    void sendingPastTheMessageBoundKeepsTheLastHundred()
    {
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        // 99 messages leave room for one more, while a question and its pending reply add two.
        remote->serverConversations = {AssistantConversation::withMessages(
            QStringLiteral("c_long"), QStringLiteral("长"), assistantStateTime(-1000), assistantStateTime(-1),
            controllerMessages(QStringLiteral("c_long"), 99, assistantStateTime(-500)))};
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();
        QCOMPARE(controller.currentConversationId(), QStringLiteral("c_long"));
        // Holds the answer back so that the state between question and reply can be read.
        kit.service->enqueueHang();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        // 99 + 2 = 101, so the oldest message has already left the list.
        QCOMPARE(controller.currentMessages().size(), 100);
        // The count still includes the message just dropped.
        QCOMPARE(controller.currentConversation().messageCount, 101);
        // The held reply is addressed by the question's client id, which exists only once the
        // request has been made.
        QVERIFY(kit.service->releaseReply(kit.service->requests().first().clientMessageId,
                                          FakeAssistantService::echoReply(kit.service->requests().first())));
        QVERIFY(waitFor([&sent] { return sent->done; }));
        // Once the exchange is complete the count comes down to the 100 messages held.
        QCOMPARE(controller.currentConversation().messageCount, 100);
    }

    // The count comes from the server and need not match the messages held, so adding to it has to
    // stop at the type's maximum; signed overflow is undefined in C++.
    void aServerMessageCountAtTheTopOfItsRangeStaysThere()
    {
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        AssistantConversation counted =
            assistantStateConversation(QStringLiteral("c_counted"), assistantStateTime(-1));
        // Only the count is raised. The conversation itself still has two messages.
        counted.messageCount = top;
        remote->serverConversations = {counted};
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();
        QCOMPARE(controller.currentConversationId(), QStringLiteral("c_counted"));
        QCOMPARE(controller.currentConversation().messageCount, top);

        kit.service->enqueueHang();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        // The question and its pending answer cannot count past the top.
        QCOMPARE(controller.currentConversation().messageCount, top);
        // The list grows as usual, from 2 to 4, while the count stands still.
        QCOMPARE(controller.currentMessages().size(), 4);
        QVERIFY(kit.service->releaseReply(kit.service->requests().first().clientMessageId,
                                          FakeAssistantService::echoReply(kit.service->requests().first())));
        QVERIFY(waitFor([&sent] { return sent->done; }));
        // The limit on the count does not get in the way of the answer.
        QCOMPARE(sent->value, std::optional<bool>(true));
    }

    // Mixes too many conversations, archived ones, a repeated id and unsorted messages in one
    // server list, since the load has to cope with them together.
    void loadedHistoryIsNormalisedAndBounded()
    {
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        QList<AssistantConversation> server;
        // c_a00 is the newest and each later one is 1000 older, so the number in the id gives the
        // rank. The padding to two digits keeps the ids the same length.
        for (int i = 0; i < 60; ++i)
            server.append(assistantStateConversation(QStringLiteral("c_a%1").arg(i, 2, 10, QChar(u'0')),
                                                     assistantStateTime(-1000 * i)));
        // Archived conversations do not appear in the day groups counted below.
        for (int i = 0; i < 10; ++i) {
            AssistantConversation archived =
                assistantStateConversation(QStringLiteral("c_z%1").arg(i), assistantStateTime(-100000 - i));
            archived.archivedAt = assistantStateTime(-50 - i);
            server.append(archived);
        }
        // A duplicate id: the first in the list wins.
        AssistantConversation duplicate =
            assistantStateConversation(QStringLiteral("c_a00"), assistantStateTime(10));
        // This copy is the more recent of the two, at 10 against 0, and must still lose: position
        // in the list decides, not time.
        duplicate.title = QStringLiteral("重复");
        server.append(duplicate);
        // A long conversation: newest of all, holding only its last hundred messages.
        QList<AssistantMessage> many =
            controllerMessages(QStringLiteral("c_long"), 150, assistantStateTime(-9000));
        // Newest first, so cutting to the last hundred without sorting would keep the wrong
        // messages.
        std::reverse(many.begin(), many.end());
        server.append(AssistantConversation::withMessages(QStringLiteral("c_long"), QStringLiteral("长"),
                                                          assistantStateTime(-9999), assistantStateTime(20),
                                                          many));
        remote->serverConversations = server;
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();

        // The most recently updated conversation is opened, although it came last in the list.
        QCOMPARE(controller.currentConversationId(), QStringLiteral("c_long"));
        const AssistantConversation longOne = controller.currentConversation();
        QCOMPARE(longOne.messages.size(), 100);
        // The count still gives the full length; only the held messages were cut.
        QCOMPARE(longOne.messageCount, 150);
        // The ids run from m1000 to m1149, and the last hundred of them start at m1050.
        QCOMPARE(longOne.messages.first().id, QStringLiteral("c_long-m1050"));
        QCOMPARE(longOne.messages.last().id, QStringLiteral("c_long-m1149"));
        QCOMPARE(controller.conversation(QStringLiteral("c_a00"))->title, QStringLiteral("库存"));
        const AssistantHistoryGroups groups = controller.groupedHistory();
        // Of the 61 distinct unarchived conversations, 50 remain.
        QCOMPARE(groups.today.size() + groups.recent.size() + groups.earlier.size(), 50);
        // c_long takes the first of the 50 places and c_a00 to c_a48 fill the other 49, so c_a50
        // is out.
        QVERIFY(!controller.conversation(QStringLiteral("c_a50")));
        QVERIFY(controller.conversation(QStringLiteral("c_a48")));
    }

    void anEmptyHistoryGivesAFreshDraft()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        QVERIFY(!controller.isHistoryLoading());
        QVERIFY(!controller.showHistorySkeleton());
        // There is always a conversation to type into, even with nothing stored.
        QCOMPARE(controller.conversations().size(), 1);
        QCOMPARE(controller.currentConversation().title, QStringLiteral("新对话"));
        const QString id = controller.currentConversationId();
        // The prefix "c_" and 24 random-looking characters make 26.
        QCOMPARE(id.size(), 26);
        QVERIFY(id.startsWith(QStringLiteral("c_")));
        // These are the Base64 characters that the URL-safe form without padding avoids.
        QVERIFY(!id.contains(u'=') && !id.contains(u'+') && !id.contains(u'/'));
        // Merely opening writes nothing; an unused draft leaves no file behind.
        QVERIFY(!QFileInfo::exists(kit.store->filePath()));
    }

    // The user moves on while the file is still being read. The late result must neither disturb
    // the new conversation nor be overwritten on disk by it.
    void aNewConversationDuringTheLoadKeepsTheLoadedHistoryOnDisk()
    {
        ControllerKit kit;
        QVERIFY(assistantWriteFile(
            kit.store->filePath(),
            assistantFileBytes(controllerGoldenPath(QStringLiteral("assistant_history.golden.json")))));
        // The gate must be in place before the controller is built, since the load begins then.
        kit.store->loadGate = std::make_shared<AssistantRaceGate>();
        kit.repository =
            std::make_shared<AssistantRepository>(kit.service, kit.registry, kit.store, 180s, nullptr);
        // Built by hand instead of through open(), so that the test can act while the history is
        // loading.
        kit.controller = std::make_unique<AssistantController>(
            kit.registry, assistantTestNamespace().subject(), BusinessProviderCode::pellum, kit.repository);
        AssistantController& controller = *kit.controller;
        QVERIFY(controller.isHistoryLoading());
        controller.newConversation();
        // Only now does the load get its answer, after the new conversation was started.
        kit.store->loadGate->end(AssistantRaceEnd::workEnded);
        awaitTask(controller.initialization());
        FakeClock::settle();
        // The late history is not taken into memory, so a save based on memory alone would lose
        // it.
        QVERIFY(!controller.conversation(QStringLiteral("c_newer")));
        QCOMPARE(awaitTask(controller.send(QStringLiteral("库存"))), true);
        FakeClock::settle();
        const QByteArray written = assistantFileBytes(kit.store->filePath());
        // The save has merged the new exchange with what the file already held.
        QVERIFY(written.contains("\"c_newer\""));
        QVERIFY(written.contains("\"c_older\""));
        QVERIFY(written.contains("答复：库存"));
    }

    void archivingTheCurrentConversationOpensADraft()
    {
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        remote->serverConversations = {
            assistantStateConversation(QStringLiteral("c_one"), assistantStateTime(-5)),
            assistantStateConversation(QStringLiteral("c_two"), assistantStateTime(-9))};
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();
        QCOMPARE(controller.currentConversationId(), QStringLiteral("c_one"));

        // c_one is the open conversation, so archiving it has to put something in its place.
        awaitTask(controller.archiveConversation(QStringLiteral("c_one")));
        // The archive also goes to the remote service, as exactly one call.
        QCOMPARE(remote->mutations,
                 (QList<QStringList>{{QStringLiteral("archive"), QStringLiteral("c_one")}}));
        QCOMPARE(controller.currentConversation().title, QStringLiteral("新对话"));
        QCOMPARE(controller.archivedConversations().size(), 1);
        QCOMPARE(controller.groupedHistory().today.size(), 1);

        const QString draft = controller.currentConversationId();
        // Undoing the archive is local: the recorded calls stay at one, and the user stays in the
        // draft instead of being moved back to c_one.
        awaitTask(controller.unarchiveConversation(QStringLiteral("c_one")));
        QCOMPARE(remote->mutations.size(), 1);
        QCOMPARE(controller.currentConversationId(), draft);
        QVERIFY(controller.archivedConversations().isEmpty());
        // One more than before the unarchive: c_one is back in its group.
        QCOMPARE(controller.groupedHistory().today.size(), 2);
    }

    // Both operations need the server's consent and share one set of expectations; the column
    // picks which one runs.
    void aRefusedRemoteChangeChangesNothing_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("rename") << true;
        QTest::newRow("archive") << false;
    }

    void aRefusedRemoteChangeChangesNothing()
    {
        QFETCH(bool, rename);
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        remote->serverConversations = {
            assistantStateConversation(QStringLiteral("c_one"), assistantStateTime(-5))};
        // The service still records a call it refuses, which is how the test can tell a refusal
        // from a call that was not made.
        remote->mutationsFail = true;
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();
        // Neither call throws in awaitTask: the refusal reaches the user as a notice.
        if (rename)
            awaitTask(controller.renameConversation(QStringLiteral("c_one"), QStringLiteral("新名字")));
        else
            awaitTask(controller.archiveConversation(QStringLiteral("c_one")));
        QCOMPARE(remote->mutations.size(), 1);
        QCOMPARE(controller.historyNoticeText(),
                 std::optional<QString>(QStringLiteral("历史未保存，当前对话仍可继续使用")));
        // Both fields are checked in both rows, so a half-applied change would show up whichever
        // operation ran.
        const AssistantConversation unchanged = *controller.conversation(QStringLiteral("c_one"));
        QCOMPARE(unchanged.title, QStringLiteral("库存"));
        QVERIFY(!unchanged.archivedAt);
    }

    void renameNormalisesTheTitle()
    {
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        remote->serverConversations = {
            assistantStateConversation(QStringLiteral("c_one"), assistantStateTime(-5))};
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();
        // Outer spaces go, and the newline with the space after it becomes a single space.
        awaitTask(controller.renameConversation(QStringLiteral("c_one"), QStringLiteral("  月度\n 报表 ")));
        QCOMPARE(controller.conversation(QStringLiteral("c_one"))->title, QStringLiteral("月度 报表"));
        // The title is already this one, so there is nothing to send. The blank title in the next
        // call is ignored too, which leaves the one recorded change.
        awaitTask(controller.renameConversation(QStringLiteral("c_one"), QStringLiteral("月度 报表")));
        awaitTask(controller.renameConversation(QStringLiteral("c_one"), QStringLiteral("   ")));
        QCOMPARE(remote->mutations.size(), 1);
        QVERIFY(assistantFileBytes(kit.store->filePath()).contains("月度 报表"));
    }

    void providerTitlesAreNormalised()
    {
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        remote->serverConversations = {
            assistantStateConversation(QStringLiteral("c_one"), assistantStateTime(-5))};
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();
        int changes = 0;
        // Connected after loading, so only the title updates are counted.
        connect(&controller, &AssistantController::changed, this, [&changes] { ++changes; });
        // The title comes from the provider unasked, 30 characters long. It is cut to 23 and an
        // ellipsis, 24 in all.
        remote->sendTitle(AssistantTitleUpdate{QStringLiteral("c_one"), QString(30, u'题')});
        FakeClock::settle();
        QCOMPARE(controller.conversation(QStringLiteral("c_one"))->title,
                 QString(23, u'题') + QStringLiteral("…"));
        // The shortened title is also saved, without a question being sent.
        QVERIFY(waitFor([&kit] { return assistantFileBytes(kit.store->filePath()).contains("…"); }));
        // Remembered only after the save, so that late signals from the first update are not
        // blamed on the next two.
        const int afterFirst = changes;
        // After shortening this equals the stored title, so it must not signal a change. The
        // update after it names a conversation that does not exist and is ignored.
        remote->sendTitle(AssistantTitleUpdate{QStringLiteral("c_one"), QString(30, u'题')});
        remote->sendTitle(AssistantTitleUpdate{QStringLiteral("c_missing"), QStringLiteral("别的")});
        FakeClock::settle();
        QCOMPARE(changes, afterFirst);
    }

    void messagesLoadLazily()
    {
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        AssistantConversation newest =
            assistantStateConversation(QStringLiteral("c_new"), assistantStateTime(-5));
        AssistantConversation summary =
            assistantStateConversation(QStringLiteral("c_old"), assistantStateTime(-50));
        // What a server list may give: a count but no messages, marked as not loaded.
        summary.messages.clear();
        summary.messageCount = 4;
        summary.messagesLoaded = false;
        remote->serverConversations = {newest, summary};
        remote->serverMessages.insert(QStringLiteral("c_new"), newest.messages);
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();

        // No answer for c_old yet: the load fails and the conversation stays unloaded.
        QVERIFY(controller.selectConversation(QStringLiteral("c_old")));
        FakeClock::settle();
        // The load runs on after selectConversation() returns, so the notice is read only once
        // loading has ended.
        QVERIFY(waitFor([&controller] { return !controller.currentConversationLoading(); }));
        QCOMPARE(controller.historyNoticeText(),
                 std::optional<QString>(QStringLiteral("会话历史加载失败，重新点击该会话可重试")));
        QVERIFY(!controller.currentConversation().messagesLoaded);
        // Sending stays blocked, since a question would otherwise be added to a conversation whose
        // earlier messages are unknown.
        QVERIFY(controller.sendingDisabled());

        remote->serverMessages.insert(
            QStringLiteral("c_old"), controllerMessages(QStringLiteral("c_old"), 2, assistantStateTime(-60)));
        // Selecting the conversation that is already open starts the load again; the failed
        // attempt does not stand in its way.
        QVERIFY(controller.selectConversation(QStringLiteral("c_old")));
        QVERIFY(waitFor([&controller] { return controller.currentConversation().messagesLoaded; }));
        // The server's count of 4 is kept although only 2 messages came.
        QCOMPARE(controller.currentConversation().messageCount, 4);
        QCOMPARE(controller.currentMessages().size(), 2);
        QVERIFY(!controller.historyNoticeText());
        QVERIFY(!controller.sendingDisabled());
    }

    // Two server entries of one id (42 and "42" both read as "praxen-42") and a conversation the
    // server lists twice: each is kept once, so the history still saves.
    void repeatedServerIdsStillLetTheHistorySave()
    {
        auto remote = std::make_shared<FakeRemoteAssistantService>();
        AssistantConversation summary =
            assistantStateConversation(QStringLiteral("c_dup"), assistantStateTime(-5));
        summary.messages.clear();
        summary.messageCount = 3;
        summary.messagesLoaded = false;
        // A copy with the same id and another title, which shows later which of the two was kept.
        AssistantConversation listedAgain = summary;
        listedAgain.title = QStringLiteral("又一次");
        remote->serverConversations = {summary, listedAgain};
        QList<AssistantMessage> messages =
            controllerMessages(QStringLiteral("c_dup"), 3, assistantStateTime(-60));
        // The first two messages now share an id, while the third stays distinct and must survive.
        messages[0].id = QStringLiteral("praxen-42");
        messages[1].id = QStringLiteral("praxen-42");
        messages[2].id = QStringLiteral("praxen-43");
        remote->serverMessages.insert(QStringLiteral("c_dup"), messages);
        ControllerKit kit(remote);
        AssistantController& controller = kit.open();
        // No selection is needed: opening the newest conversation loads its messages too.
        QVERIFY(waitFor([&controller] { return controller.currentConversation().messagesLoaded; }));
        // Lets the save finish before the file is read back.
        kit.settleFiles();

        QCOMPARE(controller.currentConversation().title, summary.title);
        // The first message of the repeated id stays, and the order is unchanged.
        QCOMPARE(controller.currentMessages(), (QList<AssistantMessage>{messages[0], messages[2]}));
        QVERIFY(!controller.historyNoticeText());
        // Reads the file back through the store, so the check covers what a later start would
        // load.
        const AssistantLoadResult stored = awaitTask(kit.store->load());
        QVERIFY(stored.ok);
        QCOMPARE(stored.conversations.size(), 1);
        QCOMPARE(stored.conversations.first().messages, (QList<AssistantMessage>{messages[0], messages[2]}));
    }

    void groupsByLocalDay_data()
    {
        // The group travels as an int, which needs no metatype of its own.
        QTest::addColumn<QDateTime>("updated");
        QTest::addColumn<int>("group");
        const QDate today(2026, 3, 14);
        // With 14 March as today, "recent" reaches back to midnight on 8 March. One second before
        // that, 23:59:59 on 7 March, already counts as earlier.
        QTest::newRow("midnight today") << QDateTime(today, QTime(0, 0)) << int(AssistantHistoryGroup::today);
        QTest::newRow("now") << QDateTime(today, QTime(15, 30)) << int(AssistantHistoryGroup::today);
        QTest::newRow("yesterday 23:59")
            << QDateTime(today.addDays(-1), QTime(23, 59)) << int(AssistantHistoryGroup::recent);
        QTest::newRow("midnight six days ago")
            << QDateTime(today.addDays(-6), QTime(0, 0)) << int(AssistantHistoryGroup::recent);
        QTest::newRow("a second earlier")
            << QDateTime(today.addDays(-6), QTime(0, 0)).addSecs(-1) << int(AssistantHistoryGroup::earlier);
        // Same day and month but another year, so a comparison that ignored the year would fail
        // here.
        QTest::newRow("last year") << QDateTime(QDate(2025, 3, 14), QTime(12, 0))
                                   << int(AssistantHistoryGroup::earlier);
    }

    void groupsByLocalDay()
    {
        QFETCH(QDateTime, updated);
        QFETCH(int, group);
        // Update times are in microseconds, hence the factor of 1000 on Qt's milliseconds.
        AssistantConversation conversation =
            assistantStateConversation(QStringLiteral("c_g"), updated.toMSecsSinceEpoch() * 1000);
        // Same time as the first one, so only its archived mark can keep it out of the groups.
        AssistantConversation archived = conversation;
        archived.id = QStringLiteral("c_archived");
        archived.archivedAt = conversation.updatedAt;
        // The present moment is passed in, so this test needs neither a controller nor a fake
        // clock.
        const AssistantHistoryGroups groups = AssistantController::groupHistory(
            {conversation, archived}, QDateTime(QDate(2026, 3, 14), QTime(16, 0)));
        // Checks all three groups, so a conversation placed in two of them, or in none, fails as
        // well.
        for (const AssistantHistoryGroup each :
             {AssistantHistoryGroup::today, AssistantHistoryGroup::recent, AssistantHistoryGroup::earlier}) {
            const QList<AssistantConversation>& members = groups.at(each);
            QCOMPARE(members.size(), int(each) == group ? 1 : 0);
            if (!members.isEmpty())
                QCOMPARE(members.first().id, QStringLiteral("c_g"));
        }
    }
};

// Creates the application object and runs the slots; a slot ending in _data supplies the rows for
// the test of the same name.
QTEST_MAIN(TestAssistantControllerHistory)
#include "tst_assistant_controller_history.moc"
