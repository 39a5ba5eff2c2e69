// The room page's header and bars over a real room: the title with a group's member count, the
// direct peer's signature, the connection banner that waits 5 s, the terminal bar that stands in
// for the composer once the room ended (the room information then off), the names the rows show.
#include "base/app_paths.h"
#include "room_page_fixture.h"
#include "wait_bounds.h"

#include <QQmlComponent>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

Json barsMember(const std::string& principal, const std::string& name, int status = 0)
{
    return Json{
        {"principal", principal}, {"role", "team"}, {"presence", "online"},          {"status", status},
        {"membership_epoch", 2},  {"join_seq", 1},  {"display_name_snapshot", name}, {"avatar_url", "  "}};
}

struct BarsFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    QTemporaryDir home;
    PageHistoryService history;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    explicit BarsFixture(const std::function<void(RoomChatSetup&)>& adjust = {})
    {
        Log::resetForTesting();
        AppPaths::setRootOverride(home.path());
        history.fill(4);
        room = std::make_unique<PageRoom>(history, QStringLiteral("面料采购群"), RoomUploadLegs{}, adjust);
    }
    ~BarsFixture()
    {
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        AppPaths::setRootOverride(QString());
        Log::resetForTesting();
    }

    [[nodiscard]] bool open(bool isGroup = true)
    {
        view = std::make_unique<PageView>();
        if (!view->state)
            return false;
        view->scene.root()->setProperty("isGroup", isGroup);
        view->scene.root()->setProperty("title",
                                        isGroup ? QStringLiteral("面料采购群") : QStringLiteral("王经理"));
        view->show(room->controller.get());
        return QTest::qWaitForWindowExposed(&view->scene.window());
    }
    QString text(const QString& name) const
    {
        QQuickItem* item = view->item(name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    bool shown(const QString& name) const
    {
        QQuickItem* item = view->item(name);
        return item && item->isVisible() && item->height() > 0;
    }
};

} // namespace

class TstRoomPageBars : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aGroupShowsItsMemberCountAndItsPeoplesNames();
    void someoneRemovedKeepsTheirNameOnTheirMessages_data();
    void someoneRemovedKeepsTheirNameOnTheirMessages();
    void aDirectRoomShowsThePeersSignature();
    void theConnectionBannerWaitsFiveSecondsOfALostConnection();
    void anEndedRoomShowsItsTerminalBarInPlaceOfTheComposer();
    void escapeClosesTheInformationPanelBeforeTheWindowsOwnEscape();
};

// The shell binds Escape for the whole window while the messaging search holds text; the
// information panel, which has the keyboard, takes the first Escape and gives the keyboard back
// to its button.
void TstRoomPageBars::escapeClosesTheInformationPanelBeforeTheWindowsOwnEscape()
{
    BarsFixture f;
    f.room->attachAll();
    QVERIFY(f.open());
    QQmlComponent shortcut(&f.view->scene.engine());
    shortcut.setData(R"(
import QtQuick
Shortcut {
    property int fired: 0
    sequences: ["Escape"]
    context: Qt.WindowShortcut
    onActivated: fired += 1
}
)",
                     QUrl(QStringLiteral("qrc:/test/WindowEscape.qml")));
    std::unique_ptr<QObject> windowEscape(shortcut.create());
    QVERIFY2(windowEscape, qPrintable(shortcut.errorString()));
    windowEscape->setParent(f.view->scene.root());
    QQuickWindow& window = f.view->scene.window();
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QQuickItem* info = f.view->item(QStringLiteral("room-info-button"));
    QVERIFY(info && info->isEnabled());
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      info->mapToScene(QPointF(info->width() / 2, info->height() / 2)).toPoint());
    QTRY_VERIFY(f.shown(QStringLiteral("desktop-room-info-panel")));
    QTRY_VERIFY(f.view->item(QStringLiteral("desktop-room-info-panel"))->hasActiveFocus());

    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!f.shown(QStringLiteral("desktop-room-info-panel")));
    QCOMPARE(windowEscape->property("fired").toInt(), 0);
    QTRY_VERIFY(info->hasActiveFocus());
    // With the panel gone, Escape is the window's again.
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(windowEscape->property("fired").toInt(), 1);
}

