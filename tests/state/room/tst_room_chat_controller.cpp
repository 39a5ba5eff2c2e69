// An open room's life: construction, the first history page, live traffic, fatal errors,
// detach/re-attach and disposal.
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "fake_clock.h"
#include "net/im/im_test_support.h"
#include "room_chat_controller_fixture.h"
#include "room_chat_test_support.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_types.h"
#include "test_wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

// Tests that need a room build their own RoomFixture, so API calls, channel records and change
// counts start fresh in each. The usual order is to set what the fake API answers, call make(),
// then attach(), because attaching is what requests the first page and opens the channel. A slot
// with a _data partner runs once per row.
class TstRoomChatController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The last five kinds, server through unknown, share one generic retry text. Giving one of
    // them wording of its own means changing its row here; historyFailures also expects the shared
    // text for an exception that is not an ImApiException.
    void roomErrorTexts_data()
    {
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("session") << ImErrorKind::sessionInvalid << QStringLiteral("登录已失效，请重新登录");
        QTest::newRow("member") << ImErrorKind::notMember << QStringLiteral("你已不在这个房间");
        QTest::newRow("capability") << ImErrorKind::capabilityDenied
                                    << QStringLiteral("当前账号无权执行此操作");
        QTest::newRow("auth") << ImErrorKind::authUnavailable << QStringLiteral("服务暂时不可用，稍后再试");
        QTest::newRow("rate") << ImErrorKind::rateLimited << QStringLiteral("连接太频繁了，稍后再试");
        QTest::newRow("not found") << ImErrorKind::notFound << QStringLiteral("房间不存在或已关闭");
        QTest::newRow("network") << ImErrorKind::network << QStringLiteral("网络不可用，请检查网络");
        QTest::newRow("recall") << ImErrorKind::messageNotRecallable << QStringLiteral("该消息不支持撤回");
        QTest::newRow("unavailable") << ImErrorKind::roomUnavailable
                                     << QStringLiteral("会话不可用，无法完成操作");
        QTest::newRow("server") << ImErrorKind::server << QStringLiteral("消息加载失败，可重试");
        QTest::newRow("disbanded") << ImErrorKind::roomDisbanded << QStringLiteral("消息加载失败，可重试");
        QTest::newRow("conflict") << ImErrorKind::conflict << QStringLiteral("消息加载失败，可重试");
        QTest::newRow("dependency") << ImErrorKind::dependencyUnavailable
                                    << QStringLiteral("消息加载失败，可重试");
        QTest::newRow("unknown") << ImErrorKind::unknown << QStringLiteral("消息加载失败，可重试");
    }

    void roomErrorTexts()
    {
        QFETCH(ImErrorKind, kind);
        QFETCH(QString, text);
        QCOMPARE(roomErrorText(kind), text);
    }

    // Title and titleSeq come as a pair from one source. The list entry "  周会  " with seq 9 wins
    // over a summary with seq 31 and gives "周会" and 9. A title of only spaces counts as blank, so
    // the summary supplies both its trimmed title and 31. With neither source the result is an
    // empty title and 0.
    void constructionValues_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("lastSeq");
        QTest::addColumn<bool>("withSummary");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<qint64>("expectedTitleSeq");

        QTest::newRow("list entry") << QStringLiteral("  周会  ") << qint64(9) << true
                                    << QStringLiteral("周会") << qint64(9);
        QTest::newRow("blank title takes the summary's")
            << QStringLiteral("  ") << qint64(0) << true << QStringLiteral("采购群") << qint64(31);
        QTest::newRow("nothing to take") << QString() << qint64(0) << false << QString() << qint64(0);
    }

    void constructionValues()
    {
        QFETCH(QString, title);
        QFETCH(qint64, lastSeq);
        QFETCH(bool, withSummary);
        QFETCH(QString, expectedTitle);
        QFETCH(qint64, expectedTitleSeq);
        RoomFixture f;
        // The room is built straight from the setup instead of through make(), so that the title
        // and the summary can be changed first.
        RoomChatSetup setup = f.setup(lastSeq, kMe);
        setup.title = title;
        if (withSummary) {
            ImRoomSummaryV2 summary;
            summary.roomId = kRoomR1;
            summary.title = QStringLiteral(" 采购群 ");
            summary.lastSeq = 31;
            summary.directPeerPrincipal = QStringLiteral("staff:peer");
            summary.directPeerSignature = QStringLiteral("在忙");
            setup.summaryV2 = summary;
        }
        RoomChatController room(std::move(setup));

        QCOMPARE(room.title(), expectedTitle);
        QCOMPARE(room.titleSeq(), expectedTitleSeq);
        // The peer fields depend only on whether there is a summary: the first row expects them
        // too, although its title does not come from the summary.
        QCOMPARE(room.directPeerPrincipal(),
                 withSummary ? std::optional<QString>(QStringLiteral("staff:peer")) : std::nullopt);
        QCOMPARE(room.directPeerSignature(),
                 withSummary ? std::optional<QString>(QStringLiteral("在忙")) : std::nullopt);
        // Nothing runs before a screen attaches the room.
        QVERIFY(f.api->calls.isEmpty());
        // No record means that no channel was opened. Building a room must stay free of traffic,
        // since rooms may exist that are not attached.
        QVERIFY(f.records.isEmpty());
        QVERIFY(!room.connected());
    }

    void attachPagesHistoryThenOpensTheChannel()
    {
        RoomFixture f;
        // The page arrives as 7, 5, 6, so the ascending order checked below comes from how the
        // room holds messages, by seq, and not from the reply.
        f.api->page = historyOf({7, 5, 6}, true);
        // The setup's last seq is 3, yet the channel is expected to resume from 7: the page is
        // loaded before the resume point is chosen.
        f.make(3);
        f.attach();

        QCOMPARE(f.api->calls.size(), 1);
        QCOMPARE(f.api->calls.first().roomId, kRoomR1);
        QCOMPARE(f.api->calls.first().limit, qint64(50));
        // No beforeSeq means the request has no upper bound, which is how the newest page is asked
        // for.
        QCOMPARE(f.api->calls.first().beforeSeq, std::nullopt);
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{5, 6, 7}));
        QCOMPARE(f.room->maxSeq(), qint64(7));
        QVERIFY(!f.room->reachedStart());
        QVERIFY(!f.room->loading());
        QCOMPARE(f.records.size(), 1);
        QCOMPARE(f.record().roomId, kRoomR1);
        QCOMPARE(f.record().resumeFromSeq, qint64(7));
        QVERIFY(f.room->isAttached());
        // A lower bound, so extra change notifications during an attach do not break the test.
        QVERIFY(f.changes >= 3);
        // The whole list is compared, which also fixes the order: the history line comes first,
        // and its max=7 is the seq the open line resumes from.
        QCOMPARE(loggedLines(QStringLiteral("[im.room]")),
                 (QStringList{QStringLiteral("D [im.room] history room=r1 n=3 max=7"),
                              QStringLiteral("D [im.room] open room=r1 resume=7")}));

        // A second attach while attached does nothing.
        f.attach();
        QCOMPARE(f.api->calls.size(), 1);
        QCOMPARE(f.records.size(), 1);
    }

    // The resume point is the newest seq held, and the setup's last seq only when nothing is held.
    // It is not the larger of the two: with 4 and 7 held and a last seq of 12 it stays 7, because
    // resuming from 12 would leave out 8 to 12, which the room has never received.
    void resumeSeq_data()
    {
        QTest::addColumn<QList<qint64>>("history");
        QTest::addColumn<qint64>("lastSeq");
        QTest::addColumn<qint64>("resume");
        QTest::newRow("nothing held: the list's last seq") << QList<qint64>{} << qint64(12) << qint64(12);
        QTest::newRow("held messages win") << QList<qint64>{4, 7} << qint64(12) << qint64(7);
        QTest::newRow("a fresh room") << QList<qint64>{} << qint64(0) << qint64(0);
        // The page has a message, but seq 0 is not kept, so the room counts as holding nothing and
        // falls back to 5.
        QTest::newRow("seq 0 is not held") << QList<qint64>{0} << qint64(5) << qint64(5);
    }

    void resumeSeq()
    {
        QFETCH(QList<qint64>, history);
        QFETCH(qint64, lastSeq);
        QFETCH(qint64, resume);
        RoomFixture f;
        f.api->page = historyOf(history);
        f.make(lastSeq);
        f.attach();
        QCOMPARE(f.record().resumeFromSeq, resume);
    }

    // Only sessionInvalid and notMember stop the room here. For those the error text is expected
    // empty, because the message moves to fatalText(); the other failures leave an error text and
    // a room that still goes live.
    void historyFailures_data()
    {
        QTest::addColumn<int>("failure"); // 0: ImApiException of `kind`, 1: another error
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("network") << 0 << ImErrorKind::network << QStringLiteral("网络不可用，请检查网络")
                                 << false
                                 << QStringLiteral("W [im.room] api failed room=r1 kind=ImErrorKind.network");
        QTest::newRow("not found") << 0 << ImErrorKind::notFound << QStringLiteral("房间不存在或已关闭")
                                   << false
                                   << QStringLiteral(
                                          "W [im.room] api failed room=r1 kind=ImErrorKind.notFound");
        QTest::newRow("session invalid")
            << 0 << ImErrorKind::sessionInvalid << QString() << true
            << QStringLiteral("W [im.room] api failed room=r1 kind=ImErrorKind.sessionInvalid");
        QTest::newRow("not a member")
            << 0 << ImErrorKind::notMember << QString() << true
            << QStringLiteral("W [im.room] api failed room=r1 kind=ImErrorKind.notMember");
        QTest::newRow("another error")
            << 1 << ImErrorKind::unknown << QStringLiteral("消息加载失败，可重试") << false
            << QStringLiteral("W [im.room] history failed room=r1 err=runtime_error");
    }

    void historyFailures()
    {
        QFETCH(int, failure);
        QFETCH(ImErrorKind, kind);
        QFETCH(QString, errorText);
        QFETCH(bool, fatal);
        QFETCH(QString, logLine);
        RoomFixture f;
        // Each ImApiException carries status 500, whatever its kind, so the different outcomes can
        // only come from the kind.
        f.api->failure = failure == 0 ? std::make_exception_ptr(ImApiException(kind, 500))
                                      : std::make_exception_ptr(std::runtime_error("secret body text"));
        f.make(4);
        f.attach();

        QCOMPARE(f.room->errorTextOrEmpty(), errorText);
        QCOMPARE(f.room->isFatal(), fatal);
        // Loading has to end on failure as well as on success, otherwise the room would look busy
        // with a request that is already over.
        QVERIFY(!f.room->loading());
        QVERIFY(loggedLines(QStringLiteral("[im.room]")).contains(logLine));
        // The plain runtime_error carries this word in its message. The log may name the
        // exception's type but must not contain its text.
        QVERIFY(loggedLines(QStringLiteral("secret")).isEmpty());
        if (fatal) {
            QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(kind));
            QCOMPARE(f.room->fatalText(), roomErrorText(kind));
            // A fatal first page ends the attach before the channel opens. The checks below are
            // about a room that stays alive, so these rows stop here.
            QVERIFY(f.records.isEmpty());
            return;
        }
        // The room goes live without its first page and asks for it again on the next attach.
        QCOMPARE(f.records.size(), 1);
        // Nothing was loaded, so the resume point is the 4 passed to make().
        QCOMPARE(f.record().resumeFromSeq, qint64(4));
        // The detach is needed first, because an attach on an attached room does nothing and would
        // not ask for the page.
        f.detach();
        f.api->failure = nullptr;
        f.api->page = historyOf({4, 5});
        f.attach();
        QCOMPARE(f.api->calls.size(), 2);
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{4, 5}));
        // A page that loads clears the error left by the one that failed.
        QVERIFY(!f.room->errorText());
    }

    void liveMessages()
    {
        RoomFixture f;
        f.api->page = historyOf({1, 2});
        f.connectAtOpen = true;
        f.make();
        f.attach();
        // The spy is created after the attach, so it counts live deliveries alone: one for seq 0,
        // one for the edited seq 2 and one for seq 3.
        QSignalSpy changed(f.room.get(), &RoomChatController::changed);

        // Seq 0 is neither held nor acknowledged, but the room still publishes and passes it on.
        f.clock.advance(5s);
        f.deliver(roomText(0, QStringLiteral("zero")));
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{1, 2}));
        // The single 2 is the acknowledgement sent on connecting, for the page holding 1 and 2.
        QCOMPARE(f.writtenAcks(), QList<qint64>{2});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.sunk.size(), 1);

        // A seq already held is replaced.
        f.deliver(roomText(2, QStringLiteral("edited")));
        QCOMPARE(f.room->messages().at(2).content, std::optional<QString>(QStringLiteral("edited")));
        // A replacement goes to the sink like a new message, so the sink sees seq 2 although the
        // room already had it.
        QCOMPARE(f.sunk.size(), 2);

        // A sink that throws is logged and changes nothing else.
        f.sinkThrows = true;
        f.deliver(roomText(3, QStringLiteral("three")));
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{1, 2, 3}));
        QCOMPARE(loggedLines(QStringLiteral("live sink")),
                 QStringList{QStringLiteral("W [im.room] live sink failed room=r1 err=runtime_error")});
        QCOMPARE(changed.count(), 3);
    }

    // The channel rows stop a room that is already connected, through the channel's fatal handler.
    // The history row stops it on the first page, before a channel exists. Both paths must leave
    // the echoes, the timers and the fatal state alike.
    void fatal_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<ImErrorKind>("kind");
        QTest::newRow("channel: session invalid") << QStringLiteral("channel") << ImErrorKind::sessionInvalid;
        QTest::newRow("channel: not a member") << QStringLiteral("channel") << ImErrorKind::notMember;
        QTest::newRow("history: session invalid") << QStringLiteral("history") << ImErrorKind::sessionInvalid;
    }

    void fatal()
    {
        QFETCH(QString, source);
        QFETCH(ImErrorKind, kind);
        RoomFixture f;
        f.connectAtOpen = true;
        f.make();
        const bool fromHistory = source == QLatin1String("history");

        // Four echoes cover the cases that stopping treats differently: a text, a file being
        // uploaded, a file with no phase yet, and a file whose upload outcome is unknown.
        PendingEcho text = pendingEcho(QStringLiteral("t"), QStringLiteral("hi"));
        ImUploadCancelToken uploading;
        PendingEcho file = pendingEcho(QStringLiteral("f"), QString());
        file.msgType = QStringLiteral("file");
        file.filePhase = ImFileSendPhase::uploading;
        // The echo gets a copy of the token, and the test later asks its own copy whether it was
        // cancelled, so this relies on copies sharing one state.
        file.cancelToken = uploading;
        PendingEcho queued = pendingEcho(QStringLiteral("q"), QString());
        queued.msgType = QStringLiteral("file");
        // The outcome of this upload is unknown, so stopping the room may mark the echo as failed
        // but must leave its phase and its failure text as they are.
        PendingEcho unsure = pendingEcho(QStringLiteral("u"), QString());
        unsure.msgType = QStringLiteral("file");
        unsure.filePhase = ImFileSendPhase::ambiguous;
        unsure.failureText = QStringLiteral("上传结果未知");
        f.room->addPendingEcho(std::move(text));
        f.room->addPendingEcho(std::move(file));
        f.room->addPendingEcho(std::move(queued));
        f.room->addPendingEcho(std::move(unsure));

        if (fromHistory) {
            f.api->failure = std::make_exception_ptr(ImApiException(kind, 401));
            f.attach();
            QVERIFY(f.records.isEmpty());
        } else {
            // A network failure is not fatal and leaves an error text behind. That gives the later
            // check something to prove: the fatal error has to clear it.
            f.api->failure = std::make_exception_ptr(ImApiException(ImErrorKind::network));
            f.attach();
            QVERIFY(f.room->errorText());
            QVERIFY(f.room->connected());
            f.record().onFatal(kind);
            QCOMPARE(f.record().closeCalls, 1);
        }

        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(kind));
        QVERIFY(!f.room->errorText());
        QVERIFY(!f.room->connected());
        QCOMPARE(f.room->fatalText(), roomErrorText(kind));
        // No timer may stay active after the stop, or it would act later for a room that has no
        // channel.
        QCOMPARE(f.clock.activeTimerCount(), 0);
        QVERIFY(uploading.isCancelled());
        const std::vector<PendingEcho>& echoes = f.room->pendingEchoes();
        QCOMPARE(echoes.size(), std::size_t(4));
        for (const PendingEcho& echo : echoes)
            QCOMPARE(echo.state, RoomRowState::failed);
        // The text echo only changes state. The file phase and the resend text belong to file
        // echoes.
        QCOMPARE(echoes[0].filePhase, std::nullopt);
        QCOMPARE(echoes[0].failureText, std::nullopt);
        QCOMPARE(echoes[1].filePhase, std::optional<ImFileSendPhase>(ImFileSendPhase::failed));
        QCOMPARE(echoes[1].failureText, std::optional<QString>(QStringLiteral("连接已断开，可重发")));
        // This file had no phase when the room stopped, and it ends exactly like the one that was
        // being uploaded, so it can be resent too.
        QCOMPARE(echoes[2].filePhase, std::optional<ImFileSendPhase>(ImFileSendPhase::failed));
        QCOMPARE(echoes[2].failureText, std::optional<QString>(QStringLiteral("连接已断开，可重发")));
        QCOMPARE(echoes[3].filePhase, std::optional<ImFileSendPhase>(ImFileSendPhase::ambiguous));
        QCOMPARE(echoes[3].failureText, std::optional<QString>(QStringLiteral("上传结果未知")));
        QVERIFY(
            loggedLines(QStringLiteral("fatal room"))
                .contains(QStringLiteral("W [im.room] fatal room=r1 kind=%1").arg(imErrorKindText(kind))));

        // A stopped room takes no live traffic and opens no channel again.
        const int channelsBefore = int(f.records.size());
        if (!fromHistory) {
            f.record().onMessage(roomText(20, QStringLiteral("late")));
            QVERIFY(!f.room->messages().contains(20));
        }
        // Detaching first makes the next attach a real attempt, so it is the fatal state that
        // keeps the channel from opening and not the room still being attached.
        f.detach();
        f.attach();
        QCOMPARE(int(f.records.size()), channelsBefore);
        QVERIFY(f.room->isFatal());
    }

    // The old handlers are called while a newer channel is open. Checking only that the room is
    // attached would therefore let them through: a handler has to know that its own channel is no
    // longer the current one.
    void lateCallbacksOfAClosedChannelChangeNothing()
    {
        RoomFixture f;
        f.api->page = historyOf({1});
        f.make();
        f.attach();
        // Keeps the first record at hand, because after the second attach the fixture's current
        // record is the new one.
        const std::shared_ptr<ChannelRecord> first = f.records.first();
        f.detach();
        QCOMPARE(first->closeCalls, 1);
        f.attach();
        QCOMPARE(f.records.size(), 2);
        // The first page was loaded by the first attach, so attaching again opens a channel
        // without asking for history.
        QCOMPARE(f.api->calls.size(), 1);

        first->onMessage(roomText(5, QStringLiteral("stale")));
        first->onFatal(ImErrorKind::notMember);
        QCOMPARE(heldSeqs(*f.room), QList<qint64>{1});
        QVERIFY(!f.room->isFatal());
        // A stale message must be stopped before the sink as well, not just kept out of the held
        // messages.
        QVERIFY(f.sunk.isEmpty());

        // The current channel still delivers.
        f.deliver(roomText(2, QStringLiteral("fresh")));
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{1, 2}));
    }

    void detachKeepsTheRoomAndReattachResumes()
    {
        RoomFixture f;
        f.api->page = historyOf({3, 4});
        f.connectAtOpen = true;
        f.make();
        f.attach();
        // An unsent echo has to survive the detach just as the messages do, because the same room
        // object is shown again later.
        f.room->addPendingEcho(pendingEcho(QStringLiteral("c"), QStringLiteral("稍等")));
        f.deliver(roomText(5, QStringLiteral("five")));
        const int changesBefore = f.changes;

        f.detach();
        QVERIFY(!f.room->isAttached());
        QVERIFY(!f.room->connected());
        QCOMPARE(f.flushes, 1);
        QCOMPARE(f.record().closeCalls, 1);
        QVERIFY(f.changes > changesBefore);
        // The channel object is checked only after pending events have run, which leaves room for
        // a deferred delete. Closing, by contrast, is expected at once.
        drainEvents();
        QVERIFY(f.channels.first().isNull());
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{3, 4, 5}));
        QCOMPARE(echoIds(*f.room), QStringList{QStringLiteral("c")});

        // A second detach does nothing.
        f.detach();
        QCOMPARE(f.flushes, 1);

        f.attach();
        QCOMPARE(f.api->calls.size(), 1);
        QCOMPARE(f.records.size(), 2);
        // Seq 5 came over the channel, not in the page, so live messages move the resume point as
        // well.
        QCOMPARE(f.record().resumeFromSeq, qint64(5));
    }

    void detachDuringTheFirstPageStopsTheAttach()
    {
        RoomFixture f;
        f.api->page = historyOf({1, 2});
        f.api->delay = 1s;
        f.make();
        bool attached = false;
        // The attach is started but not awaited: the 1 s reply delay runs on the fake clock, which
        // moves only further down, so waiting here would not end.
        guardedStart(observe(f.room->attach(), &attached));
        QVERIFY(f.room->loading());

        f.detach();
        f.clock.advance(1s);
        // The attach must finish even though the room was detached meanwhile; an attach left
        // suspended would fail here.
        QVERIFY(waitFor([&] { return attached; }));

        // The page still lands; the channel does not open for a room no screen shows.
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{1, 2}));
        QVERIFY(f.records.isEmpty());
    }

    // Disposal is final, unlike a detach: it cancels uploads, deletes owned files and closes the
    // channel, without the acknowledgement and read flush that a detach performs.
    void disposeEndsTheRoom()
    {
        RoomFixture f;
        QTemporaryDir dir;
        const QString owned = dir.filePath(QStringLiteral("paste.png"));
        {
            // The file is really created, otherwise the check that it is gone would pass without
            // any deletion. The inner block closes it before dispose(), since Windows may refuse
            // to remove an open file.
            QFile file(owned);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        f.api->page = historyOf({1});
        f.connectAtOpen = true;
        f.make();
        f.attach();
        // After 3 s the acknowledgement for seq 2 can go out on arrival. Seq 3 follows with no
        // time passed, so it is still waiting when dispose() runs, and a disposal that
        // acknowledged like a detach would show up in the list below.
        f.clock.advance(3s);
        f.deliver(roomText(2, QStringLiteral("two")));
        f.deliver(roomText(3, QStringLiteral("three")));
        ImUploadCancelToken token;
        PendingEcho image = pendingEcho(QStringLiteral("i"), QString());
        image.msgType = QStringLiteral("file");
        image.cancelToken = token;
        // ownedSource marks the file as belonging to the echo, which is why disposal is expected
        // to remove it.
        image.localFile = LocalFile{.path = owned, .ownedSource = true};
        f.room->addPendingEcho(std::move(image));
        const QList<qint64> acksBefore = f.record().attemptedAcks;
        // Taken before dispose(), so the final comparison covers the disposal itself as well as
        // the calls made after it.
        const int changesBefore = f.changes;

        f.room->dispose();

        QVERIFY(f.room->isDisposed());
        QVERIFY(token.isCancelled());
        QVERIFY(!QFile::exists(owned));
        QCOMPARE(f.clock.activeTimerCount(), 0);
        QCOMPARE(f.record().closeCalls, 1);
        // Neither an acknowledgement nor a read flush on the way out.
        QCOMPARE(f.record().attemptedAcks, acksBefore);
        QCOMPARE(f.flushes, 0);

        // Nothing reaches the room any more, and nothing is announced.
        f.record().onMessage(roomText(4, QStringLiteral("four")));
        // Repeating dispose(), attaching and detaching must each do nothing on a disposed room.
        f.room->dispose();
        f.attach();
        f.detach();
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{1, 2, 3}));
        QCOMPARE(f.records.size(), 1);
        QCOMPARE(f.api->calls.size(), 1);
        QCOMPARE(f.changes, changesBefore);
    }

    // The counterpart of the detach test: a page that arrives after a detach is kept, one that
    // arrives after disposal is dropped. The suspended attach must still run to its end in both.
    void disposeDuringTheFirstPageDropsIt()
    {
        RoomFixture f;
        f.api->page = historyOf({1, 2});
        f.api->delay = 1s;
        f.make();
        bool attached = false;
        guardedStart(observe(f.room->attach(), &attached));
        f.room->dispose();
        f.clock.advance(1s);
        QVERIFY(waitFor([&] { return attached; }));
        QVERIFY(f.room->messages().empty());
        QVERIFY(f.records.isEmpty());
    }

    // The room is destroyed with neither detach() nor dispose() called first, so the destructor
    // alone has to close the channel, exactly once.
    void destroyingAnAttachedRoomClosesItsChannel()
    {
        RoomFixture f;
        f.make();
        f.attach();
        const std::shared_ptr<ChannelRecord> record = f.records.first();
        f.room.reset();
        QCOMPARE(record->closeCalls, 1);
        drainEvents();
        QVERIFY(f.channels.first().isNull());
    }

private:
    // The task is taken by value, so the coroutine keeps it alive while suspended. The flag is a
    // plain pointer to a local of the caller, which must outlive the coroutine; it stays false if
    // the task throws.
    static QCoro::Task<> observe(QCoro::Task<> task, bool* done)
    {
        co_await std::move(task);
        *done = true;
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop without a display. The
// .moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstRoomChatController)
#include "test_metatypes.h"
#include "tst_room_chat_controller.moc"
