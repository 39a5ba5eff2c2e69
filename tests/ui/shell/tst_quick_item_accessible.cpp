// What assistive technology reads of Qt Quick items through the program's accessibility layer:
// a disabled control (its own flag or its row's) is told as disabled, and an item that excludes
// itself takes everything inside it out of the tree while it does so, coming back after.
#include "ui/shell/quick_item_accessible.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QtTest>

using vandrel::test::QmlScene;

namespace {

// Loads one QML scene of buttons, rows, a focus scope and a slider, and reads it back through Qt's
// accessibility interfaces. The program's layer is installed once, before the first query, and
// each test function then loads a scene of its own, so a property changed in one cannot reach the
// next. Tests that walk the tree, read a rectangle or move the focus first wait until the window
// is exposed. The scene imports nothing but QtQuick, so the exclusion flag and the slider's
// numbers are ordinary properties found by name.
const QByteArray kAccessibleItemsScene = R"(
import QtQuick
Item {
    width: 400
    height: 300

    Rectangle {
        objectName: "plain-button"
        width: 40; height: 20
        Accessible.role: Accessible.Button
        Accessible.name: "发送"
    }
    Rectangle {
        objectName: "disabled-button"
        y: 30; width: 40; height: 20
        enabled: false
        Accessible.role: Accessible.Button
        Accessible.name: "删除"
    }
    Item {
        objectName: "disabled-row"
        y: 60; width: 200; height: 20
        enabled: false
        Rectangle {
            objectName: "button-in-disabled-row"
            width: 40; height: 20
            Accessible.role: Accessible.Button
            Accessible.name: "添加"
        }
    }
    Item {
        objectName: "covered"
        property bool accessibilityExcluded: false
        y: 90; width: 200; height: 60
        Rectangle {
            objectName: "covered-button"
            width: 40; height: 20
            Accessible.role: Accessible.Button
            Accessible.name: "选择表情"
        }
        Item {
            y: 30; width: 100; height: 20
            Text {
                objectName: "covered-text"
                text: "群公告"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    Rectangle {
        objectName: "marked-current"
        y: 250; width: 40; height: 20
        Accessible.role: Accessible.MenuItem
        Accessible.name: "复制"
        Accessible.focused: true
    }
    FocusScope {
        objectName: "scope"
        y: 200; width: 200; height: 40
        Accessible.role: Accessible.Pane
        Accessible.name: "表情选择面板"
        Rectangle {
            objectName: "focused-in-scope"
            width: 40; height: 20
            focus: true
            Accessible.role: Accessible.Button
            Accessible.name: "😀"
        }
    }
    Rectangle {
        objectName: "slider"
        property real value: 148
        property real minimumValue: 96
        property real maximumValue: 456
        property real stepSize: 10
        y: 160; width: 200; height: 6
        Accessible.role: Accessible.Slider
        Accessible.name: "输入框高度"
    }
}
)";

// The names of every node of the tree under `face`, depth first.
void collectAccessibleNames(QAccessibleInterface* face, QStringList& names, int depth = 0)
{
    // A child may come back as null. The depth limit ends the recursion if a child should ever
    // lead back to an ancestor; nodes at depths 0 to 64 are read.
    if (!face || depth > 64)
        return;
    // An unnamed node adds an empty string, which shows as a gap between commas in the failure
    // messages.
    names.append(face->text(QAccessible::Name));
    for (int i = 0; i < face->childCount(); ++i)
        collectAccessibleNames(face->child(i), names, depth + 1);
}

} // namespace

class TestQuickItemAccessible : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Has to run before any interface is asked for: Qt keeps the interface it made for an object,
    // so a later install would not reach that object.
    void initTestCase() { vandrel::installQuickItemAccessibility(); }
    void enabledStateIsTold_data();
    void enabledStateIsTold();
    void excludedItemsLeaveTheTreeWhileExcluded();
    void theRestOfQtsInterfaceStays();
    void onlyTheFocusedControlIsFocused();
};

void TestQuickItemAccessible::enabledStateIsTold_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("disabled");
    QTest::newRow("an enabled button") << QStringLiteral("plain-button") << false;
    QTest::newRow("a button turned off") << QStringLiteral("disabled-button") << true;
    // This button sets no flag of its own. Qt Quick passes the row's disabled state down to it,
    // and that effective state is what must be told.
    QTest::newRow("a button of a row turned off") << QStringLiteral("button-in-disabled-row") << true;
}

