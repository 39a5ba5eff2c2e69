// The room's message rows as a person sees them, under both scene graphs: a group conversation
// over a real room controller (other people's, mine and an agent's messages, a reply with its
// quote, a forwarded bundle, the agent status lines with "重试 Agent", my recalled message with
// "重新编辑", a file on its way at 55 % and a text that failed with "重发", the header with the
// member count), and the header of a direct room with the peer's signature over the
// connection, error, fatal and terminal bars. Each screen is saved and looked at.
#include "base/app_paths.h"
#include "records/im/im_history.h"
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include <QAccessible>
#include <QCoroSignal>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

// The lookups and the screenshot work on one window without scrolling, so it has to be tall enough
// to show everything from the quote in message 3 down to the upload at the end.
const QSize kRowsWindow(1200, 1180);

// Holds a file upload where it stands until the test lets it go.
class ScreensUploadGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Carries no value; it just wakes a coroutine suspended on it. Emitting it with no waiter does
    // nothing, so it can be emitted twice.
    void released();
};

// Stands in for the media upload leg and has no successful end. The gate is held by plain pointer
// and must outlive the suspended coroutine; the progress callback is taken by value, so it lives
// in the coroutine's own frame.
QCoro::Task<ImFileUploadResult> screensHeldUpload(ScreensUploadGate* gate, RoomUploadLegs::Progress progress)
{
    // Reported before the suspension, so the row stands at 55 / 100 = 0.55, which satisfies the
    // wait for a progress above 0.5.
    progress(55, 100);
    co_await qCoro(gate, &ScreensUploadGate::released);
    // Reached after the release. Throwing ends the coroutine without an upload result having to be
    // made up.
    throw std::runtime_error("upload stopped");
}

// The minute is an offset from the fixture's morning in seconds: minute 3 is 180 s after it.
// Message ids elsewhere in the test are ten times the seq, so seq 4 is message 40 and seq 8 is
// message 80.
Json screensMessage(qint64 seq, qint64 minute, const std::string& sender, const std::string& content)
{
    return pageMessageJson(seq, pageMorning() + minute * 60, sender, "text", content);
}

// Builds messages 1 to 8 in ascending seq. The seqs are fixed points for the test: 3 carries the
// quote, 4 triggers both agent status lines, 7 is the bundle and 8 is recalled later. Renumbering
// one means changing the item names and ids looked up in conversation().
std::vector<Json> screensHistory()
{
    std::vector<Json> messages;
    messages.push_back(screensMessage(1, 0, "staff:201", "春季新款的面料样品今天寄出，顺丰单号稍后发群里"));
    messages.push_back(screensMessage(2, 1, "staff:me", "好的，收到后我确认一下克重"));
    Json reply = screensMessage(3, 2, "staff:202", "克重 220g 以上就行，客户那边催得紧");
    // The quote is a copy of message 2 inside the reply. Its room_seq of 2 is the target the test
    // expects when the quote is clicked, and its excerpt repeats that message's text.
    reply["reply"] = Json{{"msg_id", 20},
                          {"room_seq", 2},
                          {"sender_principal", "staff:me"},
                          {"sender_display", "我"},
                          {"excerpt", "好的，收到后我确认一下克重"}};
    messages.push_back(reply);
    Json ask = screensMessage(4, 3, "staff:me", "@报价助手 帮我算一下这批针织面料的报价");
    ask["mentions"] = Json::array({Json{{"kind", "agent"}, {"id", "a1"}, {"display", "报价助手"}}});
    messages.push_back(ask);
    Json thinking = screensMessage(5, 3, "agent:a1", "");
    // The text stays empty because the status travels in the system object. Its invocation id,
    // inv-think, becomes part of the item name the test looks for, and differs from inv-1 of the
    // failed run so that both lines can stand side by side.
    thinking["msg_type"] = "system";
    thinking["system"] = Json{{"v", 1},
                              {"event_type", "system.agent_status"},
                              {"agent_status",
                               {{"invocation_id", "inv-think"},
                                {"attempt", 1},
                                {"agent_id", "a1"},
                                {"trigger_event_id", "ev-4"},
                                {"trigger_room_seq", 4},
                                {"state", "thinking"}}}};
    messages.push_back(thinking);
    Json answer = screensMessage(6, 4, "agent:a1", "报价如下：\n- 针织面料 38.5 元/米\n- 辅料另计，含税");
    answer["sender_role"] = "agent";
    messages.push_back(answer);
    Json bundle = screensMessage(7, 5, "staff:203", "共 12 条聊天记录");
    // The type is switched after the helper made a text message; the two preview entries give the
    // card its lines, while the text holds the count of 12.
    bundle["msg_type"] = "forward_bundle";
    bundle["bundle_preview"] =
        Json::array({Json{{"sender_display_name", "王经理"}, {"summary", "样衣已经打好了"}},
                     Json{{"sender_display_name", "李娜"}, {"summary", "版型比上一版更修身"}}});
    messages.push_back(bundle);
    // This exact text is compared with the composer's input after the re-edit, so the two literals
    // have to change together.
    messages.push_back(screensMessage(8, 6, "staff:me", "这条消息发错了"));
    return messages;
}