void TstRoomPageBars::aGroupShowsItsMemberCountAndItsPeoplesNames()
{
    BarsFixture f;
    // Four who are in the room and one who left.
    f.history.service.answerRosterWith(Json::array(
        {barsMember("staff:me", "我"), barsMember("staff:20", "王经理"), barsMember("staff:21", "  "),
         barsMember("staff:22", "陈工"), barsMember("staff:23", "离开的人", 1)}));
    f.room->attachAll();
    QVERIFY(waitFor([&] { return f.room->controller->rosterMembers().size() == 4; }));
    QVERIFY(f.open());
    QCOMPARE(f.text(QStringLiteral("room-title")), QStringLiteral("面料采购群 (4)"));
    QVERIFY(!f.shown(QStringLiteral("room-header-signature")));
    QVERIFY(f.view->item(QStringLiteral("room-info-button"))->isEnabled());

    // Message 2 is from staff:22, 1 from staff:21 whose name is blank: the tail stands in.
    const RoomMessageListModel* rows = f.view->state->rows();
    const auto senderOf = [&](qint64 seq) {
        return rows->data(rows->index(rows->modelRowOfSeq(seq)), RoomMessageListModel::SenderNameRole)
            .toString();
    };
    QCOMPARE(senderOf(2), QStringLiteral("陈工"));
    QCOMPARE(senderOf(1), QStringLiteral("21"));
    QCOMPARE(rows->data(rows->index(rows->modelRowOfSeq(2)), RoomMessageListModel::NameLineRole).toString(),
             QStringLiteral("name"));
    // A blank avatar address is none.
    QCOMPARE(rows->data(rows->index(rows->modelRowOfSeq(2)), RoomMessageListModel::AvatarUrlRole).toString(),
             QString());

    // The directory's name comes first, and a change of it redraws the rows.
    f.view->state->setNameLookup([](const QString& principal) -> std::optional<QString> {
        return principal == QLatin1String("staff:22") ? std::optional<QString>(QStringLiteral("陈总工"))
                                                      : std::nullopt;
    });
    QCOMPARE(senderOf(2), QStringLiteral("陈总工"));
}

// 陈工 (staff:22, the sender of message 2) is removed from the group: the member list no longer
// names him, and his earlier messages showed his number. They keep his name: the one the
// member list gave before, or, in a history read after he had gone, the one the removal's
// event gives. The directory's name still comes first.
void TstRoomPageBars::someoneRemovedKeepsTheirNameOnTheirMessages_data()
{
    QTest::addColumn<bool>("listedBefore");
    QTest::newRow("listed before he was removed") << true;
    QTest::newRow("known only by his removal") << false;
}

void TstRoomPageBars::someoneRemovedKeepsTheirNameOnTheirMessages()
{
    QFETCH(bool, listedBefore);
    BarsFixture f;
    const Json me = barsMember("staff:me", "我");
    if (listedBefore) {
        f.history.service.answerRosterWith(
            Json::array({me, barsMember("staff:20", "王经理"), barsMember("staff:22", "陈工")}));
    } else {
        f.history.service.answerRosterWith(Json::array({me, barsMember("staff:20", "王经理")}));
        Json removal = pageMessageJson(5, f.history.newestTime() + 60, "staff:me", "management_event", " ");
        removal["management_event"] =
            Json{{"event_id", "ev-5"},
                 {"event_type", "member_removed"},
                 {"actor", {{"principal", "staff:me"}, {"display_name_snapshot", "我"}}},
                 {"targets", Json::array({Json{{"principal", "staff:22"},
                                               {"display_name_snapshot", " 陈工 "},
                                               {"membership_epoch", 2}}})},
                 {"target_count", 1},
                 {"occurred_at", pageTimeText(f.history.newestTime() + 60)},
                 {"audience_version", 1}};
        f.history.messages.push_back(removal);
    }
    f.room->attachAll();
    QVERIFY(waitFor([&] { return f.room->controller->rosterMembers().size() == (listedBefore ? 3 : 2); }));
    QVERIFY(f.open());
    const RoomMessageListModel* rows = f.view->state->rows();
    const auto senderOf = [&](qint64 seq) {
        const int at = rows->modelRowOfSeq(seq);
        return at < 0 ? QStringLiteral("<no row>")
                      : rows->data(rows->index(at), RoomMessageListModel::SenderNameRole).toString();
    };
    QVERIFY(waitFor([&] { return senderOf(2) != QStringLiteral("<no row>"); }));
    if (listedBefore) {
        QCOMPARE(senderOf(2), QStringLiteral("陈工"));
        // He is removed; the new list also renames 王经理, which shows the rows were named again.
        f.history.service.answerRosterWith(Json::array({me, barsMember("staff:20", "王总")}));
        awaitTask(f.room->controller->refreshRoster());
        QVERIFY(waitFor([&] { return senderOf(3) == QStringLiteral("王总"); }));
    }
    QCOMPARE(senderOf(2), QStringLiteral("陈工"));

    // The directory's name comes first.
    f.view->state->setNameLookup([](const QString& principal) -> std::optional<QString> {
        return principal == QLatin1String("staff:22") ? std::optional<QString>(QStringLiteral("陈总工"))
                                                      : std::nullopt;
    });
    QCOMPARE(senderOf(2), QStringLiteral("陈总工"));
}

