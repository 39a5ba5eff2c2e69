// Asking the assistant: sending, failed and retried replies, stopping, refusals and the titles
// a first question gives its conversation.
#include "assistant_controller_fixture.h"
#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "state/assistant/assistant_controller.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

// Each test opens a controller over a fake service, scripts the service's next answer before
// sending, and then reads the newest reply through the kit. Sends that must stay open are started
// with begin(), which gives an outcome to look at later; the others are simply awaited.
class TestAssistantController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesAnEmptyNamespace()
    {
        ControllerKit kit;
        // The repository is a working one, so the empty namespace is the only thing the
        // constructor can object to.
        auto repository =
            std::make_shared<AssistantRepository>(kit.service, kit.registry, kit.store, 180s, nullptr);
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError,
            AssistantController(kit.registry, QString(), BusinessProviderCode::pellum, repository));
    }

    void sendGoesPendingThenCompletedAndWritesTheHistory()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        QCOMPARE(controller.currentConversation().title, QStringLiteral("新对话"));
        // Has to be queued before the send, or the fake would answer at once and the pending state
        // could not be seen.
        kit.service->enqueueHang();
        int changes = 0;
        connect(&controller, &AssistantController::changed, this, [&changes] { ++changes; });

        // The input has outer blanks and inner runs of white space. The request text loses only
        // the outer blanks, while the title also folds each inner run into a single space.
        auto sent = kit.begin(controller.send(QStringLiteral("  本周\n\t销量  怎么样 ")));
        QVERIFY(!sent->done);
        QVERIFY(controller.isSending());
        QVERIFY(controller.sendingDisabled());
        // The question and a pending answer are both in the conversation before the service has
        // replied.
        QCOMPARE(controller.currentMessages().size(), 2);
        QCOMPARE(kit.reply().status, AssistantMessageStatus::pending);
        QCOMPARE(controller.currentConversation().title, QStringLiteral("本周 销量 怎么样"));
        QCOMPARE(kit.service->requests().size(), 1);
        const AssistantRequest request = kit.service->requests().first();
        QCOMPARE(request.text, QStringLiteral("本周\n\t销量  怎么样"));
        QVERIFY(request.generateTitle);
        // The id joins the clock's time in microseconds with a running number, here the first one
        // taken. The same id is stored on the reply, which is how an answer is matched to its
        // message.
        QCOMPARE(request.clientMessageId, QStringLiteral("request-1773453600000000-1"));
        QCOMPARE(kit.reply().requestId, request.clientMessageId);
        QVERIFY(changes > 0);

        // Moves the clock by 5000 microseconds, so a time taken at completion differs from the
        // time of sending.
        kit.clock.advance(5ms);
        QVERIFY(kit.service->releaseReply(
            request.clientMessageId,
            AssistantReply::create(request.clientMessageId, QStringLiteral("**42** 件"),
                                   AssistantResultState::success, assistantStateTime())));
        QVERIFY(waitFor([&sent] { return sent->done; }));
        QCOMPARE(sent->value, std::optional<bool>(true));
        // Lets the remaining work run before the history file is read below.
        FakeClock::settle();
        QVERIFY(!controller.isSending());
        QCOMPARE(kit.reply().status, AssistantMessageStatus::completed);
        QCOMPARE(kit.reply().markdown, QStringLiteral("**42** 件"));

        // The file, with the random conversation id put in a fixed place.
        QByteArray written = assistantFileBytes(kit.store->filePath());
        written.replace(controller.currentConversationId().toUtf8(), "c_CONVERSATION");
        const QByteArray golden = assistantFileBytes(
            controllerGoldenPath(QStringLiteral("assistant_controller_history.golden.json")));
        // Trimmed on both sides, so a final newline in the golden file makes no difference.
        QCOMPARE(written.trimmed(), golden.trimmed());
    }

    // The script column picks the fault: 0 is a typed assistant failure, 1 an ordinary error, and
    // 2 an answer that does not come until the clock runs out. The failed reply shows a fixed text
    // for its kind, and an ordinary error counts as unknown and cannot be retried.
    void failuresBecomeTheFailedReply_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        QTest::addColumn<QString>("text");
        QTest::newRow("unauthenticated")
            << 0 << AssistantErrorKind::unauthenticated << false << "登录状态已失效，请重新登录";
        QTest::newRow("forbidden") << 0 << AssistantErrorKind::forbidden << false
                                   << "当前账号无权使用此能力，请联系管理员";
        QTest::newRow("unavailable") << 0 << AssistantErrorKind::unavailable << true
                                     << "服务暂不可用，请稍后重试";
        QTest::newRow("bad response")
            << 0 << AssistantErrorKind::badResponse << false << "回答数据异常，请稍后再试";
        QTest::newRow("interrupted") << 0 << AssistantErrorKind::interrupted << true
                                     << "上次回答被中断，可重试";
        QTest::newRow("plain error") << 1 << AssistantErrorKind::unknown << false << "回答失败，请稍后再试";
        QTest::newRow("time-out on the clock")
            << 2 << AssistantErrorKind::timeout << true << "回答超时，请重试";
    }

    void failuresBecomeTheFailedReply()
    {
        QFETCH(int, script);
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, retriable);
        QFETCH(QString, text);
        ControllerKit kit;
        AssistantController& controller = kit.open();
        if (script == 0)
            kit.service->enqueueFailure(AssistantException(kind, retriable));
        else if (script == 1)
            kit.service->enqueuePlainError();
        else
            kit.service->enqueueHang();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        // Pins the limit from both sides: the send is still open after 179 seconds and ends once
        // the clock reaches 180.
        if (script == 2) {
            QVERIFY(!sent->done);
            kit.clock.advance(179s);
            QVERIFY(!sent->done);
            kit.clock.advance(1s);
        }
        QVERIFY(waitFor([&sent] { return sent->done; }));
        // True says that the question was accepted and dealt with, not that it was answered; the
        // failure is found on the reply.
        QCOMPARE(sent->value, std::optional<bool>(true));
        QCOMPARE(kit.reply().status, AssistantMessageStatus::failed);
        QCOMPARE(kit.reply().markdown, text);
        QCOMPARE(kit.reply().failureMeta,
                 std::optional<AssistantFailureMeta>(AssistantFailureMeta{kind, retriable}));
        // A failed reply carries failure details only, with no reply details beside them.
        QVERIFY(!kit.reply().replyMeta);
    }

    void retryRepeatsOnlyARetriableFailure_data()
    {
        QTest::addColumn<bool>("retriable");
        QTest::newRow("retriable") << true;
        QTest::newRow("not retriable") << false;
    }

    void retryRepeatsOnlyARetriableFailure()
    {
        QFETCH(bool, retriable);
        ControllerKit kit;
        AssistantController& controller = kit.open();
        // The kind is the same in both rows, so the retriable flag alone decides whether a retry
        // is allowed.
        kit.service->enqueueFailure(AssistantException(AssistantErrorKind::unavailable, retriable));
        QCOMPARE(awaitTask(controller.send(QStringLiteral("库存还有多少？"))), true);
        const AssistantMessage failed = kit.reply();
        const QString questionId = controller.currentMessages().first().id;

        // The id has to name the failed reply; the question's own id is refused and sends nothing.
        QCOMPARE(awaitTask(controller.retry(questionId)), false);
        QCOMPARE(awaitTask(controller.retry(failed.id)), retriable);
        FakeClock::settle();
        QCOMPARE(kit.service->requests().size(), retriable ? 2 : 1);
        if (!retriable) {
            // A refused retry leaves every compared part of the reply as it was.
            QCOMPARE(kit.reply(), failed);
            return;
        }
        const AssistantRequest again = kit.service->requests().last();
        QCOMPARE(again.text, QStringLiteral("库存还有多少？"));
        // The conversation took its title from the first attempt, so a retry does not ask for
        // another.
        QVERIFY(!again.generateTitle);
        // A fresh request id keeps a late answer to the failed attempt from being taken for the
        // new one.
        QVERIFY(again.clientMessageId != failed.requestId);
        // The retry fills the same message again. Its id and creation time stay, so it keeps its
        // place and the conversation still has two messages.
        QCOMPARE(kit.reply().id, failed.id);
        QCOMPARE(kit.reply().createdAt, failed.createdAt);
        QCOMPARE(kit.reply().status, AssistantMessageStatus::completed);
        QCOMPARE(kit.reply().requestId, std::optional<QString>(again.clientMessageId));
        QCOMPARE(controller.currentMessages().size(), 2);
    }

    void stopShowsStoppedAndIgnoresTheLateAnswer()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        kit.service->enqueueHang();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        const QString requestId = kit.service->requests().first().clientMessageId;

        // Returns true because an answer was pending; the second call below finds nothing to stop
        // and returns false.
        QCOMPARE(awaitTask(controller.stopCurrentResponse()), true);
        QCOMPARE(kit.service->cancelledIds(), QStringList{requestId});
        QVERIFY(waitFor([&sent] { return sent->done; }));
        FakeClock::settle();
        QCOMPARE(kit.reply().status, AssistantMessageStatus::failed);
        QCOMPARE(kit.reply().markdown, QStringLiteral("已停止生成"));
        // A stop is recorded as a retriable interruption, which is what lets the retry at the end
        // go through.
        QCOMPARE(kit.reply().failureMeta, std::optional<AssistantFailureMeta>(
                                              AssistantFailureMeta{AssistantErrorKind::interrupted, true}));
        QCOMPARE(awaitTask(controller.stopCurrentResponse()), false);

        // The stopped reply can be asked again.
        QCOMPARE(awaitTask(controller.retry(kit.reply().id)), true);
        QCOMPARE(kit.reply().markdown, QStringLiteral("答复：库存"));
    }

    void streamedTextGrowsThePendingAnswerOnly()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        kit.service->enqueueHang();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        const QString requestId = kit.service->requests().first().clientMessageId;
        // Saves caused by the send itself have to finish first, or they would be counted against
        // the streamed pieces.
        FakeClock::settle();
        const int savesBefore = kit.store->saveCount();
        int changes = 0;
        connect(&controller, &AssistantController::changed, this, [&changes] { ++changes; });

        kit.service->streamPartial(requestId, QStringLiteral("库存"));
        // Each piece holds the whole text so far, not an addition: after "库存" and "库存周转" the reply
        // reads "库存周转", not the two joined.
        kit.service->streamPartial(requestId, QStringLiteral("库存周转"));
        // Another answer's text, and a repeat of the same text, change nothing.
        kit.service->streamPartial(QStringLiteral("request-other"), QStringLiteral("别的"));
        kit.service->streamPartial(requestId, QStringLiteral("库存周转"));
        // Four pieces were sent, but only the first two changed the reply, so listeners were told
        // twice.
        QCOMPARE(changes, 2);
        QCOMPARE(kit.reply().status, AssistantMessageStatus::pending);
        QCOMPARE(kit.reply().markdown, QStringLiteral("库存周转"));
        QVERIFY(controller.isSending());
        // Pieces are not written to the history one by one.
        FakeClock::settle();
        QCOMPARE(kit.store->saveCount(), savesBefore);

        // A runaway text is held to the bound.
        kit.service->streamPartial(requestId, QString(kAssistantMaxPartialTextChars + 5, u'x'));
        QCOMPARE(kit.reply().markdown.size(), kAssistantMaxPartialTextChars);

        // The reply's own text replaces what streamed; a late piece is then ignored.
        QVERIFY(kit.service->releaseReply(
            requestId, AssistantReply::create(requestId, QStringLiteral("库存周转 32 天"),
                                              AssistantResultState::success, 0, {}, {}, {})));
        QVERIFY(waitFor([&sent] { return sent->done; }));
        kit.service->streamPartial(requestId, QStringLiteral("库存"));
        QCOMPARE(kit.reply().status, AssistantMessageStatus::completed);
        QCOMPARE(kit.reply().markdown, QStringLiteral("库存周转 32 天"));
    }

    // Trailing white space is dropped from the streamed text before a blank line and the stop
    // notice are added. Text that is blank throughout counts as none, so the notice stands alone.
    void stopMidwayKeepsTheStreamedText_data()
    {
        QTest::addColumn<QString>("streamed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("text so far") << QStringLiteral("## 结论\n库存周转 ")
                                     << QStringLiteral("## 结论\n库存周转\n\n已停止生成");
        QTest::newRow("only blanks") << QStringLiteral(" \n ") << QStringLiteral("已停止生成");
    }

    void stopMidwayKeepsTheStreamedText()
    {
        QFETCH(QString, streamed);
        QFETCH(QString, kept);
        ControllerKit kit;
        AssistantController& controller = kit.open();
        kit.service->enqueueHang();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        const QString requestId = kit.service->requests().first().clientMessageId;
        kit.service->streamPartial(requestId, streamed);
        QCOMPARE(awaitTask(controller.stopCurrentResponse()), true);
        QVERIFY(waitFor([&sent] { return sent->done; }));
        FakeClock::settle();
        QCOMPARE(kit.reply().status, AssistantMessageStatus::failed);
        QCOMPARE(kit.reply().markdown, kept);
        // The helper takes the notice off again and gives back the partial text, which is empty
        // for the row with only blanks.
        QCOMPARE(assistantStoppedAnswerPartial(kit.reply().markdown), streamed.trimmed());
        // A piece that arrives after the stop does not bring the answer back.
        kit.service->streamPartial(requestId, streamed + QStringLiteral("更多"));
        QCOMPARE(kit.reply().markdown, kept);
    }

    void stopBeforeTheFirstSaveEndsNeverSends()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        // Holds the save that comes before the request, which opens the gap in which a stop can
        // arrive before the service has been asked.
        kit.store->saveGate = std::make_shared<AssistantRaceGate>();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        auto stopped = kit.begin(controller.stopCurrentResponse());
        QVERIFY(!sent->done);
        // With the save released, the send goes on, finds it was stopped and ends without making a
        // request.
        kit.store->saveGate->end(AssistantRaceEnd::workEnded);
        QVERIFY(waitFor([&] { return sent->done && stopped->done; }));
        FakeClock::settle();
        QCOMPARE(stopped->value, std::optional<bool>(true));
        QVERIFY(kit.service->requests().isEmpty());
        QCOMPARE(kit.reply().markdown, QStringLiteral("已停止生成"));
    }

    void anAnswerAfterDisposalIsDropped()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        kit.service->enqueueHang();
        auto sent = kit.begin(controller.send(QStringLiteral("库存")));
        // A copy taken before disposal, to show afterwards that nothing touched the reply.
        const AssistantMessage pending = kit.reply();
        controller.dispose();
        QVERIFY(controller.isDisposed());
        // Disposal only starts the shutdown; draining waits for it, so the service is closed after
        // this.
        awaitTask(controller.drain());
        QVERIFY(kit.service->isClosed());
        QVERIFY(waitFor([&sent] { return sent->done; }));
        // The reply is still pending and is not turned into a failure, since a disposed controller
        // no longer changes its messages.
        QCOMPARE(kit.reply(), pending);
        // After disposal, calls are refused with false and do not throw.
        QCOMPARE(awaitTask(controller.send(QStringLiteral("再问"))), false);
        QVERIFY(!controller.selectConversation(controller.currentConversationId()));
    }

    void refusesQuestionsItCannotSend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("only white space") << QStringLiteral(" \n\t ");
    }

    void refusesQuestionsItCannotSend()
    {
        QFETCH(QString, text);
        ControllerKit kit;
        AssistantController& controller = kit.open();
        QCOMPARE(awaitTask(controller.send(text)), false);
        QVERIFY(kit.service->requests().isEmpty());
        // A refused question leaves no trace, neither a message nor a request.
        QCOMPARE(controller.currentConversation().messageCount, 0);
    }

    void firstQuestionTitles_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("title");
        const QString twentyFour(24, u'货');
        QTest::newRow("white-space runs") << "本周\n\n销量\t 怎么样"
                                          << "本周 销量 怎么样";
        QTest::newRow("24 code points") << twentyFour << twentyFour;
        // The limit is 24 code points including the ellipsis, so 25 become the first 23 and "…",
        // while exactly 24 are kept whole.
        QTest::newRow("25 code points") << twentyFour + u'尾' << QString(23, u'货') + QStringLiteral("…");
        // These characters take two UTF-16 units each in a QString. Counting units would cut far
        // too early and could split a pair, so the title has to be counted in code points.
        QTest::newRow("astral code points") << QString::fromUcs4(U"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")
                                            << QString::fromUcs4(U"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀…");
    }

    void firstQuestionTitles()
    {
        QFETCH(QString, question);
        QFETCH(QString, title);
        ControllerKit kit;
        AssistantController& controller = kit.open();
        QCOMPARE(awaitTask(controller.send(question)), true);
        QCOMPARE(controller.currentConversation().title, title);
        // A later question keeps the title.
        QCOMPARE(awaitTask(controller.send(QStringLiteral("再问一次"))), true);
        QCOMPARE(controller.currentConversation().title, title);
        // Only the first question asks the service for a title.
        QVERIFY(!kit.service->requests().last().generateTitle);
    }

    // The clock is not advanced between the two sends, so order cannot come from the time alone.
    void idsAndTimesStayOrderedWhileTheClockStandsStill()
    {
        ControllerKit kit;
        AssistantController& controller = kit.open();
        QCOMPARE(awaitTask(controller.send(QStringLiteral("一"))), true);
        QCOMPARE(awaitTask(controller.send(QStringLiteral("二"))), true);
        const QList<AssistantMessage> messages = controller.currentMessages();
        QCOMPARE(messages.size(), 4);
        // Strictly greater, so equal clock readings still have to give each message its own, later
        // time.
        for (qsizetype i = 1; i < messages.size(); ++i)
            QVERIFY(messages.at(i).createdAt > messages.at(i - 1).createdAt);
        // One running number serves requests and messages alike. The first send takes 1 for its
        // request and two more for its messages, so the second send has request 4 and its question
        // is message 5.
        QCOMPARE(messages.at(2).id, QStringLiteral("message-1773453600000000-5"));
        QCOMPARE(messages.at(3).requestId,
                 std::optional<QString>(QStringLiteral("request-1773453600000000-4")));
    }
};

QTEST_MAIN(TestAssistantController)
#include "tst_assistant_controller.moc"
