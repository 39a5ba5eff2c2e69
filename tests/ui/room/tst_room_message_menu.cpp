// A message's context menu on the room page over a real room controller and the loopback IM
// service: a secondary click or the Menu key opens it with the row's entries, the keyboard moves
// through them, and the dispatcher runs the choice: recall (its refusal shown on the alert
// background), re-editing the recalled text, copy, the reader window, and nothing for a message
// recalled meanwhile. The menu is saved under both scene graphs: a message of mine, and one
// whose recall is on its way (the entry greyed). The video player forwards through the same rules.
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/room/room_video_player_state.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;
using Reply = FakeHttpServer::Reply;

namespace {

const QSize kMenuPaneSize(960, 640);
const QString kRecallPath = QStringLiteral("/message.recall");

Json menuRecallAnswer(qint64 messageId, qint64 roomSeq)
{
    return ImMessageRecallResult{.roomId = kPageRoom,
                                 .messageId = messageId,
                                 .roomSeq = roomSeq,
                                 .recalled = true,
                                 .replayed = false,
                                 .systemRoomSeq = 99,
                                 .message = std::nullopt}
        .toJson();
}

QString menuKeyOf(qint64 msgId) { return QStringLiteral("room-message-identity:msg:%1").arg(msgId); }

QStringList menuLabels(const QVariantList& entries)
{
    QStringList labels;
    for (const QVariant& entry : entries)
        labels.append(entry.toMap().value(QStringLiteral("label")).toString());
    return labels;
}

struct MenuFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;
    QStringList copied;