// Gives each member the same epoch and join seq; the role differs for the agent alone. The names
// given here are the ones the rows show, such as 陈工 for staff:203.
Json screensMember(const std::string& principal, const std::string& name, const std::string& role = "team")
{
    return Json{{"principal", principal}, {"role", role},  {"presence", "online"},         {"status", 0},
                {"membership_epoch", 2},  {"join_seq", 1}, {"display_name_snapshot", name}};
}

// Ties the failed run to message 40, which is seq 4, and to agent a1 with the membership epoch 2
// that screensMember gives it. The test expects a status line and a retry button from a failed
// status with retryable set and no retry time.
Json screensFailedInvocation()
{
    return Json{{"invocation_id", "inv-1"},    {"trigger_msg_id", 40},
                {"trigger_room_seq", 4},       {"agent_id", "a1"},
                {"agent_membership_epoch", 2}, {"status", "failed"},
                {"wait_reason", nullptr},      {"attempt", 1},
                {"retryable", true},           {"failure_code", "TIMEOUT"},
                {"retry_after_at", nullptr},   {"reply_msg_id", nullptr},
                {"reply_room_seq", nullptr},   {"updated_at", "2026-03-14T09:04:00Z"}};
}

// The visible items called `name`, through the items on screen (a list's rows are no QObject
// children of the page).
void screensItemsNamed(QQuickItem* from, const QString& name, QList<QQuickItem*>& into)
{
    for (QQuickItem* child : from->childItems()) {
        // A hidden item ends the descent, since its children cannot be on screen either.
        if (!child->isVisible())
            continue;
        // An item without an area is not collected, yet the search still goes into its children,
        // because a zero-sized parent can hold items that draw.
        if (child->objectName() == name && child->width() > 0 && child->height() > 0)
            into.append(child);
        screensItemsNamed(child, name, into);
    }
}

// Whether some pixel of `area` stands clearly apart from the page's background.
bool screensShowsMark(const QImage& image, const QRect& area)
{
    const QColor background = Theme::background();
    // Clipping keeps pixelColor within the image. An area fully outside leaves an empty rectangle,
    // the loops do not run and the answer is false.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are added up: 20 in each gives 60 and is still
            // background, 21 + 20 + 20 = 61 counts as a mark. The margin keeps faint shades from
            // passing as a drawn icon.
            if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                    + std::abs(pixel.blue() - background.blue())
                > 60)
                return true;
        }
    }
    return false;
}

// Saves the window once every item called by one of `marks` shows its drawing (the line icons
// are canvases that paint after the frame that first shows them).
bool screensSave(QQuickWindow& window, QQuickItem* root, const QString& name, const QStringList& marks)
{
    // The marks are waited for one after the other; a name with no visible item fails at once with
    // a warning instead of running into the wait's limit.
    for (const QString& mark : marks) {
        QList<QQuickItem*> items;
        screensItemsNamed(root, mark, items);
        if (items.isEmpty()) {
            qWarning("no visible item called %s", qPrintable(mark));
            return false;
        }
        // Each try grabs a new image, and every item of that name has to show its drawing in that
        // same image. The scene rectangle is widened to whole pixels so that thin lines at its
        // edge are included.
        const bool drawn = waitFor([&] {
            const QImage image = window.grabWindow();
            for (const QQuickItem* item : std::as_const(items)) {
                if (!screensShowsMark(image, item->mapRectToScene(item->boundingRect()).toAlignedRect()))
                    return false;
            }
            return true;
        });
        if (!drawn)
            return false;
    }
    // The saved picture is a further grab, made after the waits. An empty path counts as failure,
    // as does a failed write.
    const QString path = SceneGraphRun::screenshotPath(window, name);
    return !path.isEmpty() && window.grabWindow().save(path);
}

