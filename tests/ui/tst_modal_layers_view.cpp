// Menus, panels and dialogs over a target that takes presses, as rows and buttons lie beneath
// them in the windows: a mouse click sent to the window on every control of the layer (each
// tap handler found in it) reaches that control once and nothing beneath. Then a click beside
// the layer closes it and reaches nothing beneath either, and Escape closes it and gives the
// keyboard back to the control that opened it.
#include "scene_graph_run.h"

#include "qml_scene.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The target beneath fills the window: a control's exclusive handler and a watcher, as rows
// carry them. `opener` is the control that opens the layer and holds the keyboard before.
QByteArray modalLayerScene(const QByteArray& layer)
{
    return R"(
import QtQuick
import Vandrel
Rectangle {
    id: root
    anchors.fill: parent
    color: "white"
    property int underneath: 0
    property QtObject layerItem: layer
    ExclusiveTapHandler { onTapped: root.underneath += 1 }
    TapHandler { gesturePolicy: TapHandler.DragThreshold; onTapped: root.underneath += 1 }
    Rectangle {
        id: opener
        objectName: "opener"
        width: 40
        height: 40
        focus: true
        activeFocusOnTab: true
    }
    )" + layer
           + R"(
}
)";
}

struct LayerRow {
    QByteArray qml;
    // The layer's root object, by object name.
    const char* name;
};

QQuickItem* layerPopupItem(QObject* layer)
{
    return layer ? layer->property("contentItem").value<QQuickItem*>() : nullptr;
}

// The tap handlers of the shown layer: every handler whose item is visible inside the popup.
QList<QObject*> layerTapHandlers(QQuickItem* popupContent)
{
    QList<QObject*> handlers;
    QList<QQuickItem*> items{popupContent};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        if (!item->isVisible())
            continue;
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool())
                handlers << child;
        }
        items << item->childItems();
    }
    return handlers;
}

bool layerShown(QObject* layer) { return layer && layer->property("visible").toBool(); }

} // namespace

class TestModalLayersView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void controlsTakeTheirPressesAlone_data();
    void controlsTakeTheirPressesAlone();
};

void TestModalLayersView::controlsTakeTheirPressesAlone_data()
{
    QTest::addColumn<QByteArray>("layer");
    QTest::addColumn<bool>("closesBeside");

    // Each menu and dialog as the views make it, opened over the target.
    QTest::newRow("account menu") << QByteArray(R"(
    DesktopAccountMenu {
        id: layer
        objectName: "layer"
        x: 60; y: 60; width: 260
        name: "林晓"; account: "13900000001"; initial: "林"
        archivedCount: 2; profileAvailable: true; signOutAvailable: true
    })") << true;
    QTest::newRow("history menu") << QByteArray(R"(
    DesktopHistoryMenu {
        id: layer
        objectName: "layer"
        function openIt() { layer.openAt("c1", "夏季面料", Qt.point(80, 80)) }
    })") << true;
    QTest::newRow("confirmation") << QByteArray(R"(
    RoomConfirmDialog {
        id: layer
        objectName: "layer"
        title: "转让群主"; text: "确定吗？"; yesText: "确认"
        function openIt() { layer.asking = true }
        onAnswered: layer.asking = false
    })") << true;
    QTest::newRow("archive question") << QByteArray(R"(
    DesktopArchiveConfirmDialog {
        id: layer
        objectName: "layer"
        function openIt() { layer.openFor("c1") }
    })") << true;
    QTest::newRow("rename dialog") << QByteArray(R"(
    DesktopRenameConversationDialog {
        id: layer
        objectName: "layer"
        function openIt() { layer.openFor("c1", "夏季面料") }
    })") << true;
    // The controls the issue's screens put in their layers, each in one.
    QTest::newRow("row menu entries") << QByteArray(R"(
    ModalLayer {
        id: layer
        objectName: "layer"
        x: 60; y: 60; padding: 4
        contentItem: DesktopImRowMenuContent { pinned: true }
    })") << true;
    QTest::newRow("group filter entries") << QByteArray(R"(
    ModalLayer {
        id: layer
        objectName: "layer"
        x: 60; y: 60; padding: 4
        contentItem: DesktopImGroupMenuContent {}
    })") << true;
    QTest::newRow("people picker rows") << QByteArray(R"(
    ModalLayer {
        id: layer
        objectName: "layer"
        x: 40; y: 40; width: 420
        contentItem: Column {
            PersonPickerPersonRow {
                width: 400; principal: "staff:2"; displayName: "周敏"; department: "面料部"
                checkable: true; accessibleName: "周敏"
            }
            PersonPickerDepartmentRow {
                width: 400; departmentId: "d1"; name: "面料部"; selectable: true
                selectLabel: "选择"; openLabel: "打开"
            }
        }
    })") << true;
    QTest::newRow("action buttons") << QByteArray(R"(
    ModalLayer {
        id: layer
        objectName: "layer"
        x: 40; y: 40
        contentItem: Row {
            HomeActionButton { width: 120; height: 40; text: "取消" }
            HomeActionButton { width: 120; height: 40; text: "确定"; filled: true }
        }
    })") << true;
    QTest::newRow("menu entries") << QByteArray(R"(
    ModalLayer {
        id: layer
        objectName: "layer"
        x: 40; y: 40
        contentItem: Column {
            DesktopHistoryMenuEntry { width: 160; value: "rename"; icon: "rename"; label: "重命名" }
            DesktopAccountMenuEntry { width: 160; icon: "archive"; label: "已归档" }
            DesktopImMenuItem { width: 160; label: "置顶"; icon: "pin" }
            RoomMessageMenuItem { width: 160; actionId: "copy"; label: "复制"; icon: "copy" }
        }
    })") << true;
}