    MenuFixture()
    {
        Log::resetForTesting();
        const qint64 start = pageMorning();
        history.messages = {
            pageMessageJson(1, start, "staff:21", "text", "这批针织面料的克重是多少？"),
            pageMessageJson(2, start + 60, "staff:me", "text", "今天下午把样衣寄出"),
            pageMessageJson(3, start + 120, "staff:me", "text", "报价单我改好了，单价按 38.5 元算"),
        };
        room = std::make_unique<PageRoom>(
            history, QStringLiteral("面料采购群"), RoomUploadLegs{}, [](RoomChatSetup& setup) {
                setup.apis.forwardApi = std::dynamic_pointer_cast<ImForwardApi>(setup.apis.api);
            });
        room->attachAll();
    }
    ~MenuFixture()
    {
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    RoomPageState* state() const { return view->state; }
    QQuickWindow& window() const { return view->scene.window(); }

    // Forwarding is wired once the page has somewhere to forward to.
    void wireForwarding()
    {
        view->state->setForwardTargets([] {
            return std::optional(QList<RoomForwardTarget>{
                RoomForwardTarget{.roomId = QStringLiteral("r2"), .title = QStringLiteral("样衣打版群")}});
        });
    }

    [[nodiscard]] bool open()
    {
        view = std::make_unique<PageView>(kMenuPaneSize);
        if (!view->state)
            return false;
        view->scene.root()->setProperty("title", QStringLiteral("面料采购群"));
        view->scene.root()->setProperty("reducedMotion", true);
        view->state->setTextClipboardWriter([this](const QString& text) {
            copied.append(text);
            return true;
        });
        view->show(room->controller.get());
        return QTest::qWaitForWindowExposed(&view->scene.window())
               && waitFor([this] { return view->row(3); });
    }

    // The visible item called `name` anywhere in the window (the menu lives in its overlay).
    QQuickItem* shown(const QString& name) const
    {
        return PageView::visibleItem(window().contentItem(), name);
    }
    bool menuOpen() const { return shown(QStringLiteral("room-menu-copy")) != nullptr; }

    // A secondary click on the text of the row of `seq`.
    void rightClick(qint64 seq)
    {
        QQuickItem* text = PageView::visibleItem(view->row(seq), QStringLiteral("room-message-text"));
        QVERIFY(text);
        const QPoint at = text->mapToScene(QPointF(8, text->height() / 2)).toPoint();
        QTest::mouseClick(&window(), Qt::RightButton, {}, at);
    }

    void clickShown(const QString& name)
    {
        QQuickItem* target = shown(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(&window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    [[nodiscard]] bool save(const QString& name)
    {
        // The glyphs are canvases that paint a frame late: wait for the copy glyph's slate.
        const QQuickItem* copy = shown(QStringLiteral("room-menu-copy"));
        if (!copy || !waitFor([&] { return test::sceneShowsColour(window(), copy, QColor("#64748b")); }))
            return false;
        const QString path = SceneGraphRun::screenshotPath(window(), name);
        return !path.isEmpty() && window().grabWindow().save(path);
    }
};

} // namespace

class TstRoomMessageMenu : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void entriesFollowTheRow();
    void recallFromTheMenuThenReEdit();
    void recallRefusalShowsTheAlert();
    void recallOnItsWayDisablesTheEntry();
    void actionOfAMessageRecalledMeanwhileIsIgnored();
    void keyboardOpensAndChooses();
    void largeTextReader();
    void forwardAndMultiSelectFromTheMenu();
    void theVideoPlayerForwardsItsMessage();
};

void TstRoomMessageMenu::entriesFollowTheRow()
{
    MenuFixture f;
    QVERIFY(f.open());
    // Someone else's message, in a room that grants no recall of others' messages.
    QCOMPARE(menuLabels(f.state()->messageMenuActions(menuKeyOf(10))),
             (QStringList{"复制", "放大阅读", "引用"}));
    QCOMPARE(menuLabels(f.state()->messageMenuActions(menuKeyOf(30))),
             (QStringList{"复制", "放大阅读", "引用", "撤回"}));
    // With forwarding wired, "转发" and "多选" join in their places.
    QVERIFY(!f.state()->forwardingWired());
    f.wireForwarding();
    QVERIFY(f.state()->forwardingWired());
    QCOMPARE(menuLabels(f.state()->messageMenuActions(menuKeyOf(30))),
             (QStringList{"复制", "放大阅读", "转发", "引用", "多选", "撤回"}));
    // Nothing while messages are being selected, nor for a row the list never drew.
    f.state()->setMultiSelecting(true);
    QVERIFY(f.state()->messageMenuActions(menuKeyOf(30)).isEmpty());
    f.state()->setMultiSelecting(false);
    QVERIFY(f.state()->messageMenuActions(menuKeyOf(990)).isEmpty());

    // The view: a secondary click opens the menu with the entries, the recall under its divider.
    f.rightClick(3);
    QVERIFY(waitFor([&] { return f.menuOpen(); }));
    // Opened near the window's foot, the menu moves up to stay whole inside the window.
    QQuickItem* recallEntry = f.shown(QStringLiteral("room-menu-recall"));
    QVERIFY(recallEntry);
    QVERIFY(recallEntry->mapToScene(QPointF(0, recallEntry->height())).y() <= f.window().height());
    QQuickItem* divider = f.shown(QStringLiteral("room-menu-danger-divider"));
    QVERIFY(divider);
    QCOMPARE(divider->height(), 11.0);
    // Its line: 1 high, 13 in from both sides of the 154 wide menu.
    QCOMPARE(divider->childItems().size(), 1);
    const QQuickItem* rule = divider->childItems().at(0);
    const QRectF line = rule->mapRectToItem(recallEntry, rule->boundingRect());
    QCOMPARE(line.left(), 13.0);
    QCOMPARE(line.width(), 154.0 - 26);
    QCOMPARE(line.height(), 1.0);
    QQuickItem* copy = f.shown(QStringLiteral("room-menu-copy"));
    QCOMPARE(copy->height(), 38.0);
    QCOMPARE(copy->width(), 154.0);
    QCOMPARE(copy->property("label").toString(), QStringLiteral("复制"));
    // An entry that reacts, the recall among them, is slate.
    QCOMPARE(recallEntry->property("foreground").value<QColor>(), QColor("#1e293b"));
    QVERIFY(f.save(QStringLiteral("room-message-menu.png")));
    f.clickShown(QStringLiteral("room-menu-copy"));
    QVERIFY(waitFor([&] { return !f.menuOpen(); }));
    QCOMPARE(f.copied, QStringList{QStringLiteral("报价单我改好了，单价按 38.5 元算")});
}

void TstRoomMessageMenu::recallFromTheMenuThenReEdit()
{
    MenuFixture f;
    f.history.service.enqueuePost(kRecallPath, menuRecallAnswer(30, 3));
    QVERIFY(f.open());
    // As in the shell: with forwarding wired a press on the list's empty parts starts a band,
    // which must leave the row's own controls their clicks.
    f.wireForwarding();
    f.rightClick(3);
    QVERIFY(waitFor([&] { return f.menuOpen(); }));
    f.clickShown(QStringLiteral("room-menu-recall"));
    // No confirmation: the request goes at once, and the row turns into the recalled line.
    QVERIFY(waitFor([&] { return f.history.service.postedTo(kRecallPath).size() == 1; }));
    QCOMPARE(f.history.service.postedTo(kRecallPath).at(0).at("message_id").get<qint64>(), 30);
    QVERIFY(waitFor([&] { return f.shown(QStringLiteral("room-re-edit-3")) != nullptr; }));
    // A recalled row opens no menu any more.
    QVERIFY(f.state()->messageMenuActions(menuKeyOf(30)).isEmpty());
    f.rightClick(2);
    QVERIFY(waitFor([&] { return f.menuOpen(); }));
    QTest::keyClick(&f.window(), Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !f.menuOpen(); }));

