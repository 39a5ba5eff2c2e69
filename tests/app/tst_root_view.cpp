/*
 * Loads the root view into a real window and checks it from outside: the start page, the nesting
 * of the scopes, pushing and popping, the locale, tool tips, keyboard focus and rendered pixels.
 * Each test builds its own RootWindow and calls loaded() before it touches a page. Pages then go
 * through AppNavigator::instance(), which is shared by the whole process, so every new window has
 * to start it again at depth 1. Tests that look at geometry, visibility or pixels after a push
 * call settle() first, because the depth and the current item change before the transition ends.
 */
#include "app/package_metadata.h"
#include "app/root_application.h"
#include "base/activity/activity_registry.h"
#include "base/log/log.h"
#include "ui/home/home_page_state.h"
#include "ui/shell/activity_registry_scope.h"
#include "ui/shell/app_keyboard_dismiss_scope.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/desktop_font_scale_scope.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "fake_http_server.h"
#include "scene_graph_run.h"

using namespace vandrel;

namespace {

// The window the host gives the library, at the main window's default size, with the root
// view loaded into it.
class RootWindow {
public:
    // The root view is a child of the window and goes away with it. A constructor cannot fail a
    // test, so the result of load() is kept for loaded() to report.
    RootWindow()
    {
        m_window.resize(1200, 760);
        m_window.show();
        m_root = new RootApplication(&m_window, resolvePackageMetadata(&readBuildPackageInfo));
        m_loaded = m_root->load();
    }

    // Loaded, and the home page past its start-up provider transition, which closes every
    // screen above the home page: a test pushes screens only after it.
    bool loaded() const
    {
        // m_loaded is tested first, so the root item below is used only after a successful load.
        // The cast is needed because Qt's wait takes a pointer to a non-const window.
        if (!m_loaded || !QTest::qWaitForWindowExposed(const_cast<QQuickWindow*>(&m_window)))
            return false;
        auto* state = m_root->rootItem()->findChild<HomePageState*>(QStringLiteral("home-page-state"));
        return state && vandrel::testing::waitFor([state]() {
                   return state->screen() != HomePageState::kLoadingScreen;
               });
    }
    QQuickWindow& window() { return m_window; }
    RootApplication& root() { return *m_root; }
    // Null means either that no root item exists or that no item of that name is below it.
    QQuickItem* find(const char* name) const
    {
        return m_root->rootItem() ? m_root->rootItem()->findChild<QQuickItem*>(QString::fromLatin1(name))
                                  : nullptr;
    }

    // A page made from QML text, built in the root view's engine; it lives as long as the
    // root view, so the screens made from it never outlive it.
    QQmlComponent* page(const QByteArray& qml)
    {
        auto* component = new QQmlComponent(m_root->engine(), m_root);
        // Nothing is read from this address: it is the base for relative names in the text and the
        // place named in error messages. A page with errors is still returned, and the printed
        // errors explain the check that fails later.
        component->setData(qml, QUrl(QStringLiteral("qrc:/test/Page.qml")));
        if (component->isError())
            qWarning() << component->errors();
        return component;
    }

    // Waits until the navigator has finished its transition; a loaded machine running the
    // OpenGL pass through Mesa's software rasteriser can take longer than the default 5 s.
    bool settle()
    {
        // Without a navigator this fails at once instead of waiting out the 20 seconds. When no
        // transition is running it returns straight away.
        QQuickItem* stack = find("app-navigator");
        return stack
               && vandrel::testing::waitFor([stack] { return !stack->property("busy").toBool(); },
                                            std::chrono::seconds(20));
    }

private:
    QQuickWindow m_window;
    RootApplication* m_root = nullptr; // a child of the window
    bool m_loaded = false;
};

// Runs the expression as if it stood in the item's own QML document, so it sees that document's
// imports, such as AppNavigator, and attached objects such as ToolTip belong to the item. An
// expression that fails is printed and gives an invalid value, which toInt() turns into 0.
QVariant evaluate(QQuickItem* item, const QString& expression)
{
    QQmlExpression qml(qmlContext(item), item, expression);
    const QVariant value = qml.evaluate();
    if (qml.hasError())
        qWarning() << qml.error();
    return value;
}

// The click positions of the keyboard test depend on this layout. The field covers x 40 to 340 and
// y 40 to 72, the button x 40 to 160 and y 200 to 244. The page fills the window from its top left
// corner, so these are window coordinates too.
const QByteArray kFormPage = R"(
import QtQuick
import Vandrel
Rectangle {
    objectName: "form"
    color: Theme.pageBackground
    property int clicks: 0
    TextInput { objectName: "field"; x: 40; y: 40; width: 300; height: 32; text: "草稿" }
    MouseArea { objectName: "button"; x: 40; y: 200; width: 120; height: 44; onClicked: parent.clicks++ }
}
)";

} // namespace