void TestModalLayersView::controlsTakeTheirPressesAlone()
{
    QFETCH(QByteArray, layer);
    QFETCH(bool, closesBeside);
    QmlScene scene(modalLayerScene(layer), QSize(960, 640));
    QVERIFY(scene.root());
    QQuickWindow& window = scene.window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QObject* popup = scene.root()->property("layerItem").value<QObject*>();
    if (!popup)
        popup = scene.root()->findChild<QObject*>(QStringLiteral("layer"));
    QVERIFY(popup);
    QQuickItem* opener = scene.find("opener");
    QVERIFY(opener);
    const auto open = [&]() {
        opener->forceActiveFocus();
        if (popup->metaObject()->indexOfMethod("openIt()") >= 0)
            QMetaObject::invokeMethod(popup, "openIt");
        else
            QMetaObject::invokeMethod(popup, "open");
        return QTest::qWaitFor([&]() { return layerShown(popup) && popup->property("opened").toBool(); });
    };

    QVERIFY(open());
    QList<QObject*> handlers = layerTapHandlers(layerPopupItem(popup));
    QVERIFY2(!handlers.isEmpty(), "the layer shows no control to press");
    for (int index = 0; index < handlers.size(); ++index) {
        if (!layerShown(popup)) {
            QVERIFY(open());
            handlers = layerTapHandlers(layerPopupItem(popup));
        }
        QObject* handler = handlers.value(index);
        QVERIFY(handler);
        auto* item = handler->parent() ? qobject_cast<QQuickItem*>(handler->parent()) : nullptr;
        QVERIFY(item);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // Every control's press lands on the target beneath as well, but for the layer.
        QVERIFY(scene.root()->contains(scene.root()->mapFromScene(centre)));
        QSignalSpy taps(handler, SIGNAL(tapped(QEventPoint, Qt::MouseButton)));
        const Qt::MouseButtons buttons = handler->property("acceptedButtons").value<Qt::MouseButtons>();
        const Qt::MouseButton button = buttons & Qt::LeftButton ? Qt::LeftButton : Qt::RightButton;
        QTest::mouseClick(&window, button, {}, centre);
        QTRY_COMPARE(taps.size(), 1);
        QTest::qWait(20);
        QCOMPARE(scene.root()->property("underneath").toInt(), 0);
    }

    // Beside the layer: it closes (where it closes so), and the press goes no further.
    if (!layerShown(popup))
        QVERIFY(open());
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(950, 630));
    QTest::qWait(50);
    QCOMPARE(scene.root()->property("underneath").toInt(), 0);
    QCOMPARE(layerShown(popup), !closesBeside);

    // Escape closes it and the keyboard goes back to the opener.
    if (!layerShown(popup))
        QVERIFY(open());
    QTRY_VERIFY(!opener->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!layerShown(popup));
    QTRY_VERIFY(opener->hasActiveFocus());
}

QTEST_MAIN(TestModalLayersView)
#include "tst_modal_layers_view.moc"
