/*
 * Checks several Vandrel UI types: the selection controller is called directly from C++, while the
 * keyboard dismiss scope, glass panel, island button and ambient background are loaded from inline
 * QML. A scene test builds its own Scene, makes sure that the root exists and looks items up by
 * objectName. Tests that click or read pixels wait for the window to be exposed first; the panel
 * test only compares properties and does without. No state passes from one test to the next.
 */
#include "ui/qml_types.h"
#include "ui/shell/app_keyboard_dismiss_scope.h"
#include "ui/shell/desktop_workspace_selection_controller.h"
#include "wait_bounds.h"

#include "qml_scene.h"
#include "scene_graph_run.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using Scene = vandrel::test::QmlScene;

// QtTest runs the private slots as tests. A slot ending in _data() fills the table for the slot of
// the same name, which then runs once per row and reads its columns with QFETCH, so column names
// and types must match on both sides.
class TestFrameHelpers : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void selectionControllerCountsRequests()
    {
        DesktopWorkspaceSelectionController controller;
        QSignalSpy spy(&controller, &DesktopWorkspaceSelectionController::changed);
        QCOMPARE(controller.requestCounter(), 0);
        // The same request twice: the second must count and emit changed() as well. A controller
        // that dropped repeats would stop at 1.
        controller.showMessages();
        controller.showMessages();
        QCOMPARE(controller.requestCounter(), 2);
        QCOMPARE(spy.count(), 2);
    }

    void keyboardDismiss_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("keepsFocus");
        QTest::addColumn<bool>("buttonClicked");

        QTest::newRow("empty background") << QPoint(300, 250) << false << false << false;
        // The button spans x 10 to 110 and y 120 to 180, so (60, 150) hits it. The focus must go
        // and the click must still count.
        QTest::newRow("a button outside") << QPoint(60, 150) << false << false << true;
        QTest::newRow("inside the field") << QPoint(50, 25) << false << true << false;
        // Same point as the first row, so readOnly alone accounts for the focus staying.
        QTest::newRow("read-only text is not editing") << QPoint(300, 250) << true << true << false;
    }

    void keyboardDismiss()
    {
        QFETCH(QPoint, click);
        QFETCH(bool, readOnly);
        QFETCH(bool, keepsFocus);
        QFETCH(bool, buttonClicked);

        Scene scene(R"(
import QtQuick
import Vandrel
AppKeyboardDismissScope {
    width: 400; height: 300
    property int clicks: 0
    TextInput { objectName: "field"; x: 10; y: 10; width: 200; height: 30; text: "draft" }
    MouseArea { objectName: "button"; x: 10; y: 120; width: 100; height: 60; onClicked: parent.clicks++ }
}
)");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* field = scene.find("field");
        field->setProperty("readOnly", readOnly);
        field->forceActiveFocus();
        // Without focus to begin with, the rows that expect it to be lost would pass for nothing.
        QVERIFY(field->hasActiveFocus());

        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, click);
        // Compared at once, without a retry: the focus has to change while the click is being
        // handled.
        QCOMPARE(field->hasActiveFocus(), keepsFocus);
        // The click still reaches what it landed on.
        QCOMPARE(scene.root()->property("clicks").toInt(), buttonClicked ? 1 : 0);
    }

    void keyboardDismissOnlyInsideItsScope()
    {
        Scene scene(R"(
import QtQuick
import Vandrel
Item {
    width: 400; height: 300
    TextInput { objectName: "outsideField"; x: 10; y: 10; width: 200; height: 30 }
    AppKeyboardDismissScope { x: 0; y: 100; width: 400; height: 200 }
}
)");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* field = scene.find("outsideField");
        field->forceActiveFocus();
        // The point lies in the scope, which covers y 100 to 300, while the focused field is its
        // sibling above it.
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(300, 250));
        QVERIFY(field->hasActiveFocus());
    }

    void glassPanel_data()
    {
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("border");

        // Colours are written as QColor::name(HexArgb) returns them, alpha first and in lower
        // case, because the test compares strings.
        QTest::newRow("recipe with blur") << QByteArray("recipe: \"action\"") << "#b8ffffff"
                                          << "#80febc2e";
        QTest::newRow("recipe without blur") << QByteArray("recipe: \"card\"; blur: false") << "#ccffffff"
                                             << "#ccffffff";
        QTest::newRow("given colours win")
            << QByteArray("recipe: \"login\"; fillColor: \"#ff102030\"; borderColor: \"#40ffffff\"")
            << "#ff102030"
            << "#40ffffff";
    }

    void glassPanel()
    {
        QFETCH(QByteArray, properties);
        QFETCH(QString, fill);
        QFETCH(QString, border);

        // The row's text is spliced into the panel's body and the semicolon after it is added
        // here, so rows end without one.
        Scene scene("import QtQuick\nimport Vandrel\nItem { width: 400; height: 300\n GlassPanel { "
                    "objectName: \"panel\"; "
                    + properties
                    + "; padding: 10; margin: 4\n Item { implicitWidth: 100; implicitHeight: 40 } } }\n");
        QVERIFY(scene.root());
        auto* panel = scene.find("panel");
        QVERIFY(panel);
        auto* surface = panel->findChild<QQuickItem*>(QStringLiteral("glass-surface"));
        QVERIFY(surface);
        QCOMPARE(surface->property("color").value<QColor>().name(QColor::HexArgb), fill);
        // The border is a grouped property, an object of its own, so its colour takes a second
        // property read.
        QCOMPARE(surface->property("border").value<QObject*>()->property("color").value<QColor>().name(
                     QColor::HexArgb),
                 border);
        // Content plus padding plus margin on both sides.
        QCOMPARE(panel->implicitWidth(), 100.0 + 2 * 14);
        // 14 is padding 10 plus margin 4, which makes the panel 128 wide and 68 high.
        QCOMPARE(panel->implicitHeight(), 40.0 + 2 * 14);
    }

    void islandButton()
    {
        Scene scene(R"(
import QtQuick
import Vandrel
Item {
    width: 400; height: 300
    property int taps: 0
    GlassIslandButton { objectName: "withAction"; x: 0; y: 0; label: "关闭"; icon: "x"; tapAction: function() { parent.taps++ } }
    GlassIslandButton { objectName: "withoutAction"; x: 100; y: 0; label: "更多"; icon: "+" }
}
)");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* active = scene.find("withAction");
        auto* inert = scene.find("withoutAction");
        QVERIFY(active->isEnabled());
        QVERIFY(!inert->isEnabled());
        QCOMPARE(active->width(), 44.0);

        // Anywhere in the 44 x 44 target counts, also outside the 36 px circle.
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(2, 2));
        // This lands on the button without an action; the count must stay at the one tap from the
        // first button. The click before it, at (2, 2), is about 28 px from the target's centre
        // (22, 22), well beyond the circle's 18 px radius.
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(102, 2));
        QTRY_COMPARE(scene.root()->property("taps").toInt(), 1);
    }

    void ambientBackgroundPaintsThePage()
    {
        Scene scene(R"(
import QtQuick
import Vandrel
AmbientBackground {
    width: 400; height: 300
    page: AmbientGlow.Detail
    Rectangle { objectName: "child"; anchors.centerIn: parent; width: 20; height: 20; color: "blue" }
}
)");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        const QImage image = scene.window().grabWindow();
        // A null image means there are no pixels to judge, so the test is skipped instead of
        // failing.
        if (image.isNull())
            QSKIP("this platform cannot read back the rendered window");
        // The child lies on top; the bottom corner shows the plain page colour; the accent
        // glow warms the top-right corner where the detail page's glow sits.
        QCOMPARE(image.pixelColor(200, 150), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(10, 295), QColor(0xF6, 0xF4, 0xF1));
        const QColor corner = image.pixelColor(395, 2);
        // The plain page colour already has more red (0xF6) than blue (0xF1), so the first
        // condition alone would pass without a glow; the second rules that out.
        QVERIFY2(corner.red() > corner.blue() && corner != QColor(0xF6, 0xF4, 0xF1),
                 qPrintable(corner.name()));
    }
};

// The generated main() calls initMain() before it creates the application. The moc file is
// included below because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFrameHelpers)
#include "tst_frame_helpers.moc"
