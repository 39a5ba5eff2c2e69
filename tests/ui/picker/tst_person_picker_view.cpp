// The people picker as it shows, under both scene graphs: the direct dialog with its entries and
// the shared agents, the group dialog's two panes with picks, departments and the create action,
// the single column of a narrow or pushed page, the member-adding page with its failures, and the
// "添加 Agent" page. Taps, Escape and the accessible names of the controls.

#include "../../state/picker/picker_test_kit.h"
#include "scene_graph_run.h"
#include "ui/picker/agent_picker_model.h"
#include "ui/picker/person_picker_page_model.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The root keeps the model in a property of its own and binds it on to the dialog, so
// PickerView::open can set pickerModel on the root without reaching the dialog. It starts as null
// because the scene is loaded before the model exists.
const QByteArray kPickerDialogScene = R"(
import QtQuick
import Vandrel
Item {
    id: scene
    property PersonPickerPageModel pickerModel: null
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    PersonPickerDialog {
        pickerModel: scene.pickerModel
    }
}
)";

// Here the page itself is the root, so the same setProperty call in PickerView::open sets the
// page's own pickerModel. That shared property name is what lets one fixture drive both scenes;
// renaming it in one of them would break open for that scene.
const QByteArray kPickerPageScene = R"(
import QtQuick
import Vandrel
PersonPickerPage {
    anchors.fill: parent
    focus: true
}
)";

// The two counters on the root record which signal the button sent and how often. The test reads
// them by name through property(), so they must stay on the root item.
const QByteArray kComposeScene = R"(
import QtQuick
import Vandrel
Item {
    property int directs: 0
    property int groups: 0
    anchors.fill: parent
    ImComposeButton {
        x: 200
        y: 20
        directAvailable: true
        groupAvailable: true
        onDirectRequested: parent.directs += 1
        onGroupRequested: parent.groups += 1
    }
}
)";

// The compose button beside a field that what a chosen entry opens would give the keyboard to.
const QByteArray kComposeKeyboardScene = R"(
import QtQuick
import Vandrel
Item {
    property int groups: 0
    property bool buttonHeldFocus: false
    anchors.fill: parent
    ImComposeButton {
        id: compose
        x: 200
        y: 20
        directAvailable: true
        groupAvailable: true
        onGroupRequested: {
            parent.groups += 1
            parent.buttonHeldFocus = compose.activeFocus
            opened.forceActiveFocus()
        }
    }
    TextInput {
        id: opened
        objectName: "compose-opened"
        y: 160
        width: 100
        height: 20
    }
}
)";

// The page is the root and gets its model through pageModel, set by addAgentPage after loading,
// not through the pickerModel property that PickerView uses.
const QByteArray kAgentPageScene = R"(
import QtQuick
import Vandrel
AgentPickerPage {
    anchors.fill: parent
}
)";

// The number becomes the principal: 1003 gives "staff:1003". The tests look rows up by object
// names ending in that principal, such as "picker-person:staff:1003", so the prefix has to agree
// with those strings.
ImPersonOption viewPerson(int number, const QString& name,
                          const QString& department = QStringLiteral("面料部"))
{
    return ImPersonOption{.principal = QStringLiteral("staff:%1").arg(number),
                          .name = name,
                          .departmentLabel = department,
                          .avatarUrl = std::nullopt};
}

// The tests pick from this list by position as well as by principal: index 0 is staff:1002 and
// index 4 is staff:1006. Inserting or reordering entries changes what the scripted resolve answers
// contain. One entry has an empty department, so a row without a department label is drawn too.
const QList<ImPersonOption> kRecentColleagues{
    viewPerson(1002, QStringLiteral("周敏"), QStringLiteral("面料采购部")),
    viewPerson(1003, QStringLiteral("陈刚"), QStringLiteral("仓储物流部")),
    viewPerson(1004, QStringLiteral("王雪"), QStringLiteral("设计中心")),
    viewPerson(1005, QStringLiteral("李明"), QStringLiteral("")),
    viewPerson(1006, QStringLiteral("赵婷"), QStringLiteral("财务部")),
};

// Builds the answer to a scripted resolve from the same people the rows were made of. The total is
// simply the length of the list, so callers must pass each person once; a duplicate would be
// counted twice.
DirectorySelectionSnapshot viewMembers(const QList<ImPersonOption>& people)
{
    DirectorySelectionSnapshot snapshot;
    snapshot.uniqueTotal = int(people.size());
    for (const ImPersonOption& person : people)
        snapshot.members.append(DirectorySelectionMember{
            .principal = person.principal, .name = person.name, .departmentName = person.departmentLabel});
    return snapshot;
}

// The path runs from the top of the organisation down to the department itself, and its last part
// becomes the name: {"总公司", "面料事业部"} is named "面料事业部". The path must not be empty, since last()
// needs an element.
DirectoryDepartment viewDepartment(const QString& id, const QStringList& path)
{
    return DirectoryDepartment{.departmentId = id, .name = path.last(), .path = path};
}

