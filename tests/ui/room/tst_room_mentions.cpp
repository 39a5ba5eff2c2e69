// Mentions and replies in the room's composer over a real room: "@" opens the panel only where
// there are candidates, keys move and wrap, Escape closes, a chosen member's token goes whole
// with a second Backspace, "无匹配成员" leaves Enter to the send, a reply adds the sender once and
// never for my own message.
#include "base/app_paths.h"
#include "room_page_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

Json mentionsMember(const std::string& principal, const std::string& name, const std::string& role = "team")
{
    return Json{{"principal", principal}, {"role", role},  {"presence", "online"},         {"status", 0},
                {"membership_epoch", 2},  {"join_seq", 1}, {"display_name_snapshot", name}};
}

struct MentionsRoom {
    explicit MentionsRoom(bool group)
    {
        AppPaths::setRootOverride(home.path());
        history.messages = {pageMessageJson(1, pageMorning(), "staff:201", "text", "早上好"),
                            pageMessageJson(2, pageMorning() + 60, "staff:100", "text", "早")};
        history.service.answerRosterWith(
            group ? Json::array({mentionsMember("staff:100", "我"), mentionsMember("staff:201", "张三"),
                                 mentionsMember("staff:202", "张三丰"), mentionsMember("staff:203", "Bob")})
                  : Json::array({mentionsMember("staff:100", "我"), mentionsMember("staff:201", "张三")}));
        room = std::make_unique<PageRoom>(
            history, QStringLiteral("群"), RoomUploadLegs{},
            [](RoomChatSetup& setup) { setup.myPrincipal = QStringLiteral("staff:100"); });
        room->attachAll();
        view = std::make_unique<PageView>();
        view->scene.root()->setProperty("isGroup", group);
        view->show(room->controller.get());
    }
    ~MentionsRoom()
    {
        view.reset();
        room.reset();
        drainEvents();
        AppPaths::setRootOverride(QString());
    }

    RoomComposerSession* session() const { return view->state->composer(); }
    InlineImageController* input() const { return session()->input(); }
    void key(int key) { QTest::keyClick(&view->scene.window(), Qt::Key(key)); }

    QTemporaryDir home;
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;
};

} // namespace

class TestRoomMentions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelKeysAndWholeTokenBackspace();
    void noMatchLeavesEnterToTheSend();
    void directRoomWithoutAgentsOpensNothing();
    void replyMentionsTheSenderOnce();
    void thePanelLeavesTheReplyBarInView();
};

void TestRoomMentions::panelKeysAndWholeTokenBackspace()
{
    MentionsRoom f(true);
    QVERIFY(waitFor([&] { return f.room->controller->membersLoaded(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&f.view->scene.window()));
    f.input()->editor()->forceActiveFocus();
    f.input()->insertEmoji(QStringLiteral("@"));
    QVERIFY(f.session()->mentionPanelShown());
    // "所有人" first (a staff user in a group), then the members in order.
    QCOMPARE(f.session()->mentionItems().size(), 5);
    QCOMPARE(f.session()->mentionItems().first().toMap().value("key").toString(),
             QStringLiteral("room-mention-all-item"));
    // Up from the first wraps to the last.
    f.key(Qt::Key_Up);
    QCOMPARE(f.session()->mentionHighlight(), 4);
    f.key(Qt::Key_Down);
    QCOMPARE(f.session()->mentionHighlight(), 0);
    // Escape closes; "@" again opens; "张" filters to 张三 and 张三丰 and highlights the first.
    f.key(Qt::Key_Escape);
    QVERIFY(!f.session()->mentionPanelShown());
    f.input()->replaceText(QString());
    f.input()->insertEmoji(QStringLiteral("@"));
    f.input()->insertEmoji(QStringLiteral("张"));
    QCOMPARE(f.session()->mentionItems().size(), 2);
    f.key(Qt::Key_Return);
    QCOMPARE(f.input()->text(), QStringLiteral("@张三 "));
    QCOMPARE(f.input()->selectionEnd(), 4);
    // One Backspace takes the space, the second the whole token.
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.input()->text(), QStringLiteral("@张三"));
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.input()->text(), QString());
    QVERIFY(f.session()->mentionSpans().isEmpty());
    // A space after "@" closes the panel.
    f.input()->insertEmoji(QStringLiteral("@"));
    QVERIFY(f.session()->mentionPanelShown());
    f.input()->insertEmoji(QStringLiteral(" "));
    QVERIFY(!f.session()->mentionPanelShown());
}