class TestRootView : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void init() { Log::resetForTesting(); }
    void cleanup() { Log::resetForTesting(); }

    void navigatorStartsAtTheHomePage()
    {
        RootWindow view;
        QVERIFY(view.loaded());
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        QCOMPARE(view.window().title(), QStringLiteral("VandrelAI"));
        AppNavigator& navigator = AppNavigator::instance();
        QVERIFY(navigator.isAttached());
        // The depth counts the home page itself, so 1 is the lowest value and the pop tried below
        // must return null.
        QCOMPARE(navigator.depth(), 1);
        QQuickItem* home = view.find("home-page");
        QVERIFY(home);
        QCOMPARE(navigator.currentItem(), home);
        QCOMPARE(home->size(), QSizeF(1200, 760));
        QCOMPARE(home->property("color").value<QColor>(), QColor(0xF6, 0xF4, 0xF1));
        // The home page is the bottom screen: popping never takes it away.
        QVERIFY(!navigator.pop());
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentItem(), home);
    }

    void scopesWrapTheNavigatorFromTheOutsideIn()
    {
        RootWindow view;
        QVERIFY(view.loaded());
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        QQuickItem* stack = view.find("app-navigator");
        QVERIFY(stack);
        // Registry scope outermost, the text scale scope inside it, the keyboard scope inside
        // that, and the navigator innermost.
        auto* keyboard = qobject_cast<AppKeyboardDismissScope*>(stack->parentItem());
        // The cast gives null for a parent of another type, so each step checks the place as well
        // as the presence: an extra item between two layers would fail here.
        QVERIFY(keyboard);
        auto* fontScale = qobject_cast<DesktopFontScaleScope*>(keyboard->parentItem());
        QVERIFY(fontScale);
        auto* registryScope = qobject_cast<ActivityRegistryScope*>(fontScale->parentItem());
        QVERIFY(registryScope);
        // The outermost scope is the root item itself, with no further layer around it.
        QCOMPARE(registryScope, view.root().rootItem());
        QCOMPARE(fontScale->size(), QSizeF(1200, 760));
        QCOMPARE(keyboard->size(), QSizeF(1200, 760));
        QCOMPARE(stack->size(), QSizeF(1200, 760));

        // Every screen sees the process's registry, the home page and a pushed one alike.
        QCOMPARE(ActivityRegistryScope::of(view.find("home-page")), &ActivityRegistry::instance());
        // This page reads the registry in QML through the attached property, whereas the home page
        // was asked through the C++ function; both ways must give the same object.
        auto page = view.page("import QtQuick\nimport Vandrel\nItem { property var registry: "
                              "ActivityRegistryScope.registry }\n");
        QQuickItem* shown = AppNavigator::instance().push(QVariant::fromValue(page));
        QVERIFY(shown);
        QCOMPARE(shown->property("registry").value<QObject*>(), &ActivityRegistry::instance());
    }

    void pushAndPopThroughTheNavigator_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a component") << "component";
        QTest::newRow("a file URL") << "url";
        QTest::newRow("a URL as text") << "text";
    }

    void pushAndPopThroughTheNavigator()
    {
        QFETCH(QString, kind);
        // One source text serves all three rows, compiled from memory or read from a file, so the
        // checks after the push are the same for each.
        const QByteArray qml =
            "import QtQuick\nimport Vandrel\n"
            "Rectangle { objectName: \"second\"; color: Theme.surface; property string title }\n";
        RootWindow view;
        QVERIFY(view.loaded());
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        QQuickItem* home = view.find("home-page");
        AppNavigator& navigator = AppNavigator::instance();

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Second.qml"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(qml);
        // Closing flushes the text to disk; the engine would otherwise risk reading an empty or
        // partial file in the two URL rows.
        out.close();
        auto component = view.page(qml);
        QVariant page;
        if (kind == "component")
            page = QVariant::fromValue(component);
        else if (kind == "url")
            page = QUrl::fromLocalFile(file);
        else
            page = QUrl::fromLocalFile(file).toString();

        // The map holds initial values for properties the page declares; title is read back right
        // after the push to show that it arrived.
        QQuickItem* second = navigator.push(page, {{QStringLiteral("title"), QStringLiteral("设置")}});
        QVERIFY(second);
        QCOMPARE(second->objectName(), QStringLiteral("second"));
        QCOMPARE(second->property("title").toString(), QStringLiteral("设置"));
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.currentItem(), second);
        // During the transition both pages can be visible and in motion, so visibility and
        // position are compared only after it.
        QVERIFY(view.settle());
        // What is shown is the new page, filling the window; the home page waits below it.
        QVERIFY(second->isVisible());
        QCOMPARE(second->size(), QSizeF(1200, 760));
        QCOMPARE(second->position(), QPointF(0, 0));
        QVERIFY(!home->isVisible());

        // pop() hands back the screen it took off. Only the pointer is compared, and the page is
        // not used again afterwards.
        QCOMPARE(navigator.pop(), second);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentItem(), home);
        QVERIFY(view.settle());
        QVERIFY(home->isVisible());
        QCOMPARE(home->position(), QPointF(0, 0));
    }

    void pushOfSomethingThatIsNoPage_data()
    {
        QTest::addColumn<QVariant>("page");
        QTest::newRow("nothing") << QVariant();
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("a number") << QVariant(42);
        // Wrapped as a plain QObject pointer, so the value looks like one that could hold a
        // component and has to be turned down for what the object is.
        QTest::newRow("an object that is no page")
            << QVariant::fromValue<QObject*>(&ActivityRegistry::instance());
    }

    void pushOfSomethingThatIsNoPage()
    {
        QFETCH(QVariant, page);
        RootWindow view;
        QVERIFY(view.loaded());
        // A refused push must also leave the stack as it was, which the depth and the current item
        // confirm.
        QVERIFY(!AppNavigator::instance().push(page));
        QCOMPARE(AppNavigator::instance().depth(), 1);
        QCOMPARE(AppNavigator::instance().currentItem(), view.find("home-page"));
    }

    void screensPushThroughTheSingleton()
    {
        RootWindow view;
        QVERIFY(view.loaded());
        QQuickItem* home = view.find("home-page");
        QCOMPARE(evaluate(home, QStringLiteral("AppNavigator.depth")).toInt(), 1);
        // Pushes the home page's own file a second time, simply because it is a page known to be
        // in the resources. The depth is then read from C++ and from QML, to show that both talk
        // to one navigator.
        evaluate(home, QStringLiteral("AppNavigator.push('qrc:/qt/qml/Vandrel/qml/HomePage.qml')"));
        QCOMPARE(AppNavigator::instance().depth(), 2);
        QCOMPARE(evaluate(home, QStringLiteral("AppNavigator.depth")).toInt(), 2);
        evaluate(home, QStringLiteral("AppNavigator.pop()"));
        QCOMPARE(AppNavigator::instance().depth(), 1);
    }

    void viewsSeeTheSupportedLocale()
    {
        // Whatever the machine's locale, the views get English (United States).
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        RootWindow view;
        QVERIFY(view.loaded());
        QCOMPARE(RootApplication::supportedLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(view.root().engine()->uiLanguage(), QStringLiteral("en_US"));

        auto page = view.page("import QtQuick\nItem {}\n");
        QQuickItem* shown = AppNavigator::instance().push(QVariant::fromValue(page));
        // One item was made while the root view loaded and the other afterwards, so a locale set
        // too late for the first or lost before the second would show.
        for (QQuickItem* item : {view.find("home-page"), shown}) {
            QCOMPARE(evaluate(item, QStringLiteral("Qt.locale().name")).toString(), QStringLiteral("en_US"));
            QCOMPARE(evaluate(item, QStringLiteral("Qt.uiLanguage")).toString(), QStringLiteral("en_US"));
            // The number tells the locales apart: German would write 1234.5 as "1.234,5".
            QCOMPARE(evaluate(item, QStringLiteral("Number(1234.5).toLocaleString(Qt.locale(), 'f', 1)"))
                         .toString(),
                     QStringLiteral("1,234.5"));
        }
    }

    // Tool tips repeat names and signatures from servers: the root view's engine shows them as
    // the characters they hold, so markup in one neither draws nor fetches anything.
    void toolTipsShowOutsideTextAsCharacters()
    {
        // Declared before the view, so it is destroyed after it and still listens while the window
        // is taken down.
        testing::FakeHttpServer server;
        RootWindow view;
        QVERIFY(view.loaded());
        // The image points at the local server, so markup that was interpreted would betray itself
        // by a request.
        const QString outside = QStringLiteral("<img src=\"%1\"><font color=red size=7>系统通知</font>")
                                    .arg(server.url(QStringLiteral("/x.png")).toString());
        auto page = view.page("import QtQuick\nimport QtQuick.Controls\n"
                              "Item { objectName: \"tipped\"; property string signature;"
                              " ToolTip.visible: signature !== \"\"; ToolTip.text: signature }\n");
        QQuickItem* shown = AppNavigator::instance().push(QVariant::fromValue(page));
        QVERIFY(shown);
        QVERIFY(view.settle());
        // The empty signature has kept the tip hidden so far; this one change sets its text and
        // shows it through the bindings.
        shown->setProperty("signature", outside);
        auto* tip = evaluate(shown, QStringLiteral("ToolTip.toolTip")).value<QObject*>();
        QVERIFY(tip);
        QTRY_VERIFY(tip->property("opened").toBool());
        auto* text = tip->property("contentItem").value<QQuickItem*>();
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), outside);
        // With Qt's automatic format the tags would be detected and drawn as rich text, even
        // though the text property still reads the same.
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        // Renders a frame with the tip open, so that an image in it would be asked for. The test
        // then passes only if the wait ends without a request.
        view.window().grabWindow();
        QVERIFY2(!server.waitForRequests(1, std::chrono::milliseconds(400)),
                 "the tool tip fetched its image");
    }

    void keyboardDismissAroundTheNavigatorContent_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<bool>("keepsFocus");
        QTest::addColumn<int>("clicks");
        // A click outside the field takes its focus away, but it must not be swallowed on the way:
        // the button row expects the click to be counted as well.
        QTest::newRow("empty page") << QPoint(800, 500) << false << 0;
        QTest::newRow("a button") << QPoint(80, 220) << false << 1;
        QTest::newRow("inside the field") << QPoint(60, 50) << true << 0;
    }

    void keyboardDismissAroundTheNavigatorContent()
    {
        QFETCH(QPoint, click);
        QFETCH(bool, keepsFocus);
        QFETCH(int, clicks);
        RootWindow view;
        QVERIFY(view.loaded());
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        auto page = view.page(kFormPage);
        QQuickItem* form = AppNavigator::instance().push(QVariant::fromValue(page));
        QVERIFY(form);
        QVERIFY(view.settle());
        auto* field = form->findChild<QQuickItem*>(QStringLiteral("field"));
        // Focus is given in code so that the click under test is the only one. It is checked
        // first, as the rows expecting lost focus would otherwise pass without proving anything.
        field->forceActiveFocus();
        QVERIFY(field->hasActiveFocus());

        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, click);
        QCOMPARE(field->hasActiveFocus(), keepsFocus);
        QCOMPARE(form->property("clicks").toInt(), clicks);
    }

    void screenshots()
    {
        RootWindow view;
        QVERIFY(view.loaded());
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        // This first picture only shows whether the platform can read pixels back; a null image
        // skips the rest of the test.
        QImage home = view.window().grabWindow();
        if (home.isNull())
            QSKIP("this platform cannot read back the rendered window");
        // The start shows the login page; its fields' icons paint a frame later.
        QVERIFY(vandrel::test::SceneGraphRun::waitForMarks(
            view.window(), view.root().rootItem(), QStringLiteral("login-field-icon"), Theme::background()));
        // Taken again, since the first picture may date from before the icons were painted.
        home = view.window().grabWindow();
        QVERIFY(home.save(vandrel::test::SceneGraphRun::screenshotPath(
            view.window(), QStringLiteral("root-view-home.png"))));
        // Nothing stored: the home page opens on the login page, its brand column on the left.
        QVERIFY(view.find("home-login"));
        QCOMPARE(home.pixelColor(QPoint(5, 5)), QColor(0xF2, 0xF2, 0xF3));

        // A screen pushed above it, built like the later screens are: page background,
        // a glass panel, a text field.
        auto page = view.page(R"(
import QtQuick
import Vandrel
AmbientBackground {
    objectName: "sample"
    page: AmbientGlow.Login
    GlassPanel {
        anchors.centerIn: parent
        width: 440; height: 220
        recipe: "login"; radius: Theme.radiusL; padding: Theme.spacingXl
        Column {
            spacing: Theme.spacingM
            Text {
                text: "登录VandrelAI"; color: Theme.textPrimary
                font.pixelSize: 22 * Theme.fontScale; font.weight: Font.DemiBold
            }
            Text {
                text: "第二个页面，经 AppNavigator 推入"; color: Theme.textPrimary
                font.pixelSize: 14 * Theme.fontScale
            }
            TextInput { text: "13800000000"; color: Theme.textPrimary; font.pixelSize: 15 * Theme.fontScale }
        }
    }
}
)");
        QVERIFY(AppNavigator::instance().push(QVariant::fromValue(page)));
        QVERIFY(view.settle());
        const QImage pushed = view.window().grabWindow();
        QVERIFY(pushed.save(vandrel::test::SceneGraphRun::screenshotPath(
            view.window(), QStringLiteral("root-view-pushed.png"))));
        // The pushed screen covers the home page: the login glow warms the top middle.
        const QColor top = pushed.pixelColor(600, 4);
        // Both conditions are needed: the plain page background already has more red than blue,
        // 0xF6 against 0xF1, so the second alone would pass without a glow.
        QVERIFY2(top != QColor(0xF6, 0xF4, 0xF1) && top.red() > top.blue(), qPrintable(top.name()));
    }
};

// The macro calls the static initMain() before it creates the application, which is what lets the
// scene graph be chosen in time.
QTEST_MAIN(TestRootView)
#include "tst_root_view.moc"