// The first visible item called `name` in the window's visual tree (the dialog lives in the
// window's overlay, outside the scene's root).
QQuickItem* shownItem(QQuickWindow& window, const QString& name)
{
    // A breadth-first walk: items are taken from the front and children appended at the back, so
    // among several visible items of one name the one nearest the window's root wins.
    QList<QQuickItem*> queue{window.contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        // Skipping a hidden item skips its whole subtree, which is right because an item under a
        // hidden parent is not visible either.
        if (!item->isVisible())
            continue;
        if (item->objectName() == name)
            return item;
        queue.append(item->childItems());
    }
    // Null means absent or hidden alike, so the tests use !item(name) to check that something is
    // not shown, whether it was unloaded or only made invisible.
    return nullptr;
}

// Gives the point in window coordinates, as QTest::mouseClick expects them, rounded to whole
// pixels. The item must not be null.
QPoint centreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Every visible control in `root` that a user can reach carries a role and a name.
QStringList unnamedControls(QQuickItem* root)
{
    QStringList unnamed;
    QList<QQuickItem*> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (!item->isVisible())
            continue;
        // Children are queued before the tab-stop check below, so the controls inside a plain
        // container are still visited although the container itself is passed over.
        queue.append(item->childItems());
        if (!item->activeFocusOnTab())
            continue;
        // A control counts as unnamed when it has no accessible interface, no role, only the
        // generic Client role, or an empty name. An item without an object name is reported by its
        // class name, so a failed comparison with the empty list still says what to look for.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        if (!accessible || accessible->role() == QAccessible::NoRole
            || accessible->role() == QAccessible::Client || accessible->text(QAccessible::Name).isEmpty())
            unnamed.append(item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                        : item->objectName());
    }
    return unnamed;
}

// Waits until every visible canvas called `name` in the window's visual tree shows a mark on
// `background`: the line icons paint after the frame that first shows them.
bool iconsDrawnIn(QQuickWindow& window, const QString& name, const QColor& background)
{
    // The icons are collected once, before the waiting starts. An icon that appears later is not
    // waited for, so callers first check that the part of the page they mean is shown.
    QList<QQuickItem*> icons;
    QList<QQuickItem*> queue{window.contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (!item->isVisible())
            continue;
        // An icon without a size has no pixels that could ever differ from the background, so
        // including it would make the wait below run out.
        if (item->objectName() == name && item->width() > 0 && item->height() > 0)
            icons.append(item);
        queue.append(item->childItems());
    }
    // Finding nothing has to fail here: the loop below would go through an empty list without
    // objection and report success for icons that are not there.
    if (icons.isEmpty()) {
        qWarning("no visible item called %s", qPrintable(name));
        return false;
    }
    // Each round grabs the window afresh, because an icon still blank in one frame may be painted
    // in the next. The round succeeds only if every collected icon is marked in the same picture.
    return waitFor([&] {
        const QImage image = window.grabWindow();
        for (const QQuickItem* icon : std::as_const(icons)) {
            // The icon's rectangle is widened to whole pixels and clipped to the picture, which
            // keeps pixelColor within range. An icon wholly outside the window is left with an
            // empty area, stays unmarked and makes the wait fail.
            const QRect area = icon->mapRectToScene(icon->boundingRect()).toAlignedRect() & image.rect();
            bool marked = false;
            for (int y = area.top(); y <= area.bottom() && !marked; ++y) {
                for (int x = area.left(); x <= area.right() && !marked; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The differences of the three channels are added and must exceed 48. On
                    // white, a pixel of (239, 239, 239) differs by 16 + 16 + 16 = 48 and does not
                    // count, while (238, 239, 239) gives 49 and does. Passing the wrong background
                    // would let any pixel count as a mark.
                    marked = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                                 + qAbs(c.blue() - background.blue())
                             > 48;
                }
            }
            if (!marked)
                return false;
        }
        return true;
    });
}

// One picker on show, with its scripted sources from the base. The order of the members matters,
// as they are destroyed in reverse: the scene goes first, while the model its bindings point to
// still exists, then the model, then the scoped clock before the clock it refers to. The base with
// the scripts outlives them all.
struct PickerView : PickerScripts {
    FakeClock clock;
    ScopedClock scoped{clock};
    // Empty until open is called. The scene holds only a plain pointer to this object, so
    // ownership stays here.
    std::unique_ptr<PersonPickerPageModel> model;
    QmlScene scene;

    PickerView(const QByteArray& qml, QSize size)
        : scene(qml, size)
    {
    }

    // Creates the model and hands it to the loaded scene. The caller then answers the scripted
    // calls by hand, so a test decides when each listing arrives and can look at the page before
    // and after. Only the direct mode passes true as the last argument of pickerSources.
    PersonPickerPageModel& open(PersonPickerMode mode, bool asDialog, bool directory,
                                QStringList existing = {})
    {
        // staff:1001 is excluded in every test built on this fixture, and the sample colleagues
        // start at 1002, so none of them is affected by the exclusion.
        model = std::make_unique<PersonPickerPageModel>(
            PersonPickerOptions{.mode = mode,
                                .excludedPrincipals = {QStringLiteral("staff:1001")},
                                .existingMembers = existing,
                                .presentAsDialog = asDialog},
            pickerSources(true, directory, mode == PersonPickerMode::direct));
        // The property is set by name on the root, whichever of the two picker scenes was loaded.
        // From here on the QML bindings see the model.
        scene.root()->setProperty("pickerModel", QVariant::fromValue(model.get()));
        return *model;
    }

