// The shell as it shows, under both scene graphs: each mode's pane with the sidebar expanded
// and collapsed, at the default window size and at the smallest; mode changes by click and by
// shortcut; the sidebar toggle, the resize handle by pointer and by keys; the accessible names
// of its controls.
#include "desktop_shell_test_support.h"
#include "records/desktop/desktop_preference_files.h"
#include "scene_graph_run.h"
#include "ui/assistant/assistant_pane_state.h"
#include "ui/composer/inline_image_controller.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The shell fills the test window, so the window's size decides its layout. The signal for signing
// out is counted in a property, which the C++ side reads back by name.
const QByteArray kShellViewScene = R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    property int signOuts: 0
    anchors.fill: parent
    onSignOut: signOuts += 1
}
)";

// Mouse events are sent in window coordinates, so the item's middle is mapped through its parents
// to the scene. An item 40 by 20 whose corner is at (100, 50) gives (120, 60).
QPoint shellCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Whether `item` and every item above it is visible and not cut off to nothing.
bool shownOnScreen(const QQuickItem* item)
{
    if (!item || !item->isVisible() || item->width() <= 0)
        return false;
    // isVisible() already takes hidden parents into account, but not an item clipped away by a
    // parent that has shrunk to no width, as a collapsed sidebar does. An item that is cut off in
    // part still counts as shown.
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip() && up->width() <= 0)
            return false;
    }
    return true;
}

// The shell in a window, over the kit's inputs.
struct ShellView {
    // The kit stands before the scene so that it is built first and destroyed last: the shell in
    // the scene works on the kit's inputs until it goes.
    ShellKit kit;
    QmlScene scene;
    DesktopShellState* state = nullptr;

    // `keptCollapse`: the collapse file the shell finds, as a former start left it.
    ShellView(QSize size, bool withWorkspace, const QByteArray& keptCollapse = {})
        : kit(size.width(), withWorkspace, false)
        , scene(kShellViewScene, size)
    {
        // The kit comes with a shell state of its own, but the scene makes another. Dropping the
        // kit's leaves one state at work on the shared controllers and files.
        kit.state.reset();
        // Without a root the state pointer stays null, which is what the tests that check
        // view.state look out for.
        if (!scene.root())
            return;
        // The file is written before the shell is given its inputs, so that it is already there
        // when the shell looks for it. Leaving this block closes the file and so flushes the bytes
        // to disk.
        if (!keptCollapse.isEmpty()) {
            QFile file(kit.widthStore->collapsedFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(keptCollapse);
        }
        state = scene.find<DesktopShellState>("desktop-shell-state");
        // The shell gets a pointer to the kit's inputs and not a copy, which is why a later
        // kit.give() in a test reaches the shell in the window.
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
    }

    QQuickItem* item(const char* name) const { return scene.find(name); }
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, name);
        // The click is sent to the window at the target's middle, not to the item itself. It
        // passes through normal event delivery, so a disabled or covered control does not react to
        // it.
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, shellCentreOf(target));
    }
    // Waits for the collapse or expand animation and the line icons.
    [[nodiscard]] bool settled()
    {
        // The end of the animation shows differently in the two directions. A collapse is over
        // when the sidebar is no longer built, an expansion when it reports itself settled. The
        // icon is waited for afterwards, since it can be drawn later than the layout. The result
        // must be checked, because the wait can run out.
        return waitFor([this] {
                   return state->sidebarCollapsed() ? !state->sidebarBuilt() : state->sidebarExpandSettled();
               })
               && SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                              QStringLiteral("desktop-sidebar-panel-icon"),
                                              Theme::pageBackground());
    }
};

// Popups put their items on the window's overlay, found through the item tree.
QQuickItem* shellViewOverlayItem(QQuickItem* from, const QString& name)
{
    // The item itself is tested before its children, and the search goes down one branch before
    // the next. Finding nothing gives null, which lets a caller try again until a popup has been
    // built.
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = shellViewOverlayItem(child, name))
            return found;
    }
    return nullptr;
}

const char* paneOf(const QString& mode)
{
    if (mode == QLatin1String("analysis"))
        return "desktop-analysis-pane";
    if (mode == QLatin1String("reports"))
        return "desktop-reports-pane";
    if (mode == QLatin1String("scheduledTasks"))
        return "desktop-scheduled-tasks-pane";
    if (mode == QLatin1String("messages"))
        return "desktop-messages-pane";
    // Names not listed above also end up here, so a misspelt mode would be checked against the
    // assistant's pane. The modes passed in by this test are the five real ones.
    return "desktop-assistant-pane";
}

} // namespace

