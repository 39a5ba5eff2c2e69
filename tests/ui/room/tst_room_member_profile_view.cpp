// The member profile card as it shows, under both scene graphs: a person's card with the
// department still loading and then found, the signature and the management actions; an
// agent's card with the direct chat and the avatar buttons; the avatar reset's confirmation. The
// card takes the keyboard as it opens, so a screen reader tells whose card it is.
#include "../../state/picker/picker_test_kit.h"
#include "scene_graph_run.h"
#include "ui/room/room_member_profile_card.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../accessible_focus_target.h"
#include "../qml_scene.h"

#include <QAccessible>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Opens the member profile card and the agent avatar reset dialog in a QML window, then checks by
// object name, accessible name and keyboard what they show. Each test builds a ProfileView, which
// owns the scene, the card and the scripted services; open() puts a card into the scene's property
// and the dialog bound to it draws the card. A scripted call stays pending until the test answers
// or fails it, so the loading state can be looked at before the result. The waiting macros stand
// where the scene needs time to follow a change.
const QByteArray kProfileViewScene = R"(
import QtQuick
import Vandrel
Item {
    id: scene
    property RoomMemberProfileCard profile: null
    property RoomMemberProfilePresenter presenter: null
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    RoomMemberProfileDialog {
        profile: scene.profile
        reducedMotion: true
    }
    RoomAgentRestoreConfirmDialog {
        presenter: scene.presenter
    }
}
)";

// Walks the visible items breadth first from the window's content item and returns the first with
// that object name. A hidden item is dropped together with its children, so null means either
// absent or hidden, and the tests read a found item as shown. Opacity and position do not count: a
// transparent item or one outside the window is still found.
QQuickItem* profileViewItem(QQuickWindow& window, const QString& name)
{
    QList<QQuickItem*> queue{window.contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->objectName() == name)
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

// Stands in for the card's probe and answers false before it returns, so no test waits for a
// picture or a network. The function it returns is empty: there is nothing left to cancel.
std::function<void()> profileViewNoProbe(const QString&, bool, std::function<void(bool)> done)
{
    done(false);
    return {};
}

// The order of the members matters. The clock comes before the ScopedClock that refers to it, and
// the scripted calls come before the card that is given their functions. Members are destroyed in
// reverse, so the card goes while the calls and the clock still stand.
struct ProfileView {
    FakeClock clock;
    ScopedClock scoped{clock};
    ScriptedCalls<QList<ImPersonOption>, QString> people;
    ScriptedCalls<ImAgentPage, QString, std::optional<QString>, int> agentPages;
    ScriptedCalls<RoomAgentDirectPrepared, QString> prepares;
    std::unique_ptr<RoomMemberProfileCard> card;
    QmlScene scene{kProfileViewScene, QSize(900, 760)};

    // Runs before any member is destroyed, so the scene lets go of the card while the card still
    // exists and no binding reads it on the way down.
    ~ProfileView()
    {
        scene.root()->setProperty("profile", QVariant());
        scene.root()->setProperty("presenter", QVariant());
    }

    // The view owns the card, hence the null parent, and the scene only gets a pointer. The
    // returned reference holds until the view goes or open() is called again, which replaces the
    // card.
    RoomMemberProfileCard& open(RoomMemberProfileInputs inputs)
    {
        card = std::make_unique<RoomMemberProfileCard>(std::move(inputs), nullptr, &profileViewNoProbe);
        scene.root()->setProperty("profile", QVariant::fromValue(card.get()));
        return *card;
    }
    QQuickItem* item(const QString& name) { return profileViewItem(scene.window(), name); }
    // Clicks the middle of the item through the window, so the press takes the same path as a
    // user's. A missing item fails the test, but QVERIFY2 returns from this helper only: the lines
    // after the call still run.
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        FakeClock::settle();
    }
    // Moves the pointer into the corner first, so a button clicked just before is not drawn
    // hovered. False means there was no path for the picture or it could not be written; the
    // pixels are not compared with anything.
    [[nodiscard]] bool saved(const QString& name)
    {
        QTest::mouseMove(&scene.window(), QPoint(2, 2));
        FakeClock::settle();
        const QImage image = scene.window().grabWindow();
        const QString path = SceneGraphRun::screenshotPath(scene.window(), name);
        return !path.isEmpty() && image.save(path);
    }
};

} // namespace

