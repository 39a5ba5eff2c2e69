/*
 * Drives the one AppNavigator instance against real QML scenes and checks that it mirrors
 * whichever StackView it is attached to, then checks which ActivityRegistry an item sees from its
 * place in the item tree. The navigator and the log outlive every test, so init() clears the log
 * and cleanup() detaches the navigator; the expected counts rely on both. Signal spies are created
 * at a chosen moment, since they count only what is emitted after that. Scenes are local to a
 * test, so a stack is destroyed before cleanup() runs.
 */
#include "base/activity/activity_registry.h"
#include "base/log/log.h"
#include "ui/shell/activity_registry_scope.h"
#include "ui/shell/app_navigator.h"

#include "qml_scene.h"

#include <QQmlExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using vandrel::test::evaluateQml;
using vandrel::test::QmlScene;

namespace {

// Counts matching lines, not matches: a line that holds the text twice adds one.
int linesContaining(const QString& text)
{
    int found = 0;
    for (const QString& line : Log::pendingLinesForTesting())
        found += line.contains(text) ? 1 : 0;
    return found;
}

// The initial item puts the stack at depth 1 as soon as it is attached. The plain Item beside it
// gives attach() a valid object of the wrong type.
const QByteArray kStackScene = R"(
import QtQuick
import QtQuick.Controls.Basic
import Vandrel
Item {
    anchors.fill: parent
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Rectangle { objectName: "bottom"; color: Theme.pageBackground }
    }
    Item { objectName: "notAStack" }
}
)";

} // namespace