class TestDesktopShellView : public QObject {
    Q_OBJECT

public:
    // Qt Test calls initMain() before it creates the application object, which makes it the place
    // for scene graph settings that have to be in force by then.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void everyModeAtBothSizes_data();
    void everyModeAtBothSizes();
    void modesByClickAndByShortcut();
    void withoutMessagingTheHeaderIsATitle();
    void sidebarToggleAnimates();
    void aKeptCollapseShowsAtOnce();
    void resizeHandleByPointerAndKeys();
    void accessibleNames();
    void accountDockSignsOut();
    void customAnalysisChangesNothing();
    void aCataloguePromptAsksInANewConversation();
};

void TestDesktopShellView::everyModeAtBothSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("collapsed");
    // Two sizes, five modes and two sidebar states make 20 rows, named like "960x640 messages
    // collapsed".
    for (const QSize size : {QSize(1200, 760), QSize(960, 640)}) {
        for (const char* mode : {"assistant", "analysis", "reports", "scheduledTasks", "messages"}) {
            for (const bool collapsed : {false, true}) {
                const QString name =
                    QStringLiteral("%1x%2 %3%4")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(QString::fromLatin1(mode), collapsed ? QStringLiteral(" collapsed") : QString());
                QTest::newRow(qPrintable(name)) << size << QString::fromLatin1(mode) << collapsed;
            }
        }
    }
}