// Stacks the bars of two rooms in one column, with a 160 px gap between the direct room and the
// ended one. A Column gives hidden children no space, so the bars below move down when the
// connection banner appears. The object names are what headerAndBars() searches by.
const QByteArray kBarsScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    anchors.fill: parent
    color: Theme.background

    Column {
        width: parent.width

        RoomPageHeader {
            objectName: "direct-header"
            width: parent.width
            title: "王经理"
            signature: "专注针织面料十年，欢迎咨询报价与打样"
        }

        RoomConnectionBanner {
            objectName: "room-connection-banner"
            width: parent.width
            connected: false
        }

        RoomPageBanner {
            objectName: "room-error-banner"
            width: parent.width
            text: "网络不可用，请检查网络"
        }

        RoomPageBanner {
            objectName: "room-fatal-banner"
            width: parent.width
            kind: "fatal"
            text: "你已不在这个房间"
        }

        Item {
            width: 1
            height: 160
        }

        RoomPageHeader {
            objectName: "ended-header"
            width: parent.width
            title: "面料采购群 (5)"
            infoEnabled: false
        }

        RoomTerminalBar {
            width: parent.width
            height: implicitHeight
            text: "你已被移出群聊"
        }
    }
}
)qml";

} // namespace

class TstRoomRowsScreens : public QObject {
    Q_OBJECT

public:
    // Qt Test calls initMain before QTEST_MAIN creates the application object, which is the moment
    // to settle the scene graph.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void conversation();
    void headerAndBars();
};