class TestRoomMemberProfileView : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object, so what prepare() sets
    // is in place before the first window exists.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    // Follows one card from the pending department to the found one. Nothing answers the people
    // search until answerLast, so the loading row cannot vanish before it is checked and
    // photographed.
    void personCard()
    {
        ProfileView view;
        RoomMemberProfileCard& card =
            view.open(RoomMemberProfileInputs{.principal = QStringLiteral("staff:1002"),
                                              .displayName = QStringLiteral("周敏"),
                                              .signature = QStringLiteral("面料的事找我，样品当天寄出"),
                                              .roleLabel = QStringLiteral("群管理员"),
                                              .canMessage = true,
                                              .canPreviewAvatar = true,
                                              .canDemote = true,
                                              .canRemove = true,
                                              .searchPeople = view.people.function()});
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(SceneGraphRun::drawsAsRequested(view.scene.window()));
        // Either name counts as the open card. The department row is checked right after this
        // without waiting, as it belongs to the card that has just appeared.
        QTRY_VERIFY(view.item(QStringLiteral("room-member-profile-card"))
                    || view.item(QStringLiteral("room-member-profile-cover")));
        QVERIFY(view.item(QStringLiteral("room-member-profile-department-loading")));
        QVERIFY(view.saved(QStringLiteral("room-member-profile-loading.png")));

        // The answer carries the principal the card was opened with, staff:1002, and a department
        // label that the inputs did not have.
        view.people.answerLast({ImPersonOption{.principal = QStringLiteral("staff:1002"),
                                               .name = QStringLiteral("周敏"),
                                               .departmentLabel = QStringLiteral("面料采购部")}});
        QTRY_VERIFY(view.item(QStringLiteral("room-member-profile-department")));
        QVERIFY(!view.item(QStringLiteral("room-member-profile-department-loading")));
        QVERIFY(view.item(QStringLiteral("room-member-profile-role-badge")));
        // A screen reader hears whose card it is and the role they hold in the room.
        QAccessibleInterface* name =
            QAccessible::queryAccessibleInterface(view.item(QStringLiteral("room-member-profile-name")));
        QVERIFY(name);
        QCOMPARE(name->role(), QAccessible::Heading);
        QCOMPARE(name->text(QAccessible::Name), QStringLiteral("周敏"));
        QCOMPARE(
            QAccessible::queryAccessibleInterface(view.item(QStringLiteral("room-member-profile-role-badge")))
                ->text(QAccessible::Name),
            QStringLiteral("群身份：群管理员"));
        // Climbs from the name's heading to the nearest grouping, however many accessible parents
        // lie between. The loop ends with null at the top, which the next check turns into a
        // failure.
        QAccessibleInterface* group = name->parent();
        while (group && group->role() != QAccessible::Grouping)
            group = group->parent();
        QVERIFY(group);
        QCOMPARE(group->text(QAccessible::Name), QStringLiteral("成员个人资料：周敏，群管理员"));
        QVERIFY(view.item(QStringLiteral("room-member-profile-signature")));
        QVERIFY(view.item(QStringLiteral("room-member-profile-staff-id")));
        QVERIFY(view.item(QStringLiteral("room-member-profile-management")));
        // The object name is built from the principal, which has a colon of its own, and the
        // action. Only canDemote was set, so demote is there and promote is not.
        QVERIFY(view.item(QStringLiteral("room-member-action:staff:1002:demote")));
        QVERIFY(!view.item(QStringLiteral("room-member-action:staff:1002:promote")));
        // canPreviewAvatar is set, yet the probe answered false, and the preview stays out.
        QVERIFY(!view.item(QStringLiteral("room-member-profile-avatar-preview")));
        QVERIFY(view.saved(QStringLiteral("room-member-profile-person.png")));

        // Choosing a management action closes the card. The view still owns the object, so the
        // reference can be asked afterwards.
        view.click(QStringLiteral("room-member-action:staff:1002:remove"));
        QVERIFY(card.closed());
    }

    // Takes an agent's card through a failed direct chat and then the avatar reset. The failure
    // leaves the card open, which is why the restore button can be clicked on the same card.
    void agentCard()
    {
        ProfileView view;
        RoomMemberProfilePresenter presenter;
        view.scene.root()->setProperty("presenter", QVariant::fromValue(&presenter));
        RoomMemberProfileCard& card =
            view.open(RoomMemberProfileInputs{.principal = QStringLiteral("agent:fabric-helper"),
                                              .displayName = QStringLiteral("面料助手"),
                                              .isAgent = true,
                                              .canManageAgentAvatar = true,
                                              .agentAvatarCustomized = true,
                                              .listAgents = view.agentPages.function(),
                                              .prepareAgentDirectChat = view.prepares.function()});
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        // The agent's id is the principal without its "agent:" prefix. The button for the direct
        // chat is waited for only after this page has arrived.
        view.agentPages.answerLast(ImAgentPage{.agents = {ImAgent{.agentId = QStringLiteral("fabric-helper"),
                                                                  .displayName = QStringLiteral("面料助手"),
                                                                  .runtimeKind = QStringLiteral("hosted"),
                                                                  .shared = true}}});
        QTRY_VERIFY(view.item(QStringLiteral("room-agent-profile-message")));
        QVERIFY(view.item(QStringLiteral("room-agent-profile-badge")));
        QVERIFY(view.item(QStringLiteral("room-agent-profile-change-avatar")));
        QVERIFY(view.item(QStringLiteral("room-agent-profile-restore-avatar")));
        view.click(QStringLiteral("room-agent-profile-message"));
        // One click prepares one chat. The call is still pending here, so the next line can fail
        // it and bring up the error text.
        QCOMPARE(view.prepares.count(), 1);
        view.prepares.failLast(std::runtime_error("x"));
        QTRY_VERIFY(view.item(QStringLiteral("room-agent-profile-direct-failed")));
        QVERIFY(view.saved(QStringLiteral("room-member-profile-agent.png")));

        view.click(QStringLiteral("room-agent-profile-restore-avatar"));
        QVERIFY(card.closed());

        // The reset's confirmation, answered "取消" by Enter's default and by its button.
        bool answered = false;
        // Starts as true, so the check on it fails only if the signal carried false; that the
        // signal came at all is what the other flag proves.
        bool answer = true;
        QObject::connect(&presenter, &RoomMemberProfilePresenter::restoreAnswered, [&](bool yes) {
            answered = true;
            answer = yes;
        });
        // Started and not waited for: the answer comes from the click further down, so waiting
        // here would hold up the very click that ends it.
        guardedStart(presenter.confirmRestore(true));
        QTRY_VERIFY(view.item(QStringLiteral("room-agent-restore-confirm-card")));
        QVERIFY(view.item(QStringLiteral("room-agent-restore-default-avatar-preview")));
        QVERIFY(view.saved(QStringLiteral("room-agent-restore-confirm.png")));
        view.click(QStringLiteral("room-agent-restore-confirm-action"));
        QVERIFY(answered);
        QVERIFY(answer);
        QTRY_VERIFY(!view.item(QStringLiteral("room-agent-restore-confirm-card")));
    }

    void cardTakesTheKeyboardAsItOpens_data()
    {
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("close");
        // A person's card is named with the person and the role, an agent's with a fixed title.
        // The close buttons differ in name as well, so each row brings its own.
        QTest::newRow("a person's") << false << QStringLiteral("成员个人资料：周敏，群管理员")
                                    << QStringLiteral("关闭成员资料");
        QTest::newRow("an agent's") << true << QStringLiteral("机器人资料") << QStringLiteral("关闭");
    }

    // The card opening takes the keyboard on the card shown, named whose it is: a screen reader
    // tells the card. The layer's content took it before, which tells nothing, and the reader
    // named the window beneath ("工作台"). Tab goes on to the card's close button, Escape closes.
    void cardTakesTheKeyboardAsItOpens()
    {
        QFETCH(bool, agent);
        QFETCH(QString, name);
        QFETCH(QString, close);
        ProfileView view;
        QQuickWindow& window = view.scene.window();
        // Puts the keyboard on the scene's root first, so the card has to take it over and cannot
        // pass by holding it from the start.
        view.scene.root()->forceActiveFocus();
        // Both branches give a reference to the view's own card, so nothing is copied. Neither
        // scripted service is answered in this test: the card must take the keyboard while its
        // data is still loading.
        RoomMemberProfileCard& card =
            agent ? view.open(RoomMemberProfileInputs{.principal = QStringLiteral("agent:fabric-helper"),
                                                      .displayName = QStringLiteral("面料助手"),
                                                      .isAgent = true,
                                                      .listAgents = view.agentPages.function(),
                                                      .prepareAgentDirectChat = view.prepares.function()})
                  : view.open(RoomMemberProfileInputs{.principal = QStringLiteral("staff:1002"),
                                                      .displayName = QStringLiteral("周敏"),
                                                      .roleLabel = QStringLiteral("群管理员"),
                                                      .canMessage = true,
                                                      .searchPeople = view.people.function()});
        // Looks up the focus holder anew on each call, so QTRY_COMPARE can follow it as it moves.
        // No holder, or one without an accessible interface, reads as an empty name, which matches
        // no expected one.
        const auto holderName = [&window]() {
            QQuickItem* holder = window.activeFocusItem();
            QAccessibleInterface* face = holder ? QAccessible::queryAccessibleInterface(holder) : nullptr;
            return face ? face->text(QAccessible::Name) : QString();
        };
        QTRY_COMPARE(holderName(), name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window.activeFocusItem());
        QCOMPARE(face->role(), QAccessible::Grouping);
        // The item accessibility reports as focused must be the one that holds the keyboard; the
        // two are found by separate ways and could part.
        QVERIFY2(test::accessibleFocusTarget(window) == window.activeFocusItem(),
                 qPrintable(test::accessibleFocusText(window)));
        // The ring marks the card that holds the keyboard.
        QVERIFY(view.item(QStringLiteral("focus-ring")));
        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_COMPARE(holderName(), close);
        // Escape is sent while the close button has the focus, so it has to work from inside the
        // card and not just from the card itself.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(card.closed());
    }
};

QTEST_MAIN(TestRoomMemberProfileView)
#include "tst_room_member_profile_view.moc"
