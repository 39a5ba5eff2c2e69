// The room picker as it shows, under both scene graphs: the desktop dialog with its
// conversations and a selection, the error box of a refused forward with its drop action, the
// empty state of a search, and the full-window page elsewhere. Taps and accessible names.
#include "../../state/picker/picker_test_kit.h"
#include "scene_graph_run.h"
#include "ui/picker/room_picker_model.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Shows the room picker dialog in a real window over a model whose submit and drop callbacks are
// scripted, then works it with mouse, key and input method events. Each test makes its own view
// object, calls open() to bind a model to the scene, and waits for the window to be exposed before
// it looks for items. Items are found by object name among those visible, so a null result doubles
// as "not shown". A click passes through QML to the model, the test answers the recorded call, and
// the next checks read both the model and the items.
const QByteArray kRoomPickerScene = R"(
import QtQuick
import Vandrel
Item {
    id: scene
    property RoomPickerModel pickerModel: null
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    RoomPickerDialog {
        pickerModel: scene.pickerModel
    }
}
)";

// The first entry carries the id that open() gives as the source room, so the tests can check that
// it gets no row. Its title is also the only one containing 采购, which the empty search relies on:
// another target with that text in its title could give the search a match. The remaining entries
// vary the row: one, two or three avatar labels, a preview of blanks only, and an agent tile.
const QList<RoomForwardTarget> kViewTargets{
    RoomForwardTarget{
        .roomId = QStringLiteral("room-src"), .title = QStringLiteral("面料采购群"), .isGroup = true},
    RoomForwardTarget{.roomId = QStringLiteral("room-zhou"),
                      .title = QStringLiteral("周敏"),
                      .preview = QStringLiteral("三百米起订，现货两周内发"),
                      .avatarLabels = {QStringLiteral("周")}},
    RoomForwardTarget{.roomId = QStringLiteral("room-store"),
                      .title = QStringLiteral("仓储物流群"),
                      .preview = QStringLiteral("陈刚: 明早发车"),
                      .isGroup = true,
                      .avatarLabels = {QStringLiteral("陈"), QStringLiteral("周"), QStringLiteral("林")}},
    RoomForwardTarget{.roomId = QStringLiteral("room-design"),
                      .title = QStringLiteral("设计中心"),
                      .preview = QStringLiteral("   "),
                      .isGroup = true,
                      .avatarLabels = {QStringLiteral("王"), QStringLiteral("李")}},
    RoomForwardTarget{.roomId = QStringLiteral("room-agent"),
                      .title = QStringLiteral("面料助手"),
                      .preview = QStringLiteral("夏季衬衫推荐：亚麻、天丝和精梳棉"),
                      .avatarTiles = {ImAvatarTile{.label = QStringLiteral("面"), .isAgent = true}}},
};

// A free coroutine rather than a capturing lambda: the pointer and the ids are parameters, so they
// are kept in the coroutine frame while the call waits for its answer. The awaited value is
// discarded, and the caller only learns that the drop has finished.
QCoro::Task<> roomPickerViewDrop(ScriptedCalls<bool, QList<qint64>>* calls, QList<qint64> ids)
{
    co_await calls->call(std::move(ids));
}