// Builds the state in the controller first and shows the page on it afterwards, then checks the
// rows, their accessible names and finally the clicks. The clicks come last because they change
// the rows: the re-edit link and the upload row disappear.
void TstRoomRowsScreens::conversation()
{
    // Clock, home and gate are declared ahead of the inner block, so they outlive the room, the
    // page and the upload that use them.
    FakeClock clock;
    ScopedClock scoped(clock);
    Log::resetForTesting();
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    ScreensUploadGate gate;
    // The held upload ends whatever the test's outcome.
    const auto release = qScopeGuard([&gate] {
        // A failed QVERIFY returns from the function, so this guard is what resumes the upload
        // then. The inner block's objects are already gone at that point while the gate still
        // exists. After a full run it is a second emission with no waiter.
        Q_EMIT gate.released();
        drainEvents();
    });
    {
        // The block makes the page go first, then the room, then the service, before the pending
        // events are drained and the root override is lifted.
        PageHistoryService history;
        history.messages = screensHistory();
        // Five members, the agent included; both the wait on the roster and the (5) in the title
        // depend on this count.
        history.service.answerRosterWith(
            Json::array({screensMember("staff:me", "我"), screensMember("staff:201", "王经理"),
                         screensMember("staff:202", "李娜"), screensMember("staff:203", "陈工"),
                         screensMember("agent:a1", "报价助手", "agent")}));
        history.service.enqueueInvocations(Json::array({screensFailedInvocation()}));
        RoomUploadLegs uploads;
        // The cancel token is ignored, so cancelling in the page does not end this coroutine; the
        // gate does.
        uploads.mediaUpload = [&gate](QString, QString, QString, qint64, RoomUploadLegs::Progress progress,
                                      std::optional<ImUploadCancelToken>) {
            return screensHeldUpload(&gate, std::move(progress));
        };
        PageRoom room(history, QStringLiteral("面料采购群"), uploads);
        RoomChatController* controller = room.controller.get();
        room.attachAll();
        QVERIFY(waitFor([&] { return controller->connected(); }));
        QVERIFY(waitFor([&] { return controller->rosterMembers().size() == 5; }));
        // Invocations are looked up by the id of the triggering message, 40, not by its seq 4.
        QVERIFY(waitFor([&] { return !controller->invocationsFor(40).isEmpty(); }));

        // A text the server never answers fails after two minutes; a file goes up meanwhile.
        controller->send(QStringLiteral("到了记得在群里说一声"));
        // Moves the fake clock, so no real time passes. The text is sent before the file, which
        // leaves the failed text second to last and the file last.
        clock.advance(RoomChatController::echoTimeout);
        const QString report = home.filePath(QStringLiteral("面料检测报告.pdf"));
        {
            // The inner scope closes the file, so its 9 + 245760 = 245769 bytes are written out
            // before its size is read and it is sent.
            QFile file(report);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("%PDF-1.4\n") + QByteArray(240 * 1024, 'x'));
        }
        QVERIFY(controller->sendFile(LocalFile{.path = report,
                                               .name = QStringLiteral("面料检测报告.pdf"),
                                               .size = QFileInfo(report).size(),
                                               .mime = QStringLiteral("application/pdf")}));
        // Confirms that the upload has reached the gate before the test goes on; from here its
        // progress stays put.
        QVERIFY(waitFor([&] { return controller->rows().last().progress > 0.5; }));
        QVERIFY(waitFor([&] { return controller->connected(); }));
        // My message recalled, its text kept for re-editing (a dropped connection forgets it).
        history.service.enqueuePost(QStringLiteral("/message.recall"),
                                    ImMessageRecallResult{.roomId = kPageRoom,
                                                          .messageId = 80,
                                                          .roomSeq = 8,
                                                          .recalled = true,
                                                          .replayed = false,
                                                          .systemRoomSeq = 99,
                                                          .message = std::nullopt}
                                        .toJson());
        // The reply for message 80 was queued beforehand, so the request finds its answer waiting.
        QVERIFY(awaitTask(controller->recallMessage(80)));

        PageView view(kRowsWindow);
        QVERIFY(view.state);
        view.scene.root()->setProperty("title", QStringLiteral("面料采购群"));
        view.scene.root()->setProperty("reducedMotion", true);
        view.show(controller);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(waitFor([&] { return view.state->unreadSnapshot().has_value(); }));

        QCOMPARE(view.item(QStringLiteral("room-title"))->property("text").toString(),
                 QStringLiteral("面料采购群 (5)"));
        // A reference into the controller's rows, so the two ids are copied out now, before later
        // clicks change the list. A row without a client id gives an empty string, and the lookups
        // below would then fail.
        const QList<RoomChatRow>& rows = controller->rows();
        const QString failedId = rows.at(rows.size() - 2).clientMsgId.value_or(QString());
        const QString uploadId = rows.last().clientMsgId.value_or(QString());
        QVERIFY(view.item(QStringLiteral("room-retry-") + failedId));
        QVERIFY(view.item(QStringLiteral("room-file-cancel-") + uploadId));
        QVERIFY(view.item(QStringLiteral("room-re-edit-8")));
        QVERIFY(view.item(QStringLiteral("room-recalled-8")));
        QVERIFY(view.item(QStringLiteral("room-bundle-card-7")));
        QVERIFY(view.item(QStringLiteral("room-quote-3")));
        QVERIFY(view.item(QStringLiteral("room-agent-presentation-inv-think")));
        QVERIFY(view.item(QStringLiteral("room-invocation-status:inv-1")));
        QVERIFY(view.item(QStringLiteral("room-invocation-retry:inv-1")));
        // A message the server knows is identified by its message id, so msg:10 is message 1; the
        // file still on its way is identified by its client id instead.
        QQuickItem* bubble = view.item(QStringLiteral("room-message-identity:msg:10"));
        QVERIFY(bubble);
        // The file on its way is drawn at 55 %.
        const QString pendingIdentity = QStringLiteral("room-message-identity:client:") + uploadId;
        QQuickItem* pending = view.item(pendingIdentity);
        QVERIFY(pending);
        // One child with the opacity 0.55 is enough. The value is compared fuzzily because opacity
        // is a floating point number.
        bool dimmed = false;
        for (QQuickItem* child : pending->findChildren<QQuickItem*>()) {
            if (qFuzzyCompare(child->opacity(), 0.55))
                dimmed = true;
        }
        QVERIFY(dimmed);

        QVERIFY(screensSave(view.scene.window(), view.scene.root(), QStringLiteral("room-rows-conversation"),
                            {QStringLiteral("room-pending-clock")}));

        // Every row is named with what it shows after its sender, the forwarded bundle too:
        // never "陈工：" with nothing after it.
        QQuickItem* bundleRow = PageView::visibleItem(view.list, QStringLiteral("room-msg-7"));
        QVERIFY(bundleRow);
        const QString footer = bundleRow->property("bundleFooter").toString();
        QVERIFY(!footer.isEmpty());
        // Yields null for an item without an accessible face, hence the check before its name is
        // read.
        QAccessibleInterface* bundleFace = QAccessible::queryAccessibleInterface(bundleRow);
        QVERIFY(bundleFace);
        QCOMPARE(bundleFace->text(QAccessible::Name), QStringLiteral("陈工：[聊天记录] ") + footer);
        // The list's rows are children of its content item, which is where the loop has to look.
        const QQuickItem* rowsHolder = view.list->property("contentItem").value<QQuickItem*>();
        QVERIFY(rowsHolder);
        int named = 0;
        for (QQuickItem* row : rowsHolder->childItems()) {
            // The content item may hold other things than rows; those have no rowKey property and
            // are passed over.
            if (!row->isVisible() || !row->property("rowKey").isValid())
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row);
            QVERIFY(face);
            const QString name = face->text(QAccessible::Name);
            QVERIFY2(
                !name.trimmed().isEmpty() && !name.endsWith(QStringLiteral("：")),
                qPrintable(row->objectName() + QStringLiteral(" named \"") + name + QStringLiteral("\"")));
            ++named;
        }
        // Without a lower bound the loop would also pass on an empty list. It is no exact count,
        // since the number of rows built depends on what fits.
        QVERIFY(named >= 5);

        // The re-edit puts my recalled text into the composer.
        view.click(QStringLiteral("room-re-edit-8"));
        QVERIFY(waitFor(
            [&] { return view.state->composer()->input()->text() == QStringLiteral("这条消息发错了"); }));
        // Once used, the link is gone; the earlier lookup proved that it had been there.
        QVERIFY(waitFor([&] { return !view.item(QStringLiteral("room-re-edit-8")); }));

        // The quote jumps to the message it quotes and flashes it.
        view.click(QStringLiteral("room-quote-3"));
        // The 2 is the room_seq stored in the reply of message 3.
        QVERIFY(waitFor([&] { return view.state->highlightSeq() == 2; }));
        // "重试 Agent" asks the service to run the agent again; its refusal shows in the banner.
        view.click(QStringLiteral("room-invocation-retry:inv-1"));
        // Exactly one request is expected; no reply for this route was queued above, which is why
        // an error text follows.
        QVERIFY(waitFor([&] {
            return history.service.http.requestsTo("POST", QStringLiteral("/im/agent.invocation.retry"))
                       .size()
                   == 1;
        }));
        QVERIFY(waitFor([&] { return view.state->agentErrorText() != QString(); }));
        // The upload's cancel takes the file's row away.
        view.click(QStringLiteral("room-file-cancel-") + uploadId);
        QVERIFY(waitFor([&] { return controller->rows().last().clientMsgId != uploadId; }));
        // Lets the upload finish while the room still exists, and after its row has been
        // cancelled, so its exception is dealt with before the controller goes.
        Q_EMIT gate.released();
        drainEvents();
    }
    // Runs what the destroyed objects left in the event queue while the root still points at the
    // temporary directory.
    drainEvents();
    AppPaths::setRootOverride(QString());
    Log::resetForTesting();
}

// Needs no controller: the scene is plain QML with fixed texts. The fake clock is installed before
// the scene is made, so the banner's delay runs on it.
void TstRoomRowsScreens::headerAndBars()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    test::QmlScene scene(kBarsScene, QSize(900, 520));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QQuickItem* connection = scene.root()->findChild<QQuickItem*>(QStringLiteral("room-connection-banner"));
    QVERIFY(connection);
    // Both sides of the delay are checked: hidden at 4900 ms, visible at 4900 + 100 = 5000 ms
    // without a connection.
    clock.advance(4900ms);
    QVERIFY(!connection->isVisible());
    clock.advance(100ms);
    QVERIFY(connection->isVisible());
    // The height is that of the header which carries a signature line.
    QCOMPARE(scene.root()->findChild<QQuickItem*>(QStringLiteral("direct-header"))->height(), 64.0);
    QVERIFY(screensSave(scene.window(), scene.root(), QStringLiteral("room-header-and-bars"),
                        {QStringLiteral("room-connection-banner")}));
}

QTEST_MAIN(TstRoomRowsScreens)
#include "tst_room_rows_screens.moc"
