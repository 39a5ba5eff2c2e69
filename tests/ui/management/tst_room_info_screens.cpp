// The room information panel, the all-members page with its sections, the removal page, the
// group rename editor and the management event rows, drawn headless over a loopback room and
// saved as screenshots under the scene graph of the run.

#include "../../state/room/room_commands_test_support.h"
#include "../qml_scene.h"
#include "scene_graph_run.h"
#include "ui/room/room_info_state.h"
#include "wait_bounds.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QtTest>

#include <functional>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::SceneGraphRun;

namespace {

// One member of the management view. can_demote follows from the role, while can_remove is the
// caller's choice: "admin" with false gives a member who can be demoted but not removed.
Json screensViewMember(const std::string& principal, const std::string& name, const std::string& role,
                       qint64 epoch, bool canRemove)
{
    return Json{
        {"principal", principal},
        {"display_name_snapshot", name},
        {"avatar_snapshot", ""},
        {"group_role", role},
        {"membership_epoch", epoch},
        {"join_seq", 1},
        {"leave_seq", nullptr},
        {"actions", {{"can_promote", true}, {"can_demote", role == "admin"}, {"can_remove", canRemove}}}};
}

// The view as the owner, staff:me, gets it: every capability is on, so no control is missing for
// lack of a right. One owner, two admins and four plain members fill the sections; only the plain
// members can be removed. The caller's epoch, 3, is the same as in their member row.
Json screensView()
{
    Json capabilities = Json::object();
    for (const char* name :
         {"can_view_members", "can_add_members", "can_remove_members", "can_rename", "can_leave",
          "can_promote_admin", "can_demote_admin", "can_transfer_owner", "can_disband"})
        capabilities[name] = true;
    return Json{{"schema_version", 1},
                {"room_id", "r1"},
                {"room_type", "group"},
                {"phase", "active"},
                {"ownership", {{"owner_principal", "staff:me"}, {"owner_version", 2}}},
                {"caller", {{"principal", "staff:me"}, {"group_role", "owner"}, {"membership_epoch", 3}}},
                {"capabilities", capabilities},
                {"members", Json::array({screensViewMember("staff:me", "陈总", "owner", 3, false),
                                         screensViewMember("staff:21", "王五", "admin", 4, false),
                                         screensViewMember("staff:22", "李四", "admin", 5, false),
                                         screensViewMember("staff:23", "张三", "member", 6, true),
                                         screensViewMember("staff:24", "林一", "member", 7, true),
                                         screensViewMember("staff:25", "Amy", "member", 8, true),
                                         screensViewMember("staff:26", "3号仓库", "member", 9, true)})}};
}

// The member list that goes with screensView(). The seven people must keep the same principals in
// both, and the agent is in this list only. With the agent there are eight entries, without it
// seven.
Json screensListed(bool withAgent = true)
{
    Json list = Json::array();
    Json agent = cmdsListed("agent:a1", "agent", 2);
    agent["display_name_snapshot"] = "报价助手";
    if (withAgent)
        list.push_back(agent);
    for (const char* principal :
         {"staff:me", "staff:21", "staff:22", "staff:23", "staff:24", "staff:25", "staff:26"})
        list.push_back(cmdsListed(principal));
    return list;
}

// The item called `name` among the items on screen (a view's delegates are no QObject children
// of the view).
QQuickItem* screensItem(QQuickItem* from, const QString& name)
{
    // Depth first, each child before its own descendants, so the first match in child order wins
    // when a name occurs twice. A hidden item is found as well, which is why callers that need it
    // on screen also ask isVisible().
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = screensItem(child, name))
            return found;
    }
    return nullptr;
}

bool screensSave(QQuickWindow& window, const QString& name)
{
    // Gives the scene time to draw its latest state before the window is grabbed.
    QTest::qWait(50);
    const QString path = SceneGraphRun::screenshotPath(window, name);
    // An empty path counts as a failure and skips the grab, so the callers' QVERIFY catches a
    // missing path and a failed write alike.
    return !path.isEmpty() && window.grabWindow().save(path);
}