// The first visible item called `name` in the window (the dialog lives in the overlay).
QQuickItem* roomPickerItem(QQuickWindow& window, const QString& name)
{
    // Breadth first, so of two items with the same name the one nearer the window's content item
    // wins.
    QList<QQuickItem*> queue{window.contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        // An invisible item is dropped together with its subtree, since its children are not
        // queued. Visible here is the item's own flag, not its position: a row scrolled outside
        // the list's edges can still be found.
        if (!item->isVisible())
            continue;
        if (item->objectName() == name)
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

// Visible controls a user can reach by Tab without a role or a name.
QStringList roomPickerUnnamed(QQuickItem* root)
{
    QStringList unnamed;
    QList<QQuickItem*> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (!item->isVisible())
            continue;
        // Children are queued before the Tab check, so a plain container that takes no focus still
        // has its controls examined.
        queue.append(item->childItems());
        if (!item->activeFocusOnTab())
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        // A control without an object name adds an empty string, which still makes the list differ
        // from the empty one the test expects.
        if (!accessible || accessible->role() == QAccessible::NoRole
            || accessible->text(QAccessible::Name).isEmpty())
            unnamed.append(item->objectName());
    }
    return unnamed;
}

// Holds what one test needs, in an order that matters: members are destroyed last to first, so the
// scene goes before the model it shows, the model before the scripted calls its callbacks point
// to, and the clock after its scope.
struct RoomPickerView {
    FakeClock clock;
    ScopedClock scoped{clock};
    ScriptedCalls<RoomForwardOutcome, QString> submits;
    ScriptedCalls<bool, QList<qint64>> drops;
    std::unique_ptr<RoomPickerModel> model;
    QmlScene scene;

    explicit RoomPickerView(QSize size = QSize(1200, 900))
        : scene(kRoomPickerScene, size)
    {
    }
    // Unbinds the model while both it and the scene are still alive, so no QML binding reads it
    // during the teardown that follows.
    ~RoomPickerView() { scene.root()->setProperty("pickerModel", QVariant()); }

    // Builds the model from scripted callbacks and binds it to the scene. The view keeps
    // ownership, and the returned reference is valid until the view goes or open() is called
    // again, which replaces the model.
    RoomPickerModel& open(bool desktop = true, RoomForwardKind kind = RoomForwardKind::separate,
                          const QList<RoomForwardTarget>& targets = kViewTargets)
    {
        RoomPickerOptions options;
        options.kind = kind;
        options.targets = targets;
        options.submit = submits.function();
        options.sourceRoomId = QStringLiteral("room-src");
        options.sourceSummary = QStringLiteral("已选择 3 条消息，将按原顺序逐条转发");
        // Captures the view itself, so the view must stay where it is and outlive the model. The
        // lambda is no coroutine; it only starts one with a pointer to the recorded calls.
        options.dropInvalid = [this](QList<qint64> ids) {
            return roomPickerViewDrop(&drops, std::move(ids));
        };
        options.desktop = desktop;
        model = std::make_unique<RoomPickerModel>(std::move(options));
        scene.root()->setProperty("pickerModel", QVariant::fromValue(model.get()));
        return *model;
    }

    // Searches afresh on each call, so tests need not hold a pointer to an item that the dialog
    // may have removed since.
    QQuickItem* item(const QString& name) { return roomPickerItem(scene.window(), name); }
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        // On failure this returns from click() only: the test is marked as failed, but its body
        // runs on.
        QVERIFY2(target, qPrintable(name));
        // The centre is mapped to scene coordinates because the dialog is offset within the
        // window, while the mouse event wants a position in the window.
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre);
        FakeClock::settle();
    }
    [[nodiscard]] bool saved(const QString& name)
    {
        // Moves the pointer off the control clicked last, so that the picture does not show it
        // hovered.
        QTest::mouseMove(&scene.window(), QPoint(2, 2));
        FakeClock::settle();
        const QImage image = scene.window().grabWindow();
        const QString path = SceneGraphRun::screenshotPath(scene.window(), name);
        // An empty path counts as a failure, as does an image that could not be written.
        return !path.isEmpty() && image.save(path);
    }
};

} // namespace