    // "重新编辑" puts the kept text back in the composer.
    f.clickShown(QStringLiteral("room-re-edit-3"));
    QVERIFY(waitFor([&] {
        return f.state()->composer()->input()->text() == QStringLiteral("报价单我改好了，单价按 38.5 元算");
    }));
    QVERIFY(!f.shown(QStringLiteral("room-re-edit-3")));
    QCOMPARE(f.state()->notice(), QString());
}

void TstRoomMessageMenu::recallRefusalShowsTheAlert()
{
    MenuFixture f;
    f.history.service.enqueueRefusal("POST", kRecallPath, 409, QStringLiteral("message_not_recallable"));
    QVERIFY(f.open());
    f.state()->handleMessageAction(menuKeyOf(30), QStringLiteral("recall"));
    QVERIFY(waitFor([&] { return !f.state()->notice().isEmpty(); }));
    QCOMPARE(f.state()->notice(), QStringLiteral("该消息不支持撤回"));
    QVERIFY(f.state()->noticeError());
    // The page took the error over: the controller holds it no more.
    QVERIFY(!f.room->controller->recallError());
    QQuickItem* notice = f.view->item(QStringLiteral("room-notice"));
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->property("color").value<QColor>(), QColor("#ff5f57"));
    QVERIFY(f.state()->messageMenuActions(menuKeyOf(30)).size() == 4);
    f.clock.advance(4s);
    QCOMPARE(f.state()->notice(), QString());
}

void TstRoomMessageMenu::recallOnItsWayDisablesTheEntry()
{
    MenuFixture f;
    f.history.service.enqueueReply("POST", kRecallPath, Reply::hang());
    QVERIFY(f.open());
    f.state()->handleMessageAction(menuKeyOf(30), QStringLiteral("recall"));
    QVERIFY(waitFor([&] { return f.room->controller->isRecallInFlight(30); }));
    const QVariantList entries = f.state()->messageMenuActions(menuKeyOf(30));
    QCOMPARE(entries.last().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("recall"));
    QVERIFY(!entries.last().toMap().value(QStringLiteral("enabled")).toBool());
    f.rightClick(3);
    QVERIFY(waitFor([&] { return f.menuOpen(); }));
    QQuickItem* recall = f.shown(QStringLiteral("room-menu-recall"));
    QVERIFY(recall && !recall->isEnabled());
    // Greyed: its label and glyph in the one grey.
    QCOMPARE(recall->property("foreground").value<QColor>(), QColor("#a8b1bc"));
    QVERIFY(f.save(QStringLiteral("room-message-menu-recalling.png")));
    // A click on the greyed entry leaves the menu open and sends nothing more.
    f.clickShown(QStringLiteral("room-menu-recall"));
    QTest::qWait(50);
    QVERIFY(f.menuOpen());
    QCOMPARE(f.history.service.postedTo(kRecallPath).size(), 1);
    QTest::keyClick(&f.window(), Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !f.menuOpen(); }));
}