// The panel starts without a controller. The tests set it from C++ after loading, so the room's
// data reaches a panel that already exists.
const QByteArray kPanelScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    property alias panel: panel
    color: Theme.background
    width: 380
    height: 760
    RoomInfoPanel {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        title: "面料采购群"
    }
}
)qml";

// The panel beside something else that takes the keyboard, as the page's conversation does.
const QByteArray kPanelBesideScene = R"qml(
import QtQuick
import Vandrel
Row {
    property alias panel: panel
    width: 420
    height: 1000
    Rectangle {
        objectName: "outside"
        width: 40
        height: 40
        activeFocusOnTab: true
    }
    RoomInfoPanel {
        id: panel
        objectName: "panel"
        width: 380
        height: parent.height
        title: "面料采购群"
    }
}
)qml";

// One member command page; `page` names which.
QByteArray screensCommandPageScene(const char* page)
{
    // The page's type name is spliced between the two halves: "TransferOwnerPage" gives an element
    // of that type, filling the root. Its controller is bound to the root's property, so setting
    // that one property from C++ reaches the page. The name must be a QML type that has a
    // controller property.
    return QByteArray(R"qml(
import QtQuick
import Vandrel
Item {
    property QtObject controller
    width: 380
    height: 640
    )qml") + page
           + R"qml( {
        objectName: "page"
        anchors.fill: parent
        controller: parent.controller
    }
}
)qml";
}

// Both pages share the root's controller and stand side by side, 380 wide each. The all-members
// page comes first, and allMembersReadHeadingsFirst() depends on that order.
const QByteArray kPagesScene = R"qml(
import QtQuick
import Vandrel
Row {
    property QtObject controller
    width: 760
    height: 640
    AllRoomMembersPage {
        objectName: "all"
        width: 380
        height: parent.height
        controller: parent.controller
    }
    RemoveRoomMembersPage {
        objectName: "remove"
        width: 380
        height: parent.height
        controller: parent.controller
    }
}
)qml";

// The test calls open() on the editor after setting the controller on the root, from which the
// editor's own controller is bound.
const QByteArray kRenameScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    id: root
    property QtObject controller
    color: Theme.pageBackground
    width: 520
    height: 360
    GroupRenameEditor {
        objectName: "editor"
        parent: root
        controller: root.controller
    }
}
)qml";

// Plain rows use one text for both forms; the two expandable ones carry a short form and the full
// list of names. The long list is there to put the height limit checked in managementRows() to
// work.
const QByteArray kEventsScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    color: Theme.background
    width: 520
    height: 420
    Column {
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8
        ManagementEventRow {
            width: parent.width
            text: "陈总邀请张三、李四加入群聊"
            fullText: text
        }
        ManagementEventRow {
            objectName: "collapsed"
            width: parent.width
            text: "陈总将张三、李四等 5 人移出群聊"
            fullText: "陈总将张三、李四、王五、赵六、林一移出群聊"
            expandable: true
        }
        ManagementEventRow {
            objectName: "expanded"
            width: parent.width
            text: "陈总邀请张三、李四等 40 人加入群聊"
            fullText: "陈总邀请张三、李四、王五、赵六、林一、周七、吴八、郑九、冯十、陈十一、褚十二、卫十三、蒋十四、沈十五、韩十六、杨十七、朱十八、秦十九、尤二十、许二十一、何二十二、吕二十三、施二十四、张二十五、孔二十六、曹二十七、严二十八、华二十九、金三十、魏三十一、陶三十二、姜三十三、戚三十四、谢三十五、邹三十六、喻三十七、柏三十八、水三十九、窦四十加入群聊"
            expandable: true
            expanded: true
        }
        ManagementEventRow {
            width: parent.width
            text: "你已退出群聊"
            fullText: text
        }
        ManagementEventRow {
            width: parent.width
            text: "陈总将群聊名称修改为“春季面料采购群”"
            fullText: text
        }
    }
}
)qml";

// An opened loopback room with the lists above. The scenes get it as a bare QObject pointer, so a
// test declares it before its scene: locals die in reverse order, and the QML items go before the
// room they read.
struct ScreensRoom {
    CmdsRoomFixture f;
    explicit ScreensRoom(bool withAgent = true)
    {
        f.open(Json::array(), screensListed(withAgent), true, screensView());
    }
};

