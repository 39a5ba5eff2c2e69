// The selection bar by the keyboard: Tab reaches the forward actions that can act and passes
// the greyed one by, the one with the keyboard shows the ring, Return and Space act, and a
// screen reader hears each action's name and whether it is greyed.
#include "scene_graph_run.h"
#include "ui/shell/quick_item_accessible.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The plain "before" rectangle gives Tab a known place to start from, outside the bar, so the
// first Tab in the test has to enter the bar.
const QByteArray kMultiBarScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    color: Theme.pageBackground
    width: 640
    height: 140
    Rectangle {
        objectName: "before"
        width: 20
        height: 20
        activeFocusOnTab: true
    }
    RoomMultiSelectBar {
        objectName: "bar"
        y: 40
        width: 640
    }
}
)qml";

// Searches depth first through the visual children, which need not be the QObject children. The
// start item itself is not compared, the first match wins, and the result is null when no
// descendant has the name.
QQuickItem* multiBarFind(QQuickItem* from, const QString& name)
{
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = multiBarFind(child, name))
            return found;
    }
    return nullptr;
}

// Looks at direct children only; an item without a ring child counts as showing none. isVisible()
// is the effective visibility, so a ring under a hidden parent counts as not shown too.
bool multiBarRingShown(const QQuickItem* item)
{
    for (const QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("focus-ring"))
            return child->isVisible();
    }
    return false;
}

} // namespace

class TstRoomMultiSelectBarView : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object, so setup that must come
    // ahead of it belongs here.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    // Runs once, ahead of both data rows and so before the first accessibility query.
    void initTestCase() { vandrel::installQuickItemAccessibility(); }
    void forwardActionsByKeys_data();
    void forwardActionsByKeys();
};

void TstRoomMultiSelectBarView::forwardActionsByKeys_data()
{
    QTest::addColumn<int>("count");
    // The items Tab lands on after the item before the bar, in order.
    QTest::addColumn<QStringList>("tabStops");
    QTest::addColumn<bool>("bundleEnabled");
    // With a count of 1 the bundle action is greyed, so the second Tab goes from
    // "room-forward-separate" straight to "room-multi-exit".
    QTest::newRow("one selected") << 1 << QStringList{"room-forward-separate", "room-multi-exit"} << false;
    QTest::newRow("two selected") << 2
                                  << QStringList{"room-forward-separate", "room-forward-bundle",
                                                 "room-multi-exit"}
                                  << true;
}

void TstRoomMultiSelectBarView::forwardActionsByKeys()
{
    QFETCH(int, count);
    QFETCH(QStringList, tabStops);
    QFETCH(bool, bundleEnabled);
    QmlScene scene(kMultiBarScene, QSize(640, 140));
    QVERIFY(scene.root());
    QQuickItem* bar = scene.find("bar");
    QVERIFY(bar);
    bar->setProperty("count", count);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QQuickWindow& window = scene.window();
    QQuickItem* separate = multiBarFind(bar, QStringLiteral("room-forward-separate"));
    QQuickItem* bundle = multiBarFind(bar, QStringLiteral("room-forward-bundle"));
    QVERIFY(separate && bundle);

    // What a screen reader hears of the two actions.
    for (QQuickItem* action : {separate, bundle}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(action);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Button);
        // The separate action is expected to be enabled in both rows; only the bundle action
        // follows the column.
        const bool enabled = action == separate || bundleEnabled;
        QCOMPARE(face->text(QAccessible::Name),
                 action == separate ? QStringLiteral("逐条转发") : QStringLiteral("合并转发"));
        // The state flags are one-bit fields, so the cast gives QCOMPARE two operands of the same
        // type.
        QCOMPARE(bool(face->state().disabled), !enabled);
        QCOMPARE(bool(face->state().focusable), enabled);
    }

    scene.find("before")->forceActiveFocus(Qt::TabFocusReason);
    for (const QString& stop : tabStops) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focus = window.activeFocusItem();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), stop);
        // The exit item is a tab stop as well, but its ring is not checked.
        if (focus == separate || focus == bundle)
            QVERIFY2(multiBarRingShown(focus), qPrintable(stop));
    }
    // The walk ends on the exit item, so the ring must have left the separate action by now.
    QVERIFY(!multiBarRingShown(separate));

    // Return and Space act on the one with the keyboard.
    QSignalSpy separateSpy(bar, SIGNAL(separateRequested()));
    // The signals are looked up by name through the meta-object, as the bar is held here as a
    // plain QQuickItem.
    QSignalSpy bundleSpy(bar, SIGNAL(bundleRequested()));
    separate->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(separateSpy.count(), 1);
    if (bundleEnabled) {
        // One Tab from the separate action lands on the bundle action, as in the walk above, so
        // Space presses that one.
        QTest::keyClick(&window, Qt::Key_Tab);
        QTest::keyClick(&window, Qt::Key_Space);
        QCOMPARE(bundleSpy.count(), 1);
        QTest::qWait(50);
        QVERIFY(window.grabWindow().save(
            SceneGraphRun::screenshotPath(window, QStringLiteral("room-multi-bar-focus.png"))));
    }
    // The greyed one never acts, even asked through its accessible action.
    if (!bundleEnabled) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bundle);
        // An interface that offers no actions passes too: what matters is that the spy stays at 0.
        if (face->actionInterface())
            face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(bundleSpy.count(), 0);
    }
}

QTEST_MAIN(TstRoomMultiSelectBarView)
#include "tst_room_multi_select_bar_view.moc"