void TstRoomMessageMenu::actionOfAMessageRecalledMeanwhileIsIgnored()
{
    MenuFixture f;
    f.history.service.enqueuePost(kRecallPath, menuRecallAnswer(20, 2));
    QVERIFY(f.open());
    // The list still shows the message while the controller already knows it recalled.
    QVERIFY(awaitTask(f.room->controller->recallMessage(20)));
    f.state()->handleMessageAction(menuKeyOf(20), QStringLiteral("copy"));
    f.state()->handleMessageAction(menuKeyOf(20), QStringLiteral("reply"));
    QVERIFY(f.copied.isEmpty());
    QCOMPARE(f.state()->composer()->replyShown(), false);
    // "recall" still goes through, and the controller answers at once for a recalled message.
    f.state()->handleMessageAction(menuKeyOf(20), QStringLiteral("recall"));
    QTest::qWait(20);
    QCOMPARE(f.history.service.postedTo(kRecallPath).size(), 1);
    QCOMPARE(f.state()->notice(), QString());
}

void TstRoomMessageMenu::keyboardOpensAndChooses()
{
    MenuFixture f;
    QVERIFY(f.open());
    f.view->list->forceActiveFocus();
    QVERIFY(waitFor([&] { return f.view->list->hasActiveFocus(); }));
    f.view->list->setProperty("currentIndex", 0);
    QVERIFY(waitFor([&] { return f.shown(QStringLiteral("room-row-focus")) != nullptr; }));
    QTest::keyClick(&f.window(), Qt::Key_Menu);
    QVERIFY(waitFor([&] { return f.menuOpen(); }));
    // Down twice: "复制", then "放大阅读"; Up back to "复制"; Enter chooses it.
    QTest::keyClick(&f.window(), Qt::Key_Down);
    QVERIFY(f.shown(QStringLiteral("room-menu-copy"))->property("current").toBool());
    QTest::keyClick(&f.window(), Qt::Key_Down);
    QVERIFY(f.shown(QStringLiteral("room-menu-large-text-reader"))->property("current").toBool());
    QTest::keyClick(&f.window(), Qt::Key_Up);
    QTest::keyClick(&f.window(), Qt::Key_Return);
    QVERIFY(waitFor([&] { return !f.menuOpen(); }));
    QCOMPARE(f.copied, QStringList{QStringLiteral("报价单我改好了，单价按 38.5 元算")});
    // Shift+F10 opens it as well; Escape closes it without a choice.
    QVERIFY(waitFor([&] { return f.view->list->hasActiveFocus(); }));
    QTest::keyClick(&f.window(), Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(waitFor([&] { return f.menuOpen(); }));
    QQuickItem* entry = f.shown(QStringLiteral("room-menu-recall"));
    QCOMPARE(QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Name), QStringLiteral("撤回"));
    QCOMPARE(QAccessible::queryAccessibleInterface(entry)->role(), QAccessible::MenuItem);
    QTest::keyClick(&f.window(), Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !f.menuOpen(); }));
    QCOMPARE(f.copied.size(), 1);
}

void TstRoomMessageMenu::largeTextReader()
{
    MenuFixture f;
    QVERIFY(f.open());
    QStringList shownTexts;
    bool answer = true;
    f.state()->setLargeTextReader([&](QString text) -> QCoro::Task<bool> {
        shownTexts.append(text);
        return [](bool value) -> QCoro::Task<bool> { co_return value; }(answer);
    });
    f.state()->handleMessageAction(menuKeyOf(10), QStringLiteral("large-text-reader"));
    QVERIFY(waitFor([&] { return shownTexts.size() == 1; }));
    QCOMPARE(shownTexts.at(0), QStringLiteral("这批针织面料的克重是多少？"));
    QTest::qWait(20);
    QCOMPARE(f.state()->notice(), QString());

    // A reader that did not show the text: a warning and the notice.
    answer = false;
    f.state()->handleMessageAction(menuKeyOf(10), QStringLiteral("large-text-reader"));
    QVERIFY(waitFor([&] { return !f.state()->notice().isEmpty(); }));
    QCOMPARE(f.state()->notice(), QStringLiteral("暂时无法打开放大阅读，请重试"));
    QVERIFY(!f.state()->noticeError());

    // A host that refuses: the bridge throws its failure and the page says it once, naming the
    // platform the program runs on.
    Log::resetForTesting();
    f.state()->setLargeTextReader([](QString) -> QCoro::Task<bool> {
        return []() -> QCoro::Task<bool> {
            throw std::runtime_error("refused");
            co_return false;
        }();
    });
    f.state()->handleMessageAction(menuKeyOf(10), QStringLiteral("large-text-reader"));
    QVERIFY(waitFor([&] {
        return !Log::pendingLinesForTesting().filter(QStringLiteral("[desktop_large_text_reader]")).isEmpty();
    }));
    drainEvents();
    const QStringList lines =
        Log::pendingLinesForTesting().filter(QStringLiteral("[desktop_large_text_reader]"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("platform=linux action=show exception=")),
             qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(QStringLiteral("macOS")));
}