    QQuickItem* item(const QString& name) { return shownItem(scene.window(), name); }
    // Clicks with a real mouse event at the centre of the item, so the press takes the path a
    // user's would, and an item lying on top would receive it instead. Settling afterwards lets
    // the effects run before the caller's next check.
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centreOf(target));
        FakeClock::settle();
    }
    // The click puts the keyboard in the field, and the text then goes to whatever item holds the
    // focus, not to the named one. The name may belong to a frame around the real input:
    // "picker-search-field" is clicked in one test, while another finds the focus on
    // "picker-search-input".
    void type(const QString& field, const QString& text)
    {
        click(field);
        // What an input method commits: the way Chinese text arrives.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        // The next line sends the event to this item, so a missing focus must be caught before it.
        QVERIFY(scene.window().activeFocusItem());
        QCoreApplication::sendEvent(scene.window().activeFocusItem(), &commit);
        FakeClock::settle();
    }
    // The background is the colour directly behind the icon, which differs from place to place:
    // the default suits the entry and bar icons, while the search icon, the error icon and the
    // compose button pass their own.
    [[nodiscard]] bool iconsDrawn(const QString& icon, const QColor& background = Theme::background())
    {
        return iconsDrawnIn(scene.window(), icon, background);
    }
    [[nodiscard]] bool saved(const QString& name)
    {
        // No row under the pointer: the picture shows the rows at rest.
        QTest::mouseMove(&scene.window(), QPoint(2, 2));
        FakeClock::settle();
        // The grab comes after the pointer has moved away and the scene has settled, so hover
        // effects are gone from the picture. An empty path counts as a failure, as does an image
        // that cannot be written.
        const QImage image = scene.window().grabWindow();
        const QString path = SceneGraphRun::screenshotPath(scene.window(), name);
        return !path.isEmpty() && image.save(path);
    }
};

} // namespace