// The slots share no state, so they can be run singly or in a different order.
class TestRoomPickerView : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, which is the time to settle
    // how Qt Quick will draw.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    // A long account's rooms are one Tab stop, as a group of radio buttons is: Tab reaches the
    // current row and goes on past the list; the arrows, PageDown and End move the focus from row
    // to row, each in view as it takes it, and Tab comes back to the row they left it on. Tab
    // went through every row the view had made, those beyond its edges too, unseen.
    void longListIsOneTabStopWalkedByTheArrows()
    {
        // None of these ids is the source room's, so all 40 stay on offer and the last row is
        // room-39, where End must land.
        QList<RoomForwardTarget> targets;
        for (int i = 0; i < 40; ++i)
            targets.append(RoomForwardTarget{.roomId = QStringLiteral("room-%1").arg(i),
                                             .title = QStringLiteral("客户群 %1").arg(i),
                                             .isGroup = true});
        RoomPickerView view;
        view.open(true, RoomForwardKind::separate, targets);
        QQuickWindow& window = view.scene.window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(view.item(QStringLiteral("room-picker-row:room-0")));
        QQuickItem* list = view.item(QStringLiteral("room-picker-list"));
        QVERIFY(list);
        // Gives a readable word when nothing has the focus, so a failed comparison prints it
        // instead of dereferencing null.
        const auto holder = [&window]() {
            return window.activeFocusItem() ? window.activeFocusItem()->objectName()
                                            : QStringLiteral("nothing");
        };
        // Compares the focused item with the list's rectangle in scene coordinates. The half pixel
        // of slack accepts fractional positions: with the list's top at 100, a row starting at
        // 99.6 still counts as in view. Without a focused item the answer is false.
        const auto inView = [&window, list]() {
            const QQuickItem* focus = window.activeFocusItem();
            const QRectF area = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            return focus
                   && area.adjusted(-0.5, -0.5, 0.5, 0.5)
                          .contains(focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height())));
        };
        QQuickItem* search = view.item(QStringLiteral("room-picker-search"));
        QVERIFY(search);
        search->forceActiveFocus(Qt::TabFocusReason);
        // Up to six presses, so the test does not fix how many controls lie between the search
        // field and the list, yet ends if Tab never reaches a row.
        for (int press = 0; press < 6 && !holder().startsWith(QLatin1String("room-picker-row:")); ++press)
            QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(holder(), QStringLiteral("room-picker-row:room-0"));
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY2(!holder().startsWith(QLatin1String("room-picker-row:")), qPrintable(holder()));
        QTest::keyClick(&window, Qt::Key_Backtab);
        QCOMPARE(holder(), QStringLiteral("room-picker-row:room-0"));

        QTest::keyClick(&window, Qt::Key_Down);
        QTest::keyClick(&window, Qt::Key_Down);
        QCOMPARE(holder(), QStringLiteral("room-picker-row:room-2"));
        QTRY_VERIFY(inView());
        QTest::keyClick(&window, Qt::Key_PageDown);
        // Asks only for a different row, because how far PageDown goes depends on the heights of
        // the list and its rows.
        QVERIFY2(holder() != QStringLiteral("room-picker-row:room-2")
                     && holder().startsWith(QLatin1String("room-picker-row:")),
                 qPrintable(holder()));
        QTRY_VERIFY(inView());
        QTest::keyClick(&window, Qt::Key_End);
        QCOMPARE(holder(), QStringLiteral("room-picker-row:room-39"));
        QTRY_VERIFY(inView());
        // Space selects the row the keyboard stands on.
        QTest::keyClick(&window, Qt::Key_Space);
        QCOMPARE(view.model->selectedRoomId(), QStringLiteral("room-39"));
        // Leaves and re-enters the list from its far end, which tells a remembered row apart from
        // a stop that is fixed on the first one.
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY2(!holder().startsWith(QLatin1String("room-picker-row:")), qPrintable(holder()));
        QTest::keyClick(&window, Qt::Key_Backtab);
        QCOMPARE(holder(), QStringLiteral("room-picker-row:room-39"));
        QTRY_VERIFY(inView());
        QTest::keyClick(&window, Qt::Key_Home);
        QCOMPARE(holder(), QStringLiteral("room-picker-row:room-0"));
        QTRY_VERIFY(inView());
    }

    // Follows one forward from start to finish: select, submit, refusal, drop of the invalid
    // messages, second submit, close. Each step needs the state left by the one before.
    void desktopDialog()
    {
        RoomPickerView view;
        RoomPickerModel& model = view.open();
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(SceneGraphRun::drawsAsRequested(view.scene.window()));
        QTRY_VERIFY(view.item(QStringLiteral("room-picker-dialog-surface")));
        // The window is 1200 by 900, so this size shows that the desktop dialog does not stretch
        // to fill it.
        QCOMPARE(view.item(QStringLiteral("room-picker-dialog-surface"))->size(), QSizeF(560, 680));
        QVERIFY(view.item(QStringLiteral("room-picker-close")));
        QVERIFY(!view.item(QStringLiteral("room-picker-back")));
        QVERIFY(view.item(QStringLiteral("room-picker-source")));
        QVERIFY(view.item(QStringLiteral("room-picker-search")));
        // The list lays its rows out on the next polish.
        QTRY_VERIFY(view.item(QStringLiteral("room-picker-row:room-zhou")));
        QVERIFY(!view.item(QStringLiteral("room-picker-row:room-src")));
        QVERIFY(!view.item(QStringLiteral("room-picker-error")));
        QVERIFY(!view.item(QStringLiteral("room-picker-confirm"))->isEnabled());

        view.click(QStringLiteral("room-picker-row:room-store"));
        QCOMPARE(model.selectedRoomId(), QStringLiteral("room-store"));
        QVERIFY(view.item(QStringLiteral("room-picker-confirm"))->isEnabled());
        QVERIFY(view.saved(QStringLiteral("room-picker-desktop.png")));
        // Checked with a row selected and the confirm button enabled; controls that appear later,
        // such as those of the error box, are not covered.
        QCOMPARE(roomPickerUnnamed(view.scene.window().contentItem()), QStringList());

        view.click(QStringLiteral("room-picker-confirm"));
        QCOMPARE(view.submits.count(), 1);
        QCOMPARE(view.submits.argument(0), QStringLiteral("room-store"));
        QCOMPARE(view.item(QStringLiteral("room-picker-confirm"))->property("text").toString(),
                 QStringLiteral("转发中…"));
        // The submit has not been answered yet, and a cancel during that time must leave the
        // picker open.
        view.click(QStringLiteral("room-picker-cancel"));
        QVERIFY(!model.closed());

        // The two ids here are what the count in the label below, 2 条消息已失效, comes from.
        view.submits.answerLast(RoomForwardOutcome{.ok = false,
                                                   .message = QStringLiteral("部分消息不可转发"),
                                                   .detail = QStringLiteral("已保留当前选择和目标会话。"),
                                                   .invalidMessageIds = {41, 42},
                                                   .canDropInvalid = true});
        QTRY_VERIFY(view.item(QStringLiteral("room-picker-error")));
        QCOMPARE(view.item(QStringLiteral("room-picker-invalid"))->property("text").toString(),
                 QStringLiteral("2 条消息已失效"));
        QVERIFY(view.item(QStringLiteral("room-picker-drop-invalid")));
        QVERIFY(view.saved(QStringLiteral("room-picker-error.png")));

        view.click(QStringLiteral("room-picker-drop-invalid"));
        QCOMPARE(view.drops.count(), 1);
        // Answering the drop is enough to send the forward again: the submit count goes from 1 to
        // 2 without another click on confirm.
        view.drops.answerLast(true);
        QCOMPARE(view.submits.count(), 2);
        view.submits.answerLast(RoomForwardOutcome{.ok = true});
        QVERIFY(model.closed());
        // The model is closed at once, but the surface may take some more turns of the event loop
        // to go, hence the retry.
        QTRY_VERIFY(!view.item(QStringLiteral("room-picker-dialog-surface")));
    }

    void searchWithoutMatches()
    {
        RoomPickerView view;
        RoomPickerModel& model = view.open(true, RoomForwardKind::bundle);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QTRY_VERIFY(view.item(QStringLiteral("room-picker-search")));
        view.click(QStringLiteral("room-picker-search"));
        // Text outside the keyboard's own characters is delivered as an input method commit, sent
        // straight to the focused item; the click before it is what gives the search field the
        // focus.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("采购"));
        QVERIFY(view.scene.window().activeFocusItem());
        QCoreApplication::sendEvent(view.scene.window().activeFocusItem(), &commit);
        FakeClock::settle();
        // Only the source room's title matches, and the source is never offered.
        QCOMPARE(model.searchText(), QStringLiteral("采购"));
        QTRY_VERIFY(view.item(QStringLiteral("room-picker-empty")));
        QVERIFY(!view.item(QStringLiteral("room-picker-list")));
        // The icon is a canvas that paints after its first frame.
        QVERIFY(waitFor([&] {
            return test::sceneShowsColour(
                view.scene.window(), view.item(QStringLiteral("room-picker-empty-icon")), Theme::hintText());
        }));
        QVERIFY(view.saved(QStringLiteral("room-picker-empty.png")));

        // One Escape closes the picker even though the search still holds text.
        QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
        FakeClock::settle();
        QVERIFY(model.closed());
    }

    // With the desktop option off, the surface takes the window's full 420 by 760 and offers a
    // back control in place of the close one.
    void pageElsewhere()
    {
        RoomPickerView view(QSize(420, 760));
        view.open(false, RoomForwardKind::single);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QTRY_VERIFY(view.item(QStringLiteral("room-picker-dialog-surface")));
        QCOMPARE(view.item(QStringLiteral("room-picker-dialog-surface"))->size(), QSizeF(420, 760));
        QVERIFY(view.item(QStringLiteral("room-picker-back")));
        QVERIFY(!view.item(QStringLiteral("room-picker-close")));
        // Nothing has been submitted here, so the button shows its resting label, not the 转发中… of
        // a running forward.
        QCOMPARE(view.item(QStringLiteral("room-picker-confirm"))->property("text").toString(),
                 QStringLiteral("转发"));
        QVERIFY(view.saved(QStringLiteral("room-picker-page.png")));
    }
};

// Generates main(), which runs the private slots. The class is declared in a source file, so its
// moc output has to be included below it.
QTEST_MAIN(TestRoomPickerView)
#include "tst_room_picker_view.moc"