void TestDesktopShellView::everyModeAtBothSizes()
{
    QFETCH(QSize, size);
    QFETCH(QString, mode);
    QFETCH(bool, collapsed);
    ShellView view(size, true);
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // Reduced motion is set before the collapse, as these rows are about the resting layout. The
    // animation itself is checked in sidebarToggleAnimates().
    view.state->setReducedMotion(true);
    DesktopShellInputs::Values given = view.kit.values();
    // One row with unread messages lights the dot on the messages segment, which is expected below
    // in each mode, messages included.
    given.conversationRows = {
        ConversationRow{.id = QStringLiteral("im:r1"), .title = QStringLiteral("面料群"), .unread = 3}};
    view.kit.give(given);
    view.state->selectMode(mode);
    if (collapsed)
        QTest::keyClick(&view.scene.window(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY(view.settled());
    QCOMPARE(view.state->mode(), mode);
    QCOMPARE(view.state->sidebarCollapsed(), collapsed);

    // Only the current mode's pane shows; it takes the width beside the sidebar.
    for (const char* other : {"assistant", "analysis", "reports", "scheduledTasks", "messages"}) {
        QQuickItem* pane = view.item(paneOf(QString::fromLatin1(other)));
        QVERIFY2(pane, other);
        QCOMPARE(pane->isVisible(), mode == QLatin1String(other));
    }
    QQuickItem* stack = view.item("desktop-pane-stack");
    // From 1100 pixels on the default sidebar is 264 wide, below that 224, and the divider adds
    // one more. At 1200 the panes start at 265 and are 935 wide; at 960 they start at 225 and are
    // 735 wide. Collapsed, both the sidebar and the divider give up their room.
    const qreal sidebar = size.width() >= 1100 ? 264 : 224;
    QCOMPARE(stack->x(), collapsed ? 0.0 : sidebar + 1);
    QCOMPARE(stack->width(), size.width() - stack->x());
    QCOMPARE(view.item("desktop-sidebar-slot")->width(), collapsed ? 0.0 : sidebar + 1);
    QCOMPARE(view.item("desktop-assistant-sidebar-resize")->isVisible(), !collapsed);
    if (!collapsed) {
        // The handle starts 8.5 pixels left of the slot's right edge, so it reaches over the thin
        // divider and is easier to grab. With a sidebar of 264 that is 256.5, with one of 224 it
        // is 216.5.
        QCOMPARE(view.item("desktop-assistant-sidebar-resize")->x(), sidebar + 1 - 8.5);
        QVERIFY(shownOnScreen(view.item("desktop-workspace-mode-segment-messages")));
        QCOMPARE(view.item("desktop-workspace-mode-segment-messages")->property("selected").toBool(),
                 mode == QLatin1String("messages"));
        QVERIFY(view.item("desktop-workspace-mode-segment-messages")
                    ->findChild<QQuickItem*>(QStringLiteral("mode-segment-unread-dot"))
                    ->isVisible());
    }
    if (mode == QLatin1String("reports") || mode == QLatin1String("scheduledTasks")) {
        QQuickItem* pane = view.item(paneOf(mode));
        const QString message = mode == QLatin1String("reports") ? QStringLiteral("AI报表功能即将开放")
                                                                 : QStringLiteral("定时任务功能即将开放");
        QCOMPARE(pane->findChild<QQuickItem*>(QStringLiteral("desktop-placeholder-message"))
                     ->property("text")
                     .toString(),
                 message);
        // Text is there as soon as the property is set, but the icon may be drawn later. Waiting
        // for its marks keeps the screenshot below from being taken too early.
        QVERIFY(SceneGraphRun::waitForMarks(view.scene.window(), pane,
                                            QStringLiteral("desktop-placeholder-icon"), Theme::background()));
    }
    if (mode == QLatin1String("messages"))
        QVERIFY(view.item("desktop-messages-empty")->isVisible());
    // While collapsed, the pane offers the toggle to bring the sidebar back.
    QQuickItem* pane = view.item(paneOf(mode));
    bool toggleInPane = false;
    // The pane's toggle is recognised by the end of its name and has to be visible. Comparing with
    // collapsed also covers the other direction: with the sidebar open, the pane must not show a
    // second toggle.
    for (QQuickItem* toggle : pane->findChildren<QQuickItem*>()) {
        if (toggle->objectName().endsWith(QLatin1String("sidebar-toggle")) && toggle->isVisible())
            toggleInPane = true;
    }
    QCOMPARE(toggleInPane, collapsed);

    const QString shot = QStringLiteral("desktop-shell-%1x%2-%3%4.png")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(mode, collapsed ? QStringLiteral("-collapsed") : QString());
    // Size, mode and sidebar state go into the file name so that the rows do not overwrite one
    // another, as in desktop-shell-960x640-reports-collapsed.png.
    QVERIFY(view.scene.window().grabWindow().save(SceneGraphRun::screenshotPath(view.scene.window(), shot)));
}

void TestDesktopShellView::modesByClickAndByShortcut()
{
    ShellView view(QSize(1200, 760), true);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    DesktopShellState& state = *view.state;
    view.click("desktop-workspace-mode-reports");
    QCOMPARE(state.mode(), QStringLiteral("reports"));
    view.click("desktop-workspace-mode-segment-messages");
    QCOMPARE(state.mode(), QStringLiteral("messages"));
    QVERIFY(view.item("desktop-im-sidebar")->isVisible());
    QVERIFY(!view.item("desktop-primary-navigation")->isVisible());
    QVERIFY(view.kit.workspace->isActive());
    // "AI 助手" goes back to the last mode that was not messages.
    view.click("desktop-workspace-mode-segment-assistant");
    QCOMPARE(state.mode(), QStringLiteral("reports"));
    view.click("desktop-workspace-mode-scheduled-tasks");
    QCOMPARE(state.mode(), QStringLiteral("scheduledTasks"));
    // Despite its object name, this navigation entry opens the analysis mode; its label is "AI分析".
    // The assistant mode itself is reached by Ctrl+N just below.
    view.click("desktop-workspace-mode-assistant");
    QCOMPARE(state.mode(), QStringLiteral("analysis"));
    // Ctrl+N: a new conversation in the assistant mode.
    const QString before = view.kit.assistant.controller->currentConversationId();
    QTest::keyClick(&view.scene.window(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    // The conversation must change as well as the mode. A shortcut that merely switched to the
    // assistant would pass the line above and fail here.
    QVERIFY(view.kit.assistant.controller->currentConversationId() != before);
    // Ctrl+F only in the messages mode; Escape then closes the search.
    QTest::keyClick(&view.scene.window(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!state.imSearchOpen());
    view.click("desktop-workspace-mode-segment-messages");
    QTest::keyClick(&view.scene.window(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(state.imSearchOpen());
    // One press is enough because no text was typed and no filter menu is open, so the open search
    // is the sole layer left to remove.
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QVERIFY(!state.imSearchOpen());
    // A shortcut with another modifier besides is not the shortcut.
    QTest::keyClick(&view.scene.window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&view.scene.window(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    // Staying in messages is the proof that neither key press worked, as a plain Ctrl+N would have
    // moved to the assistant.
    QCOMPARE(state.mode(), QStringLiteral("messages"));
    // A request from outside shows the messages mode.
    view.click("desktop-workspace-mode-segment-assistant");
    // The segment now leads to the assistant and no longer to reports, since Ctrl+N made the
    // assistant the last mode outside messages.
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    view.kit.selection.showMessages();
    QCOMPARE(state.mode(), QStringLiteral("messages"));
}

void TestDesktopShellView::withoutMessagingTheHeaderIsATitle()
{
    ShellView view(QSize(1200, 760), false);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QVERIFY(!view.item("desktop-workspace-mode-segments")->isVisible());
    QVERIFY(view.item("desktop-workspace-mode-title")->isVisible());
    QCOMPARE(view.item("desktop-workspace-mode-title")->property("text").toString(),
             QStringLiteral("AI 助手"));
    // While messaging is being restored the segment shows, but takes no press.
    DesktopShellInputs::Values given = view.kit.values();
    given.messagesRestoring = true;
    view.kit.give(given);
    QVERIFY(view.item("desktop-workspace-mode-segments")->isVisible());
    QQuickItem* messages = view.item("desktop-workspace-mode-segment-messages");
    // The segment is visible but disabled, so the click below lands on it without effect and the
    // mode stays as it was.
    QVERIFY(!messages->isEnabled());
    view.click("desktop-workspace-mode-segment-messages");
    QCOMPARE(view.state->mode(), QStringLiteral("assistant"));
    QVERIFY(SceneGraphRun::waitForMarks(view.scene.window(), view.scene.root(),
                                        QStringLiteral("desktop-sidebar-panel-icon"),
                                        Theme::pageBackground()));
    QVERIFY(view.scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(view.scene.window(), QStringLiteral("desktop-shell-restoring.png"))));
}

void TestDesktopShellView::sidebarToggleAnimates()
{
    ShellView view(QSize(1200, 760), false);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    DesktopShellState& state = *view.state;
    QQuickItem* slot = view.item("desktop-sidebar-slot");
    view.click("desktop-sidebar-toggle");
    QVERIFY(state.sidebarCollapsed());
    // Under way the slot narrows; at the end the sidebar is gone and takes no input.
    QVERIFY(state.sidebarBuilt());
    QVERIFY(waitFor([&] { return !state.sidebarBuilt(); }));
    QCOMPARE(slot->width(), 0.0);
    QVERIFY(!slot->isEnabled());
    // Ctrl+Backslash is a second shortcut for the same toggle as Ctrl+B, which is used further
    // down.
    QTest::keyClick(&view.scene.window(), Qt::Key_Backslash, Qt::ControlModifier);
    QVERIFY(!state.sidebarCollapsed());
    // The resize handle stays hidden until the sidebar has reached its full width, so it cannot be
    // grabbed while the edge is still moving.
    QVERIFY(!state.handleVisible());
    QVERIFY(waitFor([&] { return state.handleVisible(); }));
    // The default sidebar of 264 and the divider of 1.
    QCOMPARE(slot->width(), 265.0);
    // The pane's own toggle brings it back too.
    QTest::keyClick(&view.scene.window(), Qt::Key_B, Qt::ControlModifier);
    // The click below has to wait for the collapse to finish, so that the pane's toggle is tried
    // against a sidebar that is really gone.
    QVERIFY(waitFor([&] { return !state.sidebarBuilt(); }));
    view.click("desktop-pane-sidebar-toggle");
    QVERIFY(!state.sidebarCollapsed());
}

// A start that finds the sidebar left collapsed shows it so at once: nothing slides shut.
void TestDesktopShellView::aKeptCollapseShowsAtOnce()
{
    // The kept file is made with the application's own encoder, so its content has the format the
    // shell reads.
    ShellView view(QSize(1200, 760), false, encodeDesktopSidebarCollapsedFile(true));
    QVERIFY(view.state);
    QVERIFY(waitFor([&] { return view.state->sidebarCollapsed(); }));
    // This is checked right after the flag turns, with no wait in between. Had the sidebar begun
    // to slide, it would still be built here, as sidebarToggleAnimates() shows for a click.
    QVERIFY(!view.state->sidebarBuilt());
    QCOMPARE(view.scene.root()->property("transition").toReal(), 0.0);
    QCOMPARE(view.item("desktop-sidebar-slot")->width(), 0.0);
    QVERIFY(view.item("desktop-pane-sidebar-toggle"));
    view.click("desktop-pane-sidebar-toggle");
    QVERIFY(!view.state->sidebarCollapsed());
    // Starting collapsed must not leave the sidebar stuck: a toggle by the user opens it in the
    // ordinary way, up to the full 265.
    QVERIFY(view.settled());
    QCOMPARE(view.item("desktop-sidebar-slot")->width(), 265.0);
}

void TestDesktopShellView::resizeHandleByPointerAndKeys()
{
    ShellView view(QSize(1200, 760), false);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // The drag begins after the kept width has been read, so that a late load cannot replace the
    // width the pointer sets.
    QVERIFY(waitFor([&] { return view.state->widthLoaded(); }));
    DesktopShellState& state = *view.state;
    QQuickItem* handle = view.item("desktop-assistant-sidebar-resize");
    QQuickItem* divider = view.item("desktop-sidebar-divider");
    QWindow* window = &view.scene.window();
    // The handle moves with the sidebar, so the starting point is taken once and the moves are
    // measured from it. Asking for the handle's middle again during the drag would add its own
    // movement to the distance.
    const QPoint start = shellCentreOf(handle);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Pressing also gives the handle the keyboard focus. The key presses further down depend on
    // that, as they go to the window and not to the handle.
    QVERIFY(handle->hasActiveFocus());
    QCOMPARE(divider->width(), 2.0);
    QCOMPARE(divider->property("color").value<QColor>(), Theme::primary());
    // The pointer goes in six steps of 10, like a hand would move it, instead of one jump.
    // Together they are 60, so the width goes from 264 to 324.
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(window, start + QPoint(10 * step, 0));
    QVERIFY(state.dragging());
    QCOMPARE(state.sidebarWidth(), 324.0);
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(60, 0));
    QVERIFY(!state.dragging());
    QVERIFY(view.kit.waitForWidthFile(encodeDesktopSidebarWidthFile(324)));
    // The panes start after the sidebar and the divider, at 324 + 1.
    QCOMPARE(view.item("desktop-pane-stack")->x(), 325.0);

    // Keys while the handle has focus.
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(state.sidebarWidth(), 334.0);
    QTest::keyClick(window, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(state.sidebarWidth(), 294.0);
    QTest::keyClick(window, Qt::Key_End);
    QCOMPARE(state.sidebarWidth(), 600.0);
    QTest::keyClick(window, Qt::Key_Home);
    QCOMPARE(state.sidebarWidth(), 224.0);
    // After the key presses the test moves the kit's clock on by 320 ms before it looks for the
    // file, which it did not do after the drag. The file must then hold the last width, 224, and
    // not one of the steps on the way.
    view.kit.assistant.clock.advance(320ms);
    QVERIFY(view.kit.waitForWidthFile(encodeDesktopSidebarWidthFile(224)));

    // A double click returns to the default and forgets the width.
    QTest::mouseDClick(window, Qt::LeftButton, {}, shellCentreOf(handle));
    QCOMPARE(state.sidebarWidth(), 264.0);
    QVERIFY(view.kit.waitForWidthFile(QByteArray()));
    QVERIFY(SceneGraphRun::waitForMarks(view.scene.window(), view.scene.root(),
                                        QStringLiteral("desktop-sidebar-panel-icon"),
                                        Theme::pageBackground()));
    QVERIFY(view.scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
        view.scene.window(), QStringLiteral("desktop-shell-handle-focused.png"))));
}

void TestDesktopShellView::accessibleNames()
{
    ShellView view(QSize(1200, 760), true);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // Object names on the left, the names a screen reader gets on the right. The labels are UTF-8
    // literals, which is why they go through fromUtf8() when compared.
    const QList<std::pair<const char*, const char*>> controls = {
        {"desktop-sidebar-toggle", "切换边栏"},
        {"desktop-workspace-mode-segment-assistant", "AI 助手"},
        {"desktop-workspace-mode-segment-messages", "消息"},
        {"desktop-assistant-new-conversation", "新对话"},
        {"desktop-workspace-mode-assistant", "AI分析"},
        {"desktop-workspace-mode-reports", "AI报表"},
        {"desktop-workspace-mode-scheduled-tasks", "定时任务"},
        {"desktop-assistant-sidebar-resize", "左侧栏宽度"},
        {"desktop-assistant-profile", "个人账号：林晓"},
        {"desktop-analysis-custom", "定制分析"},
    };
    for (const auto& [name, label] : controls) {
        QQuickItem* item = view.item(name);
        QVERIFY2(item, name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        QVERIFY2(accessible, name);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(label));
        // A name alone does not tell a screen reader what kind of control it has met. An item
        // without a role, or with the general Client role, would be read out but not recognised as
        // a button or handle.
        QVERIFY2(accessible->role() != QAccessible::NoRole && accessible->role() != QAccessible::Client,
                 name);
    }
    QAccessibleInterface* handle =
        QAccessible::queryAccessibleInterface(view.item("desktop-assistant-sidebar-resize"));
    // The handle also tells its present value, here the default width for a window of 1200.
    QCOMPARE(handle->text(QAccessible::Description), QStringLiteral("264 logical px"));
}

void TestDesktopShellView::accountDockSignsOut()
{
    ShellView view(QSize(1200, 760), false);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QCOMPARE(view.item("desktop-assistant-profile-label")->property("text").toString(),
             QStringLiteral("林晓"));
    // The sign-out is the account menu's last entry.
    view.click("desktop-assistant-profile");
    QQuickItem* logout = nullptr;
    // The menu opens some time after the click, so both the search and the visibility are tried
    // again until they hold. The null check comes first because the entry may not have been built
    // yet.
    QTRY_VERIFY((logout = shellViewOverlayItem(view.scene.window().contentItem(),
                                               QStringLiteral("desktop-assistant-logout")))
                && logout->isVisible());
    QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {}, shellCentreOf(logout));
    // The count must be exactly one, so a click that gave the signal twice would fail as well.
    QTRY_COMPARE(view.scene.root()->property("signOuts").toInt(), 1);
    DesktopShellInputs::Values given = view.kit.values();
    given.signOutAvailable = false;
    // A name of nothing but spaces counts as missing, the same as an empty one, and the label
    // falls back to "未命名". The cleared account label gets its own fallback text inside the menu.
    given.displayName = QStringLiteral("  ");
    given.accountLabel.clear();
    view.kit.give(given);
    QTRY_COMPARE(view.item("desktop-assistant-profile-label")->property("text").toString(),
                 QStringLiteral("未命名"));
    view.click("desktop-assistant-profile");
    QQuickItem* account = nullptr;
    QTRY_VERIFY((account = shellViewOverlayItem(view.scene.window().contentItem(),
                                                QStringLiteral("desktop-assistant-profile-account")))
                && account->isVisible());
    QCOMPARE(account->property("text").toString(), QStringLiteral("账号：账号未提供"));
    // With signing out unavailable, the menu opens to show the account but without the entry used
    // above.
    QVERIFY(!logout->isVisible());
}

void TestDesktopShellView::customAnalysisChangesNothing()
{
    ShellView view(QSize(1200, 760), true);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    view.state->selectMode(QStringLiteral("analysis"));
    QTRY_VERIFY(view.item("desktop-analysis-custom")->isVisible());
    // At the body's upper right, above the catalogue's place.
    QQuickItem* custom = view.item("desktop-analysis-custom");
    QQuickItem* pane = view.item("desktop-analysis-pane");
    // The button's top right corner is mapped into the pane, where it must lie 24 pixels from the
    // right edge. The next check keeps the button's top at least 48 pixels down.
    QCOMPARE(custom->mapToItem(pane, QPointF(custom->width(), 0)).x(), pane->width() - 24);
    QVERIFY(custom->mapToItem(pane, QPointF()).y() >= 48);
    QVERIFY(custom->isEnabled());
    // The spies are attached after the mode was selected, so whatever they count can come from the
    // click alone.
    QSignalSpy modes(view.state, &DesktopShellState::modeChanged);
    QSignalSpy inputs(view.state, &DesktopShellState::inputsChanged);

    view.click("desktop-analysis-custom");

    QCOMPARE(view.state->mode(), QStringLiteral("analysis"));
    QCOMPARE(modes.size(), 0);
    QCOMPARE(inputs.size(), 0);
    QVERIFY(view.item("desktop-analysis-catalogue")->isVisible());
    QVERIFY(SceneGraphRun::waitForMarks(view.scene.window(), view.scene.root(),
                                        QStringLiteral("desktop-analysis-custom-icon"), Theme::background()));
    QVERIFY(view.scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(view.scene.window(), QStringLiteral("desktop-analysis-pane.png"))));
}

// The item called `name` in the visual tree under `root`: a repeater's cards have no object
// parent to find them by.
QQuickItem* shellViewTreeItem(QQuickItem* root, const QString& name)
{
    // The visual tree is walked depth first, and a null root simply finds nothing.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = shellViewTreeItem(child, name))
            return found;
    }
    return nullptr;
}

void TestDesktopShellView::aCataloguePromptAsksInANewConversation()
{
    ShellView view(QSize(1200, 760), true);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    DesktopShellInputs::Values given = view.kit.values();
    // Two prompts are needed: store_drop is chosen, and stock_risk is there to show that the other
    // cards are disabled while an answer runs.
    given.prompts = {AssistantPrompt{QStringLiteral("stock_risk"), QStringLiteral("库存风险"),
                                     QStringLiteral("检查当前缺货和库存积压风险，按影响程度排序"),
                                     AssistantPromptTier::primary},
                     AssistantPrompt{QStringLiteral("store_drop"), QStringLiteral("下滑门店"),
                                     QStringLiteral("找出近期销售下滑最明显的门店并分析原因"),
                                     AssistantPromptTier::primary}};
    view.kit.give(given);
    AssistantController* controller = view.kit.assistant.controller.get();
    // A conversation with one question and some text typed for the next.
    auto first = view.kit.assistant.begin(controller->send(QStringLiteral("本周销售怎么样？")));
    // The first question has to be finished, not just sent. A running answer would disable the
    // cards, and the click on one of them below would do nothing.
    QVERIFY(waitFor([&] { return view.kit.assistant.service->requests().size() == 1 && first->done; }));
    const QString before = controller->currentConversationId();
    QVERIFY(!before.isEmpty());
    auto* pane = view.scene.find<AssistantPaneState>("assistant-pane-state");
    QVERIFY(pane);
    pane->textController()->replaceText(QStringLiteral("还没发出的问题"));

    view.state->selectMode(QStringLiteral("analysis"));
    // The card is looked up afresh on each use and not kept in a pointer, since the catalogue may
    // build its cards anew in between.
    const auto card = [&view](const char* id) {
        return shellViewTreeItem(view.scene.root(), QStringLiteral("assistant-prompt-") + QLatin1String(id));
    };
    QTRY_VERIFY(card("store_drop") && card("store_drop")->isVisible());
    QVERIFY(card("store_drop")->isEnabled());
    // The hang is queued before the click, so that the prompt's request is the one to meet it. Its
    // answer then stays open for as long as the disabled card is being checked.
    view.kit.assistant.service->enqueueHang();
    QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {}, shellCentreOf(card("store_drop")));

    QCOMPARE(view.state->mode(), QStringLiteral("assistant"));
    // The service counts from the start of the test: the first question was one, the prompt's
    // makes two.
    QVERIFY(waitFor([&] { return view.kit.assistant.service->requests().size() == 2; }));
    // The prompt's own question, in a conversation of its own; the unsent text stays behind.
    QCOMPARE(view.kit.assistant.service->requests().last().text,
             QStringLiteral("找出近期销售下滑最明显的门店并分析原因"));
    QVERIFY(controller->currentConversationId() != before);
    // The new conversation starts with an empty composer. If the typed text had come along, it
    // would have followed the user into a conversation it was not written for.
    QCOMPARE(pane->textController()->text(), QString());
    // While the answer runs the catalogue takes no choice.
    QTRY_VERIFY(!card("stock_risk")->isEnabled());
    // The hanging request is found by its message id and ended with a failure, and the kit is then
    // settled, so that no answer is still pending when the view is destroyed.
    QVERIFY(view.kit.assistant.service->releaseFailure(
        view.kit.assistant.service->requests().last().clientMessageId,
        AssistantException(AssistantErrorKind::unavailable, false)));
    view.kit.settle();
}

QTEST_MAIN(TestDesktopShellView)
#include "tst_desktop_shell_view.moc"