// Each private slot is a test of its own, building its scene and model from nothing, so no state
// passes from one to the next. The scripted calls stand in for the server: a test acts, checks the
// waiting state, answers the call and checks the result.
class TestPersonPickerView : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object, which leaves room for
    // settings that must be in place before any window or scene graph exists.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    // The direct dialog from opening to closing. A tap on a person starts the chat at once, which
    // is why there is no check mark on the rows and no heading for recent people here.
    void directDialog()
    {
        PickerView view(kPickerDialogScene, QSize(1200, 900));
        PersonPickerPageModel& page = view.open(PersonPickerMode::direct, true, true);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.recents.answerLast(ImPeoplePage{.items = kRecentColleagues});
        QTRY_VERIFY(view.item(QStringLiteral("person-picker-dialog-surface")));
        QQuickItem* surface = view.item(QStringLiteral("person-picker-dialog-surface"));
        QCOMPARE(surface->size(), QSizeF(560, 720));
        QVERIFY(view.item(QStringLiteral("picker-close")));
        QVERIFY(!view.item(QStringLiteral("picker-back")));
        QVERIFY(view.item(QStringLiteral("picker-agent-entry")));
        QVERIFY(view.item(QStringLiteral("picker-mobile-department-entry")));
        QVERIFY(!view.item(QStringLiteral("picker-recent-label")));
        QVERIFY(view.item(QStringLiteral("picker-person:staff:1002")));
        QVERIFY(!view.item(QStringLiteral("picker-person-check:staff:1002")));
        // The root listing is asked in advance, once the dialog has been drawn.
        QTRY_COMPARE(view.departments.count(), 1);
        QVERIFY(view.iconsDrawn(QStringLiteral("picker-entry-icon")));
        QVERIFY(view.iconsDrawn(QStringLiteral("picker-bar-action-icon")));
        QVERIFY(view.saved(QStringLiteral("person-picker-direct.png")));
        QCOMPARE(unnamedControls(view.scene.window().contentItem()), QStringList());

        // One tap is the whole choice: the call goes out with that person, the loading mark stays
        // while it is unanswered, and the room id that comes back closes the page. The surface is
        // waited for because the model reports closed before the dialog need be gone from the
        // window.
        view.click(QStringLiteral("picker-person:staff:1003"));
        QCOMPARE(view.directs.count(), 1);
        QCOMPARE(view.directs.argument(0).principal, QStringLiteral("staff:1003"));
        QVERIFY(view.item(QStringLiteral("picker-submit-loading")));
        view.directs.answerLast(QStringLiteral("room-d1003"));
        QVERIFY(page.closed());
        QTRY_VERIFY(!view.item(QStringLiteral("person-picker-dialog-surface")));
    }

    // Starting a chat starts with a name: the direct dialog opens with the keyboard in its search.
    void directDialogSearchTakesTheKeyboard()
    {
        PickerView view(kPickerDialogScene, QSize(1200, 900));
        PersonPickerPageModel& page = view.open(PersonPickerMode::direct, true, true);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.recents.answerLast(ImPeoplePage{.items = kRecentColleagues});
        QTRY_VERIFY(view.item(QStringLiteral("picker-search-input")));
        QTRY_COMPARE(view.scene.window().activeFocusItem(), view.item(QStringLiteral("picker-search-input")));
        // The text is sent without a click first, unlike in PickerView::type, so it reaches the
        // search only if the dialog itself put the keyboard there.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("林"));
        QCoreApplication::sendEvent(view.scene.window().activeFocusItem(), &commit);
        FakeClock::settle();
        QCOMPARE(page.searchText(), QStringLiteral("林"));
    }

    // The shared agents inside the direct dialog, opened without a directory. A chat that fails to
    // start must not close the picker, and its message has to be readable among the people after
    // going back.
    void directDialogAgents()
    {
        PickerView view(kPickerDialogScene, QSize(1200, 900));
        PersonPickerPageModel& page = view.open(PersonPickerMode::direct, true, false);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.recents.answerLast(ImPeoplePage{.items = kRecentColleagues});
        QTRY_VERIFY(view.item(QStringLiteral("picker-agent-entry")));
        view.click(QStringLiteral("picker-agent-entry"));
        QVERIFY(page.agentView());
        // The answer carries a cursor for a next page, which is what makes the "shared-agent-more"
        // action appear alongside the three agents.
        view.agentPages.answerLast(ImAgentPage{.agents = {ImAgent{.agentId = QStringLiteral("fabric-helper"),
                                                                  .displayName = QStringLiteral("面料助手"),
                                                                  .runtimeKind = QStringLiteral("connector"),
                                                                  .shared = true},
                                                          ImAgent{.agentId = QStringLiteral("quote-bot"),
                                                                  .displayName = QStringLiteral("报价机器人"),
                                                                  .runtimeKind = QStringLiteral("hub-mini"),
                                                                  .shared = true},
                                                          ImAgent{.agentId = QStringLiteral("sizer"),
                                                                  .displayName = QStringLiteral("尺码顾问"),
                                                                  .runtimeKind = QStringLiteral("codex"),
                                                                  .shared = true}},
                                               .nextCursor = QStringLiteral("c2")});
        QTRY_VERIFY(view.item(QStringLiteral("shared-agent:fabric-helper")));
        QVERIFY(view.item(QStringLiteral("shared-agent-more")));
        QVERIFY(view.item(QStringLiteral("shared-agent-search")));
        QVERIFY(view.item(QStringLiteral("picker-back")));
        // The agent view fills the single column: only its back action.
        QVERIFY(!view.item(QStringLiteral("picker-close")));
        QCOMPARE(view.item(QStringLiteral("picker-title"))->property("text").toString(),
                 QStringLiteral("选择 Shared Agent"));
        // The search icon lies on the page background instead of the default colour, so that is
        // what its pixels are compared with.
        QVERIFY(view.iconsDrawn(QStringLiteral("picker-search-icon"), Theme::pageBackground()));
        QVERIFY(view.saved(QStringLiteral("person-picker-direct-agents.png")));
        QCOMPARE(unnamedControls(view.scene.window().contentItem()), QStringList());

        view.click(QStringLiteral("shared-agent:quote-bot"));
        QCOMPARE(view.agentChats.argument(0).agentId, QStringLiteral("quote-bot"));
        // Any exception will do here: the text checked below is the picker's own sentence for a
        // failed agent chat and does not contain the "x" from the exception.
        view.agentChats.failLast(std::runtime_error("x"));
        view.click(QStringLiteral("picker-back"));
        QVERIFY(!page.agentView());
        QTRY_VERIFY(view.item(QStringLiteral("picker-error-line")));
        QCOMPARE(view.item(QStringLiteral("picker-error-line"))->property("text").toString(),
                 QStringLiteral("发起 Agent 会话失败，请重试"));
    }

    // Group mode in a window wide enough for two panes: people on the left to pick from and the
    // picked ones in their own pane. Picks go through a resolve step, and the group can be created
    // only after its answer.
    void groupDialogTwoPanes()
    {
        PickerView view(kPickerDialogScene, QSize(1200, 900));
        PersonPickerPageModel& page = view.open(PersonPickerMode::group, true, true);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.recents.answerLast(ImPeoplePage{.items = kRecentColleagues});
        // An empty root listing answers the directory request, so only the recent people take part
        // in this test.
        view.departments.answerLast(DirectoryDepartmentPage{});
        QTRY_VERIFY(view.item(QStringLiteral("picker-desktop-group-layout")));
        QCOMPARE(view.item(QStringLiteral("person-picker-dialog-surface"))->size(), QSizeF(920, 700));
        QVERIFY(view.item(QStringLiteral("picker-desktop-selected-pane")));
        QVERIFY(view.item(QStringLiteral("picker-recent-label")));
        QVERIFY(view.item(QStringLiteral("picker-selected-hint")));
        for (const char* picked :
             {"picker-person:staff:1002", "picker-person:staff:1004", "picker-person:staff:1005"})
            view.click(QString::fromLatin1(picked));
        QVERIFY(view.item(QStringLiteral("picker-resolve-loading")));
        // The picks are made but not yet resolved, and creating has to stay blocked in between, or
        // a group could be made from a selection whose members are not settled.
        QVERIFY(!page.canCreateGroup());
        // The fake clock is moved past the delay between picking and resolving; nothing waits in
        // real time. Three picks in a row are then answered by a single snapshot.
        view.clock.advance(150ms);
        // Positions 0, 2 and 3 of the sample list are staff:1002, staff:1004 and staff:1005, the
        // same three that were clicked. The heading below must therefore count 3.
        view.resolves.answerLast(
            viewMembers({kRecentColleagues[0], kRecentColleagues[2], kRecentColleagues[3]}));
        QTRY_VERIFY(view.item(QStringLiteral("picker-selected-person:staff:1004")));
        QVERIFY(view.item(QStringLiteral("picker-person-check:staff:1002")));
        QCOMPARE(view.item(QStringLiteral("picker-selected-heading"))->property("text").toString(),
                 QStringLiteral("已选 3 人"));
        QVERIFY(page.canCreateGroup());
        QVERIFY(view.iconsDrawn(QStringLiteral("picker-entry-icon")));
        QVERIFY(view.saved(QStringLiteral("person-picker-group.png")));
        QCOMPARE(unnamedControls(view.scene.window().contentItem()), QStringList());

        view.type(QStringLiteral("picker-group-title"), QStringLiteral("春季面料群"));
        QCOMPARE(page.groupTitle(), QStringLiteral("春季面料群"));
        view.click(QStringLiteral("picker-create-group"));
        QCOMPARE(view.groups.count(), 1);
        // The title is the first argument of the create call, so this checks that the typed text
        // reached the request and not only the model.
        QCOMPARE(std::get<0>(view.groups.arguments(0)), QStringLiteral("春季面料群"));
        view.groups.answerLast(QStringLiteral("room-g1"));
        // The room id from the answer is what the session closes with, so whoever opened the
        // picker can learn which room was made.
        QCOMPARE(page.session()->closedWith(), QStringLiteral("room-g1"));
    }

    // Goes down into the departments and back up again, by keyboard where possible. Each step
    // hides the control that had the focus, so the test follows where the keyboard lands after
    // every one of them.
    void groupDialogDepartments()
    {
        PickerView view(kPickerDialogScene, QSize(1200, 900));
        PersonPickerPageModel& page = view.open(PersonPickerMode::group, true, true);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.recents.answerLast(ImPeoplePage{.items = kRecentColleagues});
        const DirectoryDepartmentPage root{
            .departments = {viewDepartment(QStringLiteral("d-fabric"),
                                           {QStringLiteral("总公司"), QStringLiteral("面料事业部")}),
                            viewDepartment(QStringLiteral("d-design"),
                                           {QStringLiteral("总公司"), QStringLiteral("设计中心")})}};
        view.departments.answerLast(root);
        QTRY_VERIFY(view.item(QStringLiteral("picker-mobile-department-entry")));
        // "按部门选择" by the keyboard: it is hidden with the people, and the keyboard goes to
        // the way back.
        const auto focusName = [&view] {
            // With no focus item the name is empty, so a comparison fails or is tried again by
            // QTRY_COMPARE instead of reading through a null pointer.
            const QQuickItem* focus = view.scene.window().activeFocusItem();
            return focus ? focus->objectName() : QString();
        };
        view.item(QStringLiteral("picker-mobile-department-entry"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        FakeClock::settle();
        QVERIFY(view.item(QStringLiteral("picker-directory-loading")));
        QTRY_COMPARE(focusName(), QStringLiteral("picker-back"));
        // Entering the view shows the loading state again, and the same root listing answers it.
        // The first answer above served the request made while the people were still on show.
        view.departments.answerLast(root);
        QTRY_VERIFY(view.item(QStringLiteral("picker-department:d-fabric")));
        // A department is one stop named "进入…"; its chevron does the same for the pointer and is
        // no second stop of that name.
        QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(
            view.item(QStringLiteral("picker-department-open:d-fabric")));
        QVERIFY(opener);
        const QString openName = opener->text(QAccessible::Name);
        QVERIFY(!openName.isEmpty());
        // The same walk as in unnamedControls, but it gathers the tab stops whose accessible name
        // equals the opener's. The comparison below allows exactly one, so a second stop with that
        // name, or a missing one, fails.
        QStringList sameNamed;
        QList<QQuickItem*> queue{view.scene.window().contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            if (!item->isVisible())
                continue;
            queue.append(item->childItems());
            if (!item->activeFocusOnTab())
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
            if (face && face->text(QAccessible::Name) == openName)
                sameNamed.append(item->objectName());
        }
        QCOMPARE(sameNamed, QStringList{QStringLiteral("picker-department-open:d-fabric")});
        view.click(QStringLiteral("picker-department-open:d-fabric"));
        // Opening a department needs two answers: its child departments here and its people
        // through the resolve that follows. Unlike the resolve after a pick, this one is answered
        // without moving the clock.
        view.departments.answerLast(DirectoryDepartmentPage{
            .departments = {viewDepartment(QStringLiteral("d-knit"),
                                           {QStringLiteral("总公司"), QStringLiteral("面料事业部"),
                                            QStringLiteral("针织组")}),
                            viewDepartment(QStringLiteral("d-woven"),
                                           {QStringLiteral("总公司"), QStringLiteral("面料事业部"),
                                            QStringLiteral("梭织组")})}});
        view.resolves.answerLast(viewMembers({kRecentColleagues[0], kRecentColleagues[1]}));
        QTRY_VERIFY(view.item(QStringLiteral("picker-person:staff:1003")));
        // Selecting the department is separate from opening it: the listing stays where it is, and
        // the session records the department. The resolve this starts is left unanswered on
        // purpose of the check below, which expects the loading mark.
        view.click(QStringLiteral("picker-department-select:d-knit"));
        QVERIFY(page.session()->isDepartmentSelected(QStringLiteral("d-knit")));
        QVERIFY(view.item(QStringLiteral("picker-select-all")));
        QVERIFY(view.item(QStringLiteral("picker-department-breadcrumb:1")));
        QVERIFY(view.item(QStringLiteral("picker-resolve-loading")));
        // Departments: no close in the two panes' department view? It stays, the view is not
        // a single column.
        QVERIFY(view.item(QStringLiteral("picker-close")));
        QVERIFY(view.iconsDrawn(QStringLiteral("picker-department-folder")));
        QVERIFY(view.saved(QStringLiteral("person-picker-group-departments.png")));
        QCOMPARE(unnamedControls(view.scene.window().contentItem()), QStringList());

        // Escape goes up one level instead of closing.
        QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
        FakeClock::settle();
        QVERIFY(!page.closed());
        QVERIFY(page.departmentView());
        QTRY_VERIFY(!view.item(QStringLiteral("picker-department-breadcrumb:1")));
        // One Escape led from the department to the root listing, and the keyboard stays on the
        // way back. That makes Return the next step out, from the root listing to the people.
        QCOMPARE(focusName(), QStringLiteral("picker-back"));
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        FakeClock::settle();
        QVERIFY(!page.departmentView());
        // Back among the people, the keyboard is on "按部门选择" again.
        QTRY_COMPARE(focusName(), QStringLiteral("picker-mobile-department-entry"));
        // With no department level left to leave, the same key now closes the picker.
        QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
        FakeClock::settle();
        QVERIFY(page.closed());
    }

    // Both rows must end in a single column for different reasons: the pushed page although it has
    // 900 pixels, because it is not a dialog, and the dialog because 740 pixels are too narrow for
    // two panes.
    void pageSingleColumn_data()
    {
        QTest::addColumn<bool>("asDialog");
        QTest::addColumn<int>("width");
        QTest::newRow("pushed page") << false << 900;
        QTest::newRow("narrow dialog") << true << 740;
    }
    void pageSingleColumn()
    {
        QFETCH(bool, asDialog);
        QFETCH(int, width);
        // Both rows load the page scene; asDialog reaches only the model's options. The layout is
        // thus decided by the options and the width, not by the dialog item around the page.
        PickerView view(kPickerPageScene, QSize(width, 720));
        PersonPickerPageModel& page = view.open(PersonPickerMode::group, asDialog, true);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.recents.answerLast(ImPeoplePage{.items = kRecentColleagues});
        QTRY_VERIFY(view.item(QStringLiteral("picker-single-column")));
        QVERIFY(!view.item(QStringLiteral("picker-desktop-selected-pane")));
        QVERIFY(view.item(QStringLiteral("picker-selected-none")));
        // Exactly one of the two ways out may show in each row: back for the pushed page, close
        // for the dialog. Comparing with the flag checks presence and absence at once.
        QCOMPARE(view.item(QStringLiteral("picker-back")) != nullptr, !asDialog);
        QCOMPARE(view.item(QStringLiteral("picker-close")) != nullptr, asDialog);
        view.click(QStringLiteral("picker-person:staff:1003"));
        view.click(QStringLiteral("picker-person:staff:1006"));
        view.clock.advance(150ms);
        // Positions 1 and 4 are staff:1003 and staff:1006, the two people just clicked.
        view.resolves.answerLast(viewMembers({kRecentColleagues[1], kRecentColleagues[4]}));
        QTRY_VERIFY(view.item(QStringLiteral("picker-selected-person:staff:1006")));
        QCOMPARE(view.item(QStringLiteral("picker-selected-count"))->property("text").toString(),
                 QStringLiteral("已选 2 人"));
        QVERIFY(view.item(QStringLiteral("picker-create-group")));
        QVERIFY(view.iconsDrawn(QStringLiteral("picker-entry-icon")));
        // Only one of the two rows saves a picture, since both would write under the same file
        // name.
        if (!asDialog)
            QVERIFY(view.saved(QStringLiteral("person-picker-group-page.png")));
        // A chip removed by the keyboard hands it to the next chip's remove button; the last
        // one, past the emptied strip.
        view.item(QStringLiteral("picker-selected-remove:staff:1003"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view.scene.window(), Qt::Key_Space);
        FakeClock::settle();
        QVERIFY(!page.session()->isPicked(QStringLiteral("staff:1003")));
        QTRY_COMPARE(view.scene.window().activeFocusItem()->objectName(),
                     QStringLiteral("picker-selected-remove:staff:1006"));
        // The key goes to whatever has the focus, so this removes staff:1006 only because the
        // previous removal handed the keyboard to that chip's button.
        QTest::keyClick(&view.scene.window(), Qt::Key_Space);
        FakeClock::settle();
        QVERIFY(!page.session()->isPicked(QStringLiteral("staff:1006")));
        QTRY_VERIFY(view.item(QStringLiteral("picker-selected-none")));
        // With the last chip gone there is no button left to pass the keyboard to. The test does
        // not fix which item takes over, only that it is visible and a tab stop, so keyboard users
        // are not stranded on something hidden.
        QQuickItem* after = view.scene.window().activeFocusItem();
        QVERIFY(after);
        QVERIFY2(after->isVisible() && after->activeFocusOnTab(), qPrintable(after->objectName()));
        // By the pointer, too.
        view.click(QStringLiteral("picker-person:staff:1003"));
        view.clock.advance(150ms);
        view.resolves.answerLast(viewMembers({kRecentColleagues[1]}));
        QTRY_VERIFY(view.item(QStringLiteral("picker-selected-remove:staff:1003")));
        view.click(QStringLiteral("picker-selected-remove:staff:1003"));
        QVERIFY(!page.session()->isPicked(QStringLiteral("staff:1003")));
    }

    // Adding people to an existing group, where staff:1003 is already a member. It covers the
    // submission that succeeds only in part: those who failed stay selected and are marked.
    void memberAddingPage()
    {
        PickerView view(kPickerPageScene, QSize(800, 760));
        PersonPickerPageModel& page =
            view.open(PersonPickerMode::managementAdd, false, false, {QStringLiteral("staff:1003")});
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.recents.answerLast(ImPeoplePage{.items = kRecentColleagues});
        view.type(QStringLiteral("picker-search-field"), QStringLiteral("部"));
        // The search waits for a pause in typing, so the fake clock is moved on before the answer
        // is given.
        view.clock.advance(300ms);
        // The answer holds all five sample people, whatever was typed; the test needs the existing
        // member among the results to check the note on that row.
        view.searches.answerLast(kRecentColleagues);
        QTRY_VERIFY(view.item(QStringLiteral("picker-person:staff:1003")));
        QCOMPARE(view.item(QStringLiteral("picker-person:staff:1003"))->property("note").toString(),
                 QStringLiteral("已在群聊"));
        for (const char* picked :
             {"picker-person:staff:1002", "picker-person:staff:1004", "picker-person:staff:1005"})
            view.click(QString::fromLatin1(picked));
        // The click on the existing member must change nothing. The count stays at the 3 picked
        // above; if the row could be chosen it would be 4.
        view.click(QStringLiteral("picker-person:staff:1003"));
        QCOMPARE(page.selectedCount(), 3);
        view.click(QStringLiteral("picker-management-submit"));
        QCOMPARE(view.submits.count(), 1);
        // Three people were submitted and two are reported as failed, so staff:1002 counts as
        // added and leaves the selection. That gives the count of 2 below, and the two with a
        // failure remain for another try.
        view.submits.answerLast(
            {.finalized = true,
             .failures = {PersonPickerSubmissionFailure::create(QStringLiteral("staff:1004"),
                                                                QStringLiteral("NOT_ALLOWED")),
                          PersonPickerSubmissionFailure::create(QStringLiteral("staff:1005"),
                                                                QStringLiteral("LEFT_COMPANY"))}});
        QTRY_VERIFY(view.item(QStringLiteral("picker-error-line")));
        QCOMPARE(page.errorText(), QStringLiteral("部分成员添加失败，请重试"));
        QCOMPARE(page.selectedCount(), 2);
        QVERIFY(view.item(QStringLiteral("picker-person-failure")));
        QVERIFY(view.iconsDrawn(QStringLiteral("picker-error-icon"), Theme::errorTint()));
        QVERIFY(view.saved(QStringLiteral("person-picker-add-members.png")));
        QCOMPARE(unnamedControls(view.scene.window().contentItem()), QStringList());
    }

    // The compose button by pointer: a click opens the menu with both entries, and choosing one
    // sends its signal once, leaves the other counter at 0 and closes the menu.
    void composeButtonMenu()
    {
        QmlScene scene(kComposeScene, QSize(320, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* button = shownItem(scene.window(), QStringLiteral("desktop-im-compose"));
        QVERIFY(button);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("发起会话"));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centreOf(button));
        QTRY_VERIFY(shownItem(scene.window(), QStringLiteral("desktop-im-compose-group")));
        QVERIFY(shownItem(scene.window(), QStringLiteral("desktop-im-compose-direct")));
        // The icon sits on the button's primary colour, so that is the background its strokes have
        // to stand out from.
        QVERIFY(iconsDrawnIn(scene.window(), QStringLiteral("desktop-im-compose-icon"), Theme::primary()));
        const QString path =
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("im-compose-menu.png"));
        QVERIFY(!path.isEmpty() && scene.window().grabWindow().save(path));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                          centreOf(shownItem(scene.window(), QStringLiteral("desktop-im-compose-group"))));
        QTRY_COMPARE(scene.root()->property("groups").toInt(), 1);
        QCOMPARE(scene.root()->property("directs").toInt(), 0);
        QTRY_VERIFY(!shownItem(scene.window(), QStringLiteral("desktop-im-compose-group")));
    }

    // By the keyboard: Enter opens the menu; Escape closes it and gives the button the keyboard
    // back; an entry chosen hands the keyboard from the button to what it opened.
    void composeButtonMenuByKeyboard()
    {
        QmlScene scene(kComposeKeyboardScene, QSize(320, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* button = shownItem(scene.window(), QStringLiteral("desktop-im-compose"));
        QVERIFY(button);
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&scene.window(), Qt::Key_Return);
        QTRY_VERIFY(shownItem(scene.window(), QStringLiteral("desktop-im-compose-group")));
        // The keyboard must have moved from the button into the menu before Escape is sent;
        // otherwise the later check that the button has it again would prove nothing.
        QTRY_VERIFY(!button->hasActiveFocus());
        QTest::keyClick(&scene.window(), Qt::Key_Escape);
        QTRY_VERIFY(!shownItem(scene.window(), QStringLiteral("desktop-im-compose-group")));
        QTRY_VERIFY(button->hasActiveFocus());

        QTest::keyClick(&scene.window(), Qt::Key_Return);
        QTRY_VERIFY(shownItem(scene.window(), QStringLiteral("desktop-im-compose-group")));
        // The first Down reaches the direct entry and the second the group entry. The focus is
        // checked before Return, so a change in the order of entries fails here and not as a wrong
        // signal later.
        QTest::keyClick(&scene.window(), Qt::Key_Down);
        QTest::keyClick(&scene.window(), Qt::Key_Down);
        QTRY_VERIFY(shownItem(scene.window(), QStringLiteral("desktop-im-compose-group"))->hasActiveFocus());
        QTest::keyClick(&scene.window(), Qt::Key_Return);
        QTRY_COMPARE(scene.root()->property("groups").toInt(), 1);
        // What the entry opens finds the keyboard on the button, to give it back there.
        QVERIFY(scene.root()->property("buttonHeldFocus").toBool());
        QTRY_VERIFY(!shownItem(scene.window(), QStringLiteral("desktop-im-compose-group")));
        QTRY_VERIFY(shownItem(scene.window(), QStringLiteral("compose-opened"))->hasActiveFocus());
    }

    // The agent page on its own, without PickerView, since it has a different model and needs only
    // two scripted calls. An agent that is already in the group must produce a message on the
    // page.
    void addAgentPage()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        ScriptedCalls<ImAgentPage, QString, std::optional<QString>, int> pages;
        ScriptedCalls<bool, ImAgent> adds;
        // The script returns a task with a bool, while the model wants one without a value, so the
        // result is awaited and dropped; an exception still passes through to the model. The inner
        // lambda takes the task as a parameter because parameters live in the coroutine's frame,
        // whereas captures would be gone with the temporary lambda once the coroutine is
        // suspended.
        AgentPickerPageModel model(pages.function(), [&adds](ImAgent agent) -> QCoro::Task<> {
            return [](QCoro::Task<bool> add) -> QCoro::Task<> {
                co_await std::move(add);
            }(adds.call(std::move(agent)));
        });
        // Declared after the model so that it is destroyed before it; the page holds a pointer to
        // the model, which lives on the stack.
        QmlScene scene(kAgentPageScene, QSize(560, 640));
        scene.root()->setProperty("pageModel", QVariant::fromValue(&model));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        pages.answerLast(ImAgentPage{.agents = {ImAgent{.agentId = QStringLiteral("fabric-helper"),
                                                        .displayName = QStringLiteral("面料助手"),
                                                        .runtimeKind = QStringLiteral("connector"),
                                                        .shared = true},
                                                ImAgent{.agentId = QStringLiteral("quote-bot"),
                                                        .displayName = QStringLiteral("报价机器人"),
                                                        .runtimeKind = QStringLiteral(""),
                                                        .shared = true}}});
        // The choice is made on the model directly, not by a click, because the test is about how
        // the page shows the outcome. The conflict error from the next line is the one that turns
        // into "already in the group chat".
        model.agents()->choose(0);
        adds.failLast(ImApiException(ImErrorKind::conflict));
        QTRY_VERIFY(shownItem(scene.window(), QStringLiteral("shared-agent-picker-error")));
        QCOMPARE(shownItem(scene.window(), QStringLiteral("shared-agent-picker-error"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("该 Agent 已在群聊中"));
        QVERIFY(iconsDrawnIn(scene.window(), QStringLiteral("picker-bar-action-icon"), Theme::background()));
        const QString path =
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("agent-picker-page.png"));
        QVERIFY(!path.isEmpty() && scene.window().grabWindow().save(path));
        // The walk can start at the scene's root here because the page lies in the scene itself.
        // The dialog tests start at the window's content item, as a dialog lives in the overlay
        // outside that root.
        QCOMPARE(unnamedControls(scene.root()), QStringList());
    }
};

// Creates the application and runs the slots. The class is declared in this source file, so the
// generated moc code has to be included after it.
QTEST_MAIN(TestPersonPickerView)
#include "tst_person_picker_view.moc"