void TstRoomMessageMenu::forwardAndMultiSelectFromTheMenu()
{
    MenuFixture f;
    QVERIFY(f.open());
    // Unwired, neither entry does anything.
    f.state()->handleMessageAction(menuKeyOf(30), QStringLiteral("multi-select"));
    f.state()->handleMessageAction(menuKeyOf(10), QStringLiteral("forward"));
    QVERIFY(!f.state()->selection()->active());
    QVERIFY(!f.state()->roomPicker()->current());

    f.wireForwarding();
    // "多选" starts the selection with that message.
    f.state()->handleMessageAction(menuKeyOf(30), QStringLiteral("multi-select"));
    QVERIFY(f.state()->selection()->active());
    QCOMPARE(f.state()->selection()->selectedMsgIds(), (QList<qint64>{30}));
    QVERIFY(f.state()->multiSelecting());
    f.state()->exitMultiSelection();
    QVERIFY(!f.state()->multiSelecting());
    // "转发" opens the room picker for that one message.
    f.state()->handleMessageAction(menuKeyOf(10), QStringLiteral("forward"));
    QVERIFY(waitFor([&] { return f.state()->roomPicker()->current() != nullptr; }));
    QCOMPARE(f.state()->roomPicker()->current()->actionLabel(), QStringLiteral("转发"));
    QCOMPARE(f.state()->roomPicker()->current()->sourceSummary(),
             QStringLiteral("这批针织面料的克重是多少？"));
    f.state()->roomPicker()->current()->cancel();
    QVERIFY(waitFor([&] { return f.state()->roomPicker()->current() == nullptr; }));
    QVERIFY(!f.state()->selection()->active());
    // The reply entry starts a reply to the message.
    f.state()->handleMessageAction(menuKeyOf(10), QStringLiteral("reply"));
    QVERIFY(f.state()->composer()->replyShown());
}

void TstRoomMessageMenu::theVideoPlayerForwardsItsMessage()
{
    MenuFixture f;
    QVERIFY(f.open());
    RoomVideoPlayerState player;
    player.setMedia(f.state()->media());
    player.setSeq(1);
    // Unwired, the player offers no "转发".
    QVERIFY(!player.forwardOffered());
    f.wireForwarding();
    QVERIFY(player.forwardOffered());
    // A message the page does not hold is never offered.
    player.setSeq(404);
    QVERIFY(!player.forwardOffered());
    player.setSeq(1);
    player.runAction(QStringLiteral("forward"));
    QVERIFY(waitFor([&] { return f.state()->roomPicker()->current() != nullptr; }));
    QCOMPARE(f.state()->roomPicker()->current()->sourceSummary(),
             QStringLiteral("这批针织面料的克重是多少？"));
    f.state()->roomPicker()->current()->cancel();
    QVERIFY(waitFor([&] { return f.state()->roomPicker()->current() == nullptr; }));
    // During a multi-selection the row's own actions, and so the player's, are off.
    f.state()->handleMessageAction(menuKeyOf(30), QStringLiteral("multi-select"));
    QVERIFY(f.state()->multiSelecting());
    QVERIFY(!player.forwardOffered());
}

QTEST_MAIN(TstRoomMessageMenu)
#include "tst_room_message_menu.moc"