// The agents differ only in id, name and runtime kind. All are shared and without an avatar.
ImAgent screensAgent(const QString& id, const QString& name, const QString& kind)
{
    return ImAgent{.agentId = id,
                   .displayName = name,
                   .avatarUrl = std::nullopt,
                   .runtimeKind = kind,
                   .shared = true,
                   .visibilityVersion = 1};
}

// People whose directory finds nobody, with two shared agents to add.
RoomPeopleAccess* screensPeople(QObject* parent)
{
    // The result belongs to the parent passed in, which is the panel in addAgentPage(), so the
    // caller does not delete it.
    return new RoomPeopleAccess(
        [] {
            HomePeoplePicker picker;
            // This coroutine lambda captures nothing, and must not start to without care: captures
            // live in the lambda object, not in the coroutine's frame, and could be gone when a
            // suspended coroutine resumes.
            picker.searchPeople = [](QString) -> QCoro::Task<QList<ImPersonOption>> {
                co_return QList<ImPersonOption>();
            };
            picker.agentList = [](std::optional<QString>, qint64, QString) -> QCoro::Task<ImAgentPage> {
                ImAgentPage page;
                // addAgentPage() waits for exactly two agents, so a change of this list needs a
                // change of that count.
                page.agents = {screensAgent(QStringLiteral("quote"), QStringLiteral("报价助手"),
                                            QStringLiteral("praxen")),
                               screensAgent(QStringLiteral("fabric"), QStringLiteral("面料顾问"),
                                            QStringLiteral("hub-mini"))};
                co_return page;
            };
            return std::optional<HomePeoplePicker>(picker);
        },
        [](PersonPickerOptions, PersonPickerSources) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        },
        parent);
}

} // namespace

class TestRoomInfoScreens : public QObject {
    Q_OBJECT

public:
    // Qt Test calls initMain() from QTEST_MAIN before it creates the application object, which is
    // the last moment for settings that the application reads as it starts. It has to be static
    // and public to be found.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void panel()
    {
        ScreensRoom room;
        test::QmlScene scene(kPanelScene, QSize(380, 760));
        QVERIFY(scene.root());
        QObject* panel = scene.find<QQuickItem>("panel");
        QVERIFY(panel);
        // Passed as a plain QObject pointer, the type the scenes also use for their controller
        // properties.
        panel->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        // The member's tile exists only once the room's data has reached the panel, so the heading
        // and the picture are not taken too early.
        QVERIFY(waitFor([&] {
            return screensItem(scene.window().contentItem(), QStringLiteral("room-member-staff:23"))
                   != nullptr;
        }));
        auto* info = panel->property("info").value<RoomInfoState*>();
        QVERIFY(info);
        // Seven people and the agent make eight.
        QCOMPARE(info->heading(), QStringLiteral("聊天信息(8)"));
        QVERIFY(screensSave(scene.window(), QStringLiteral("room-info-panel.png")));

        // The disband confirmation opens inside the panel.
        info->requestDisband();
        QVERIFY(waitFor([&] { return info->confirmOpen(); }));
        QVERIFY(screensSave(scene.window(), QStringLiteral("room-info-disband-confirm.png")));
        // Answers the question with false, so the test does not go on to disband the room.
        info->answerConfirm(false);
    }