class TestNavigation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Log::resetForTesting(); }

    // Runs after a failed check too, so a test that returns early leaves no stack attached for the
    // next one. The log is cleared last, which also drops anything the detaching wrote.
    void cleanup()
    {
        AppNavigator::instance().attach(nullptr);
        Log::resetForTesting();
    }

    void withoutAStackNothingIsShown()
    {
        AppNavigator& navigator = AppNavigator::instance();
        QVERIFY(!navigator.isAttached());
        QCOMPARE(navigator.depth(), 0);
        QVERIFY(!navigator.currentItem());
        QVERIFY(!navigator.push(QUrl(QStringLiteral("qrc:/nothing.qml"))));
        QVERIFY(!navigator.pop());
        // Exactly one warning per refused call; the count holds because init() emptied the log.
        QCOMPARE(linesContaining(QStringLiteral("W [ui.navigator] push without a navigator")), 1);
        QCOMPARE(linesContaining(QStringLiteral("W [ui.navigator] pop without a navigator")), 1);
    }

    void attachesOnlyAStackView()
    {
        QmlScene scene(kStackScene);
        QVERIFY(scene.root());
        AppNavigator& navigator = AppNavigator::instance();
        navigator.attach(scene.find("notAStack"));
        QVERIFY(!navigator.isAttached());
        QCOMPARE(linesContaining(QStringLiteral("attach: not a StackView")), 1);

        // Created after the refused attach, so only the real one can satisfy the count below.
        QSignalSpy depth(&navigator, &AppNavigator::depthChanged);
        navigator.attach(scene.find("stack"));
        QVERIFY(navigator.isAttached());
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentItem(), scene.find("bottom"));
        QVERIFY(depth.count() >= 1);
    }

    void followsTheStack()
    {
        QmlScene scene(kStackScene);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        AppNavigator& navigator = AppNavigator::instance();
        navigator.attach(scene.find("stack"));
        // Both spies start after attaching, so its signals are left out and the depth count is
        // exact: 1 after the push, 2 after the pop.
        QSignalSpy depth(&navigator, &AppNavigator::depthChanged);
        QSignalSpy current(&navigator, &AppNavigator::currentItemChanged);

        // Declared after the scene and so destroyed before it, while the engine it was built on
        // still exists.
        QQmlComponent page(&scene.engine());
        page.setData("import QtQuick\nRectangle { property string title }\n",
                     QUrl(QStringLiteral("qrc:/test/Page.qml")));
        const QVariantMap properties{{QStringLiteral("title"), QStringLiteral("第二页")}};
        // The pushed page declares `title` itself, which gives the initial property something to
        // set; reading it back shows that the map reached the new item.
        QQuickItem* shown = navigator.push(QVariant::fromValue(&page), properties);
        QVERIFY(shown);
        QCOMPARE(shown->property("title").toString(), QStringLiteral("第二页"));
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.currentItem(), shown);
        QCOMPARE(depth.count(), 1);
        QVERIFY(current.count() >= 1);

        // What the stack does by itself (here: QML popping) reaches the navigator too.
        evaluateQml(scene.root(), QStringLiteral("stack.pop(StackView.Immediate)"));
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(depth.count(), 2);
        // The component stays C++'s: the script engine never took it over.
        QCOMPARE(QJSEngine::objectOwnership(&page), QJSEngine::CppOwnership);
    }

    void letsGoOfADestroyedStack()
    {
        AppNavigator& navigator = AppNavigator::instance();
        QSignalSpy attached(&navigator, &AppNavigator::attachedChanged);
        QSignalSpy depth(&navigator, &AppNavigator::depthChanged);
        {
            // The inner block ends the scene's life while the navigator is still attached, with no
            // detach call in between.
            QmlScene scene(kStackScene);
            navigator.attach(scene.find("stack"));
            QCOMPARE(navigator.depth(), 1);
        }
        QVERIFY(!navigator.isAttached());
        QCOMPARE(navigator.depth(), 0);
        // One change for attaching and one for the stack's destruction.
        QCOMPARE(attached.count(), 2);
        // Attaching told of depth 1, letting go of depth 0.
        QVERIFY(depth.count() >= 2);
    }

    void qmlReachesTheSameNavigator()
    {
        QmlScene scene(kStackScene);
        QVERIFY(scene.root());
        QObject* singleton = evaluateQml(scene.root(), QStringLiteral("AppNavigator")).value<QObject*>();
        // Comparing addresses shows that the engine hands out the C++ instance rather than
        // creating one of its own.
        QCOMPARE(singleton, &AppNavigator::instance());
        // Attached from QML, read from QML.
        evaluateQml(scene.root(), QStringLiteral("AppNavigator.attach(stack)"));
        QCOMPARE(evaluateQml(scene.root(), QStringLiteral("AppNavigator.depth")).toInt(), 1);
        QVERIFY(AppNavigator::instance().isAttached());
    }

    // Each name is an objectName in the scene of registryScope(); `inside` tells whether that item
    // is the scope or lies below it.
    void registryScope_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("inside");
        QTest::newRow("the scope itself") << QByteArray("scope") << true;
        QTest::newRow("a child") << QByteArray("child") << true;
        QTest::newRow("deep inside") << QByteArray("grandchild") << true;
        QTest::newRow("a sibling outside") << QByteArray("outside") << false;
    }

    void registryScope()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, inside);
        QmlScene scene(R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    ActivityRegistryScope {
        objectName: "scope"
        Item {
            objectName: "child"
            property var seen: ActivityRegistryScope.registry
            Item { objectName: "grandchild"; property var seen: ActivityRegistryScope.registry }
        }
    }
    Item { objectName: "outside"; property var seen: ActivityRegistryScope.registry }
}
)");
        QVERIFY(scene.root());
        auto* item = scene.find(name.constData());
        QVERIFY(item);
        // Outside a scope the answer is null, not the global registry as a fallback.
        ActivityRegistry* expected = inside ? &ActivityRegistry::instance() : nullptr;
        QCOMPARE(ActivityRegistryScope::of(item), expected);
        // The scope item declares no `seen` property, so it is checked only through of(). The
        // others must give the same answer from C++ and through the attached property in QML.
        if (name != "scope")
            QCOMPARE(item->property("seen").value<QObject*>(), static_cast<QObject*>(expected));
    }

    void registryFollowsAMovedItem()
    {
        QmlScene scene(R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    ActivityRegistryScope { objectName: "scope" }
    Item { objectName: "wanderer"; property var seen: ActivityRegistryScope.registry }
}
)");
        QVERIFY(scene.root());
        auto* wanderer = scene.find("wanderer");
        QVERIFY(!wanderer->property("seen").value<QObject*>());
        // setParentItem() changes the visual parent and leaves the QObject parent alone, so the
        // registry has to follow the item tree. `seen` is a binding, so it gets the new value only
        // if the attached property announces the change, on the way in and again on the way out.
        wanderer->setParentItem(scene.find("scope"));
        QCOMPARE(wanderer->property("seen").value<QObject*>(), &ActivityRegistry::instance());
        wanderer->setParentItem(scene.root());
        QVERIFY(!wanderer->property("seen").value<QObject*>());
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