void TestRoomMentions::noMatchLeavesEnterToTheSend()
{
    MentionsRoom f(true);
    QVERIFY(waitFor([&] { return f.room->controller->membersLoaded() && f.room->controller->connected(); }));
    QVERIFY(QTest::qWaitForWindowExposed(&f.view->scene.window()));
    f.input()->editor()->forceActiveFocus();
    f.input()->insertEmoji(QStringLiteral("你好 "));
    f.input()->insertEmoji(QStringLiteral("@"));
    f.input()->insertEmoji(QStringLiteral("xyz"));
    QVERIFY(f.session()->mentionPanelShown());
    QVERIFY(f.session()->mentionItems().isEmpty());
    const qsizetype before = f.history.service.sendFrames().size();
    f.key(Qt::Key_Return);
    QVERIFY(!f.session()->mentionPanelShown());
    QVERIFY(waitFor([&] { return f.history.service.sendFrames().size() > before; }));
}

void TestRoomMentions::directRoomWithoutAgentsOpensNothing()
{
    MentionsRoom f(false);
    QVERIFY(waitFor([&] { return f.room->controller->membersLoaded(); }));
    f.input()->insertEmoji(QStringLiteral("@"));
    QVERIFY(!f.session()->mentionPanelShown());
    QCOMPARE(f.session()->mentionPanelTitle(), QStringLiteral("选择 Agent"));
}

// Replying to 张三 and typing "@": the panel stands above the reply bar, which stays readable
// with its close button reachable.
void TestRoomMentions::thePanelLeavesTheReplyBarInView()
{
    MentionsRoom f(true);
    QVERIFY(waitFor([&] { return f.room->controller->membersLoaded(); }));
    QVERIFY(waitFor([&] { return f.view->state->rows()->count() == 2; }));
    QVERIFY(QTest::qWaitForWindowExposed(&f.view->scene.window()));
    f.view->state->startReply(QStringLiteral("room-message-identity:msg:10"));
    QVERIFY(f.session()->replyShown());
    f.input()->editor()->forceActiveFocus();
    QTest::keyClick(&f.view->scene.window(), '@');
    QVERIFY(f.session()->mentionPanelShown());
    (void)f.view->scene.window().grabWindow();
    QQuickItem* panel = f.view->item(QStringLiteral("room-mention-panel"));
    QQuickItem* reply = f.view->item(QStringLiteral("room-reply-bar"));
    QQuickItem* composer = f.view->item(QStringLiteral("room-composer"));
    QVERIFY(panel && panel->isVisible() && reply && reply->isVisible() && composer);
    const QRectF panelRect = panel->mapRectToScene(panel->boundingRect());
    const QRectF replyRect = reply->mapRectToScene(reply->boundingRect());
    QVERIFY2(!panelRect.intersects(replyRect), qPrintable(QStringLiteral("panel bottom %1, reply bar top %2")
                                                              .arg(panelRect.bottom())
                                                              .arg(replyRect.top())));
    // 8 px above the composer bar, its left edge on the composer's.
    QCOMPARE(panelRect.bottom(), replyRect.top() - 8);
    QCOMPARE(panelRect.left(), composer->mapToScene(QPointF(0, 0)).x());
    // Nor is the bar's close button under it.
    QQuickItem* cancel = f.view->item(QStringLiteral("room-reply-cancel"));
    QVERIFY(cancel && !panelRect.intersects(cancel->mapRectToScene(cancel->boundingRect())));
}

void TestRoomMentions::replyMentionsTheSenderOnce()
{
    MentionsRoom f(true);
    QVERIFY(waitFor([&] { return f.room->controller->membersLoaded(); }));
    QVERIFY(waitFor([&] { return f.view->state->rows()->count() == 2; }));
    f.view->state->startReply(QStringLiteral("room-message-identity:msg:10"));
    QCOMPARE(f.input()->text(), QStringLiteral("@张三 "));
    QCOMPARE(f.session()->replyText(), QStringLiteral("回复 张三: 早上好"));
    // Again: the draft already mentions him.
    f.view->state->startReply(QStringLiteral("room-message-identity:msg:10"));
    QCOMPARE(f.input()->text(), QStringLiteral("@张三 "));
    // My own message: a reply without a mention, replacing the draft's reply.
    f.view->state->startReply(QStringLiteral("room-message-identity:msg:20"));
    QCOMPARE(f.input()->text(), QStringLiteral("@张三 "));
    QCOMPARE(f.session()->replyText(), QStringLiteral("回复 我: 早"));
    f.session()->cancelReply();
    QVERIFY(!f.session()->replyShown());
}

QTEST_MAIN(TestRoomMentions)
#include "tst_room_mentions.moc"