    // A click on the rename editor's save button reaches the editor only, not the settings row
    // that lies beneath it in the panel.
    void renameSaveStaysInTheEditor()
    {
        ScreensRoom room(false);
        test::QmlScene scene(kPanelScene, QSize(380, 760));
        QVERIFY(scene.root());
        QObject* panel = scene.find<QQuickItem>("panel");
        QVERIFY(panel);
        panel->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* content = scene.window().contentItem();
        // Looks the item up anew on each call, because resizing moves it. An item 100 by 40 at
        // (200, 300) gives (250, 320). A missing item gives (0, 0), which a click would take as a
        // real place, so callers first wait for the item.
        const auto centreOf = [&](const QString& name) {
            QQuickItem* item = screensItem(content, name);
            return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()
                        : QPoint();
        };
        QVERIFY(waitFor([&] { return screensItem(content, QStringLiteral("room-rename")) != nullptr; }));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centreOf(QStringLiteral("room-rename")));
        QVERIFY(waitFor([&] {
            QQuickItem* save = screensItem(content, QStringLiteral("group-rename-save"));
            return save && save->isVisible();
        }));
        // The positions measured next must be final, so this leaves time for the editor to stop
        // moving after it first becomes visible.
        QTest::qWait(300);
        QQuickItem* transfer = screensItem(content, QStringLiteral("room-transfer-owner"));
        QVERIFY(transfer);
        // The editor stands in the middle of the panel: a window of the right height puts its
        // save button over the transfer row.
        const int transferY = int(transfer->mapToScene(QPointF(0, transfer->height() / 2)).y());
        // How far the save button's centre lies below the middle of the root. The editor stays
        // centred, so this distance does not depend on the height.
        const int offset =
            centreOf(QStringLiteral("group-rename-save")).y() - int(scene.root()->height()) / 2;
        // In a window of height H the button's centre is at H / 2 + offset, and solving for
        // transferY gives this height. With the row at 600, a root of 760 and the button at 460,
        // the offset is 80 and the height 1040: 520 + 80 is 600 again.
        scene.window().resize(380, 2 * (transferY - offset));
        // The offset was measured against the root, so the root gets the new height too, and does
        // not depend on following the window.
        scene.root()->setHeight(2 * (transferY - offset));
        // Two pixels of play cover the rounding to whole pixels and the halved height.
        QVERIFY(waitFor(
            [&] { return qAbs(centreOf(QStringLiteral("group-rename-save")).y() - transferY) <= 2; }));
        const QPoint save = centreOf(QStringLiteral("group-rename-save"));
        // The save button lies over the transfer row, as in the panel of a window.
        QVERIFY(transfer->mapRectToScene(QRectF(0, 0, transfer->width(), transfer->height())).contains(save));
        // Types a letter into the title. An unchanged title cannot be saved, so without this the
        // click would send nothing and the test would prove nothing.
        QTest::keyClick(&scene.window(), Qt::Key_S);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, save);
        QVERIFY(waitFor([&] { return room.f.posted(QStringLiteral("/room.rename")) == 1; }));
        QTest::qWait(300);
        // A click that went through to the row beneath would have opened the transfer page. Time
        // has passed for that, and its submit button must not exist.
        QVERIFY(!screensItem(content, QStringLiteral("transfer-owner-submit")));
    }

    // "添加 Agent" opens the shared agents inside the panel; leaving the page returns to it.
    void addAgentPage()
    {
        ScreensRoom room(false);
        test::QmlScene scene(kPanelScene, QSize(380, 760));
        QVERIFY(scene.root());
        QObject* panel = scene.find<QQuickItem>("panel");
        QVERIFY(panel);
        // Set before the controller, so the directory is already there when the room arrives. The
        // panel is also the parent that owns it.
        panel->setProperty("people", QVariant::fromValue(screensPeople(panel)));
        panel->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        // The entry for adding an agent must be on the panel; the page is then opened through the
        // state object and not by a click.
        QVERIFY(waitFor([&] {
            return screensItem(scene.window().contentItem(), QStringLiteral("room-agent-add")) != nullptr;
        }));
        auto* info = panel->property("info").value<RoomInfoState*>();
        QVERIFY(info);
        info->addAgent();
        QVERIFY(waitFor([&] {
            QQuickItem* page =
                screensItem(scene.window().contentItem(), QStringLiteral("shared-agent-picker-page"));
            QQuickItem* stack = screensItem(scene.window().contentItem(), QStringLiteral("room-info-stack"));
            // The push has slid in: the stack is at rest, the page at the panel's left edge.
            return page && page->isVisible() && stack && !stack->property("busy").toBool()
                   && qFuzzyIsNull(page->mapToScene(QPointF(0, 0)).x()) && info->agentPage()
                   && info->agentPage()->agents()->count() == 2;
        }));
        // An animator's last frame reaches the screen a frame after the stack comes to rest.
        QTest::qWait(200);
        QVERIFY(screensSave(scene.window(), QStringLiteral("room-info-add-agent.png")));

        // Leaves through the page's own state. The state object lets go of the page first, and the
        // view follows.
        info->agentPage()->back();
        QVERIFY(waitFor([&] { return info->agentPage() == nullptr; }));
        QVERIFY(waitFor([&] {
            // The stack may destroy the page or only hide it after the way back, so both count as
            // gone.
            QQuickItem* page =
                screensItem(scene.window().contentItem(), QStringLiteral("shared-agent-picker-page"));
            return page == nullptr || !page->isVisible();
        }));
    }

    void memberPages()
    {
        ScreensRoom room;
        test::QmlScene scene(kPagesScene, QSize(760, 640));
        QVERIFY(scene.root());
        // One property on the root feeds both pages, so both show the same room.
        scene.root()->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QVERIFY(waitFor([&] {
            return screensItem(scene.window().contentItem(), QStringLiteral("all-member:staff:23"))
                   != nullptr;
        }));
        QVERIFY(screensSave(scene.window(), QStringLiteral("room-member-pages.png")));
    }

    void renameEditor()
    {
        ScreensRoom room;
        test::QmlScene scene(kRenameScene, QSize(520, 360));
        QVERIFY(scene.root());
        scene.root()->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        // Found by QObject parentage, whereas the field and the counter below are found through
        // the visual tree, starting at the window's content item.
        QObject* editor = scene.root()->findChild<QObject*>(QStringLiteral("editor"));
        QVERIFY(editor);
        QMetaObject::invokeMethod(editor, "open");
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QVERIFY(waitFor([&] { return editor->property("opened").toBool(); }));
        QVERIFY(screensSave(scene.window(), QStringLiteral("group-rename-editor.png")));

        // The field and its counter count the same characters: 80 emoji typed through the
        // input method go in and read "80/80"; an 81st does not go in.
        QQuickItem* field = screensItem(scene.window().contentItem(), QStringLiteral("group-rename-field"));
        QQuickItem* counter =
            screensItem(scene.window().contentItem(), QStringLiteral("group-rename-counter"));
        QVERIFY(field && counter);
        // Key events go to the item with the active focus, so the field must have it before the
        // text is cleared.
        field->forceActiveFocus();
        // The room's title stands in the field at first. It must go, or it would use up part of
        // the 80 places.
        QTest::keySequence(&scene.window(), QKeySequence::SelectAll);
        QTest::keyClick(&scene.window(), Qt::Key_Delete);
        QCOMPARE(counter->property("text").toString(), QStringLiteral("0/80"));
        // One commit for each character, one more than fits. Each emoji takes two UTF-16 units, so
        // a limit counted in units would stop after 40 of them.
        for (int typed = 0; typed < 81; ++typed) {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("\U0001F455"));
            // sendEvent() delivers before it returns, so an event on the stack is enough and the
            // checks below need no wait.
            QCoreApplication::sendEvent(field, &commit);
        }
        QCOMPARE(field->property("text").toString(), QStringLiteral("\U0001F455").repeated(80));
        QCOMPARE(counter->property("text").toString(), QStringLiteral("80/80"));
        QVERIFY(screensSave(scene.window(), QStringLiteral("group-rename-editor-full.png")));
    }

    void managementRows()
    {
        test::QmlScene scene(kEventsScene, QSize(520, 420));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* collapsed = scene.find("collapsed");
        QQuickItem* expanded = scene.find("expanded");
        QVERIFY(collapsed && expanded);
        // The expand control is looked up under the row's first child item, so a new item placed
        // before that one in the row would break this line.
        QCOMPARE(collapsed->childItems()
                     .front()
                     ->findChild<QQuickItem*>(QStringLiteral("management-event-expand"))
                     ->property("visible")
                     .toBool(),
                 true);
        // The long list scrolls inside a bounded area instead of stretching the row over the
        // conversation.
        QVERIFY(expanded->findChild<QQuickItem*>(QStringLiteral("management-event-scrollable"))->height()
                <= 128);
        QVERIFY(screensSave(scene.window(), QStringLiteral("management-event-rows.png")));
    }

    // Tab goes through the panel as it reads: the bar's close button, the member tiles row by
    // row, then the settings card under them (the grid makes its footer first).
    void panelTabOrderFollowsTheCard()
    {
        ScreensRoom room;
        test::QmlScene scene(kPanelScene, QSize(380, 1000));
        QVERIFY(scene.root());
        QObject* panel = scene.find<QQuickItem>("panel");
        panel->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* content = scene.window().contentItem();
        // Waits for the last person of the list, so the walk does not start on a half-filled grid.
        QVERIFY(
            waitFor([&] { return screensItem(content, QStringLiteral("room-member-staff:26")) != nullptr; }));
        QQuickItem* close = screensItem(content, QStringLiteral("desktop-room-info-close"));
        QVERIFY(close);
        close->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached;
        QList<QPointF> places;
        // The walk ends when Tab comes round to the close button or the focus is lost; 60 presses
        // is only a bound against an endless loop.
        for (int press = 0; press < 60; ++press) {
            QTest::keyClick(&scene.window(), Qt::Key_Tab);
            QQuickItem* focus = scene.window().activeFocusItem();
            if (!focus || focus == close)
                break;
            // A tile's surface is named by the tile around it.
            QQuickItem* named = focus;
            // Climbs to the nearest ancestor with a name. If there is none, an empty name is
            // recorded, so reached and places stay equally long and share their indices.
            while (named && named->objectName().isEmpty())
                named = named->parentItem();
            reached.append(named ? named->objectName() : QString());
            // The place is that of the focused item itself, not of the named ancestor, so two
            // controls inside one tile can be told apart.
            places.append(focus->mapToScene(QPointF(0, 0)));
        }
        // The order check below passes on an empty list. These two checks make sure the walk
        // really went through the tiles and on to the settings card.
        QVERIFY2(reached.contains(QStringLiteral("room-member-staff:23")), qPrintable(reached.join(u',')));
        QVERIFY2(reached.contains(QStringLiteral("room-rename")), qPrintable(reached.join(u',')));
        for (qsizetype i = 1; i < places.size(); ++i) {
            const QPointF before = places.at(i - 1);
            const QPointF now = places.at(i);
            // A tile's small remove button sits a little above its surface, to its right.
            const bool below = now.y() > before.y() + 40;
            // Within 40 pixels of height two stops count as one row, and the next must lie further
            // right. From (20, 100), (90, 92) passes as the same row and (20, 180) as below; (20,
            // 130) is neither and fails.
            const bool sameRowOnward = qAbs(now.y() - before.y()) <= 40 && now.x() > before.x();
            QVERIFY2(below || sameRowOnward,
                     qPrintable(reached.at(i - 1) + QStringLiteral(" before ") + reached.at(i)));
        }
    }

    // Tab and Backtab go round inside the panel and never out to the conversation beside it, so
    // Escape still reaches the panel, wherever the keyboard went.
    // A command page by the keyboard: a member chosen with Space, the submit button, and its
    // question answered "取消" by Escape: the keyboard is back on the submit button, not on
    // nothing. The rows are told as what they are (several check boxes, or one choice among
    // radio buttons), and the summary of the choice is in the tree.
    void commandPagesByKeys_data()
    {
        // Each row names the QML type of the page, the prefix of its member rows, its submit
        // button and the role a member row must have. The confirmation's title is found as the
        // submit name plus "-confirm-title", so both pages must keep to that pattern.
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("rowPrefix");
        QTest::addColumn<QString>("submit");
        QTest::addColumn<int>("rowRole");
        QTest::newRow("remove") << QByteArray("RemoveRoomMembersPage") << QStringLiteral("remove-member:")
                                << QStringLiteral("remove-members-submit") << int(QAccessible::CheckBox);
        QTest::newRow("transfer") << QByteArray("TransferOwnerPage") << QStringLiteral("transfer-owner:")
                                  << QStringLiteral("transfer-owner-submit") << int(QAccessible::RadioButton);
    }

    void commandPagesByKeys()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, rowPrefix);
        QFETCH(QString, submit);
        QFETCH(int, rowRole);
        ScreensRoom room;
        test::QmlScene scene(screensCommandPageScene(page.constData()), QSize(380, 640));
        QVERIFY(scene.root());
        scene.root()->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* content = scene.window().contentItem();
        QQuickItem* member = nullptr;
        QVERIFY(waitFor([&] {
            // For the removal page this is "remove-member:staff:23". staff:23 is a plain member
            // who can be removed, so the same person serves on both pages.
            member = screensItem(content, rowPrefix + QStringLiteral("staff:23"));
            return member != nullptr;
        }));
        // Qt owns the interface and keeps it for the item, so it is not deleted here.
        QAccessibleInterface* memberFace = QAccessible::queryAccessibleInterface(member);
        QVERIFY(memberFace);
        // Compared as int, because the data column carries the role as an int.
        QCOMPARE(int(memberFace->role()), rowRole);
        QCOMPARE(memberFace->text(QAccessible::Name), QStringLiteral("张三"));

        member->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&scene.window(), Qt::Key_Space);
        // state() is asked again after the key press, so this is the row as a screen reader would
        // find it now.
        QVERIFY(memberFace->state().checked);
        QQuickItem* summary = screensItem(content, QStringLiteral("member-page-summary"));
        QVERIFY(summary);
        QAccessibleInterface* summaryFace = QAccessible::queryAccessibleInterface(summary);
        QVERIFY(summaryFace);
        QCOMPARE(summaryFace->role(), QAccessible::StaticText);
        QCOMPARE(summaryFace->text(QAccessible::Name), summary->property("text").toString());
        // Needed beside the comparison above: two empty strings would be equal as well.
        QVERIFY(!summaryFace->text(QAccessible::Name).isEmpty());

        QQuickItem* button = screensItem(content, submit);
        QVERIFY(button);
        // The focus is put on the button and the key pressed there, so the confirmation has a
        // definite place to give the keyboard back to.
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&scene.window(), Qt::Key_Space);
        QQuickItem* asked = nullptr;
        QVERIFY(waitFor([&] {
            asked = screensItem(content, submit + QStringLiteral("-confirm-title"));
            // The title may exist while the question is closed, so finding it is not enough.
            return asked && asked->isVisible();
        }));
        QTest::keyClick(&scene.window(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !asked->isVisible(); }));
        // The same item as before, not merely one with the same name: the button must survive the
        // question.
        QCOMPARE(scene.window().activeFocusItem(), button);
        // A disabled button could not be pressed again, so the keyboard would be stuck there after
        // the cancel.
        QVERIFY(button->isEnabled());
    }

    void tabStaysInThePanelAndEscapeCloses()
    {
        ScreensRoom room;
        test::QmlScene scene(kPanelBesideScene, QSize(420, 1000));
        QVERIFY(scene.root());
        QQuickItem* panel = scene.find<QQuickItem>("panel");
        panel->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* content = scene.window().contentItem();
        QVERIFY(
            waitFor([&] { return screensItem(content, QStringLiteral("room-member-staff:26")) != nullptr; }));
        QQuickItem* close = screensItem(content, QStringLiteral("desktop-room-info-close"));
        QQuickItem* outside = scene.find<QQuickItem>("outside");
        QVERIFY(close && outside);
        // Follows the visual parents upwards. The panel itself counts as inside; a null item, or
        // one under another branch, does not.
        const auto inPanel = [panel](const QQuickItem* item) {
            for (; item; item = item->parentItem()) {
                if (item == panel)
                    return true;
            }
            return false;
        };
        // The string form of the signal, because closeRequested is reached here through a plain
        // QQuickItem pointer, whose class does not declare it.
        QSignalSpy closing(panel, SIGNAL(closeRequested()));
        const struct {
            Qt::KeyboardModifiers modifiers;
        } directions[] = {{Qt::NoModifier}, {Qt::ShiftModifier}};
        // One full round for Tab and one for Shift+Tab, each from the close button back to it.
        // Every stop must be an item within the panel, so a single step out to the neighbour fails
        // at once.
        for (const auto& direction : directions) {
            close->forceActiveFocus(Qt::TabFocusReason);
            bool backAtClose = false;
            for (int press = 0; press < 80 && !backAtClose; ++press) {
                QTest::keyClick(&scene.window(), Qt::Key_Tab, direction.modifiers);
                QQuickItem* focus = scene.window().activeFocusItem();
                QVERIFY(focus);
                QVERIFY2(inPanel(focus), qPrintable(focus->objectName()));
                backAtClose = focus == close;
            }
            // Tells a closed round from a loop that merely ran out of its 80 presses.
            QVERIFY(backAtClose);
        }
        // Escape from the last control, reached backwards from the first.
        QTest::keyClick(&scene.window(), Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(inPanel(scene.window().activeFocusItem()));
        // The rounds above ended on the close button. One step back from it has to wrap to another
        // control, or the Escape below would be tried at the starting point only.
        QVERIFY(scene.window().activeFocusItem() != close);
        QTest::keyClick(&scene.window(), Qt::Key_Escape);
        // Exactly one request: Escape must not be handled both by the control and again by the
        // panel. The scene does not react to it, so the panel is still there for the last check.
        QCOMPARE(closing.count(), 1);
        // A press elsewhere (not Tab) is free to take the keyboard out.
        outside->forceActiveFocus(Qt::MouseFocusReason);
        QCOMPARE(scene.window().activeFocusItem(), outside);
    }

    // A screen reader meets each section's heading before the members under it, and hears the
    // empty search's text.
    void allMembersReadHeadingsFirst()
    {
        ScreensRoom room;
        test::QmlScene scene(kPagesScene, QSize(760, 900));
        QVERIFY(scene.root());
        scene.root()->setProperty("controller", QVariant::fromValue<QObject*>(room.f.room.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* content = scene.window().contentItem();
        QVERIFY(
            waitFor([&] { return screensItem(content, QStringLiteral("all-member:staff:23")) != nullptr; }));
        // The search for the field and the empty text starts here, so the removal page, which
        // shows the same room, cannot supply a match.
        QQuickItem* all = scene.find<QQuickItem>("all");
        QStringList names;
        // A std::function, because the lambda has to call itself by name. Each name is added
        // before those of its children, so the list has the order of a walk through the
        // accessibility tree.
        std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* face) {
            if (!face)
                return;
            names.append(face->text(QAccessible::Name));
            for (int i = 0; i < face->childCount(); ++i)
                collect(face->child(i));
        };
        // The all-members page comes first in the window, before the removal page.
        collect(QAccessible::queryAccessibleInterface(&scene.window()));
        // indexOf() finds the first occurrence. The removal page shows some of the same people,
        // but its names come later in the list, so the first hits are from the all-members page.
        const qsizetype ownerHeading = names.indexOf(QStringLiteral("群主"));
        const qsizetype owner = names.indexOf(QStringLiteral("陈总"));
        QVERIFY2(ownerHeading >= 0 && owner >= 0, qPrintable(names.join(u',')));
        QVERIFY2(ownerHeading < owner, qPrintable(names.join(u',')));
        const qsizetype adminHeading = names.indexOf(QStringLiteral("管理员"));
        // A missing name has index -1 and fails here too: a missing heading is not beyond the
        // owner, and a missing "王五" is not beyond the heading.
        QVERIFY2(adminHeading > owner && adminHeading < names.indexOf(QStringLiteral("王五")),
                 qPrintable(names.join(u',')));

        QQuickItem* search = screensItem(all, QStringLiteral("all-members-search"));
        // Matches none of the names in the room. The property is set directly, so the field needs
        // no focus and no key events.
        search->setProperty("text", QStringLiteral("没有这个人"));
        QQuickItem* empty = nullptr;
        QVERIFY(waitFor([&] {
            empty = screensItem(all, QStringLiteral("all-members-empty"));
            return empty && empty->isVisible();
        }));
        QAccessibleInterface* emptyFace = QAccessible::queryAccessibleInterface(empty);
        QVERIFY(emptyFace);
        // The text is read from the accessibility tree, so it must be exposed there and not only
        // drawn.
        QCOMPARE(emptyFace->text(QAccessible::Name), QStringLiteral("没有找到匹配的成员"));
    }
};

QTEST_MAIN(TestRoomInfoScreens)
#include "tst_room_info_screens.moc"