void TestQuickItemAccessible::enabledStateIsTold()
{
    QFETCH(QString, item);
    QFETCH(bool, disabled);
    QmlScene scene(kAccessibleItemsScene);
    QVERIFY(scene.root());
    QQuickItem* target = scene.root()->findChild<QQuickItem*>(item);
    QVERIFY(target);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(target);
    QVERIFY(face);
    QCOMPARE(face->object(), target);
    // The state is a one-bit field of a wide integer, so it is cast for QCOMPARE, which wants the
    // same type on both sides.
    QCOMPARE(bool(face->state().disabled), disabled);
    // Asked again, the same interface answers.
    QCOMPARE(QAccessible::queryAccessibleInterface(target), face);
}

// Walks the tree from the same window interface three times: before, during and after the
// exclusion. The first walk proves that both names can be found at all, without which their
// absence later would mean nothing.
void TestQuickItemAccessible::excludedItemsLeaveTheTreeWhileExcluded()
{
    QmlScene scene(kAccessibleItemsScene);
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&scene.window());
    QVERIFY(window);

    QStringList names;
    collectAccessibleNames(window, names);
    QVERIFY2(names.contains(QStringLiteral("选择表情")), qPrintable(names.join(u',')));
    // This text sits one plain Item deeper than the button, so it shows whether the exclusion
    // reaches past direct children.
    QVERIFY2(names.contains(QStringLiteral("群公告")), qPrintable(names.join(u',')));

    QQuickItem* covered = scene.find("covered");
    // setProperty returns true only for a declared property. With a wrong name it would add a
    // dynamic one and return false, so the check catches a renamed flag.
    QVERIFY(covered->setProperty("accessibilityExcluded", true));
    // The collector appends, so names left from the first walk would make the checks below fail.
    names.clear();
    collectAccessibleNames(window, names);
    QVERIFY2(!names.contains(QStringLiteral("选择表情")), qPrintable(names.join(u',')));
    QVERIFY2(!names.contains(QStringLiteral("群公告")), qPrintable(names.join(u',')));
    // What lies beside it stays.
    QVERIFY2(names.contains(QStringLiteral("发送")), qPrintable(names.join(u',')));

    QVERIFY(covered->setProperty("accessibilityExcluded", false));
    names.clear();
    collectAccessibleNames(window, names);
    QVERIFY2(names.contains(QStringLiteral("选择表情")), qPrintable(names.join(u',')));
}

// Guards what the layer must leave as Qt has it: role, name, geometry, the links between parent
// and child, and the value interface.
void TestQuickItemAccessible::theRestOfQtsInterfaceStays()
{
    QmlScene scene(kAccessibleItemsScene);
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(scene.find("plain-button"));
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("发送"));
    // The rectangle is in screen coordinates, which is one reason to wait for the exposed window.
    QVERIFY(button->rect().width() > 0);
    QAccessibleInterface* parent = button->parent();
    QVERIFY(parent);
    QVERIFY(parent->indexOfChild(button) >= 0);
    // Going up to the parent and down again by index must end at the same interface, or a reader
    // moving through the tree would lose its place.
    QCOMPARE(parent->child(parent->indexOfChild(button)), button);

    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(scene.find("slider"));
    // The item is a bare Rectangle. Its Slider role, together with properties named value,
    // minimumValue and maximumValue, is what gives it a value interface.
    QAccessibleValueInterface* value = slider->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toDouble(), 148.0);
    QCOMPARE(value->minimumValue().toDouble(), 96.0);
    QCOMPARE(value->maximumValue().toDouble(), 456.0);
}

void TestQuickItemAccessible::onlyTheFocusedControlIsFocused()
{
    QmlScene scene(kAccessibleItemsScene);
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    QQuickItem* scope = scene.find("scope");
    // Focusing the scope hands the keyboard to the child that has focus: true. Qt Quick then
    // reports active focus for both, since a scope counts as active while something inside it is.
    scope->forceActiveFocus();
    QQuickItem* control = scene.find("focused-in-scope");
    QVERIFY(control->hasActiveFocus());
    QVERIFY(scope->hasActiveFocus());
    QVERIFY(QAccessible::queryAccessibleInterface(control)->state().focused);
    // Of the two, only the inner control may be told as focused; otherwise a reader could announce
    // the panel in place of the button.
    QVERIFY(!QAccessible::queryAccessibleInterface(scope)->state().focused);
    // A view that marks its current entry itself (a menu keeping the keyboard) is believed.
    QVERIFY(QAccessible::queryAccessibleInterface(scene.find("marked-current"))->state().focused);
}

QTEST_MAIN(TestQuickItemAccessible)
#include "tst_quick_item_accessible.moc"