void TstRoomPageBars::aDirectRoomShowsThePeersSignature()
{
    BarsFixture f([](RoomChatSetup& setup) {
        ImRoomSummaryV2 summary;
        summary.roomId = kPageRoom;
        summary.roomType = QStringLiteral("direct");
        summary.directPeerPrincipal = QStringLiteral("staff:12");
        summary.directPeerSignature = QStringLiteral("专注针织面料十年");
        setup.summaryV2 = summary;
    });
    f.history.service.answerRosterWith(
        Json::array({barsMember("staff:me", "我"), barsMember("staff:12", "王经理")}));
    f.room->attachAll();
    QVERIFY(f.open(false));
    QCOMPARE(f.text(QStringLiteral("room-title")), QStringLiteral("王经理"));
    QVERIFY(f.shown(QStringLiteral("room-header-signature")));
    QCOMPARE(f.text(QStringLiteral("room-header-signature")), QStringLiteral("专注针织面料十年"));
    // No name line in a direct room.
    const RoomMessageListModel* rows = f.view->state->rows();
    QCOMPARE(rows->data(rows->index(rows->modelRowOfSeq(1)), RoomMessageListModel::NameLineRole).toString(),
             QStringLiteral("none"));
}

void TstRoomPageBars::theConnectionBannerWaitsFiveSecondsOfALostConnection()
{
    BarsFixture f;
    // The room is shown before its channel connects.
    QVERIFY(f.open());
    f.clock.advance(4900ms);
    QVERIFY(!f.shown(QStringLiteral("room-connection-banner")));
    f.clock.advance(100ms);
    QVERIFY(f.shown(QStringLiteral("room-connection-banner")));
    f.room->attachAll();
    QVERIFY(waitFor([&] { return f.room->controller->connected(); }));
    QVERIFY(waitFor([&] { return !f.shown(QStringLiteral("room-connection-banner")); }));
}

void TstRoomPageBars::anEndedRoomShowsItsTerminalBarInPlaceOfTheComposer()
{
    BarsFixture f([](RoomChatSetup& setup) {
        setup.apis.roomStateApi = std::dynamic_pointer_cast<ImRoomStateApi>(setup.apis.api);
    });
    f.room->attachAll();
    QVERIFY(f.open());
    QVERIFY(f.shown(QStringLiteral("room-composer")));
    QVERIFY(!f.shown(QStringLiteral("room-terminal-bar")));
    f.view->state->openInfo();
    QVERIFY(f.view->state->infoOpen());
    f.view->state->closeInfo();

    f.history.service.enqueueTerminal(
        Json{{"schema_version", 1},
             {"terminal_event_id", "te-5"},
             {"room_id", "r1"},
             {"kind", "kicked"},
             {"membership_epoch", 3},
             {"actor", {{"principal", "staff:20"}, {"display_name_snapshot", "群主"}}},
             {"occurred_at", "2026-03-14T11:00:00Z"},
             {"leave_seq", 4},
             {"acked_at", nullptr}});
    awaitTask(f.room->controller->loadTerminal(QStringLiteral("te-5")));
    QVERIFY(f.room->controller->terminal().has_value());
    QVERIFY(waitFor([&] { return f.shown(QStringLiteral("room-terminal-bar")); }));
    QCOMPARE(f.text(QStringLiteral("room-terminal-bar")), QStringLiteral("你已被移出群聊"));
    QVERIFY(!f.shown(QStringLiteral("room-composer")));
    QVERIFY(!f.view->item(QStringLiteral("room-info-button"))->isEnabled());
    f.view->state->openInfo();
    QVERIFY(!f.view->state->infoOpen());
    // An ended room is no stopped room: no fatal banner over it.
    QVERIFY(!f.shown(QStringLiteral("room-fatal-banner")));
}

QTEST_MAIN(TstRoomPageBars)
#include "tst_room_page_bars.moc"
