/*
 * Loads the HomePage item into a window and checks which view appears, both through the
 * HomePageState behind it and through named items in the scene. The state is created along with
 * the QML item, so a test cannot pass it anything directly: it installs a HomePageEnvironment with
 * setCurrent() first and builds the QmlScene afterwards. One test holds the sign-in lookup behind
 * a gate to look at the loading view, the other lets the page's own identity steps run over empty
 * storage with three provider settings. Both save a screenshot.
 */
#include "base/app_paths.h"
#include "base/log/log.h"
#include "ui/home/home_page_state.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"
#include "in_memory_secure_storage.h"
#include "scene_graph_run.h"
#include "test_wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;

namespace {

// The page fills the root item, so its size is the one given to QmlScene. The position checks
// below depend on that.
const QByteArray kHomeViewScene = R"(
import QtQuick
import Vandrel
HomePage { anchors.fill: parent }
)";

// Lets a test decide when the lookup may go on. The flag serves a step that starts after the
// release, the signal wakes one that is already waiting, and "resolved" reports back that the step
// has got past the gate.
class HomeViewGate : public QObject {
    Q_OBJECT

public:
    bool open = false;
    bool resolved = false;
    void release()
    {
        // Set before the signal, so a step that begins while the signal is being delivered passes
        // straight through and does not wait for a second one.
        open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();
};

// Holds the stored-sign-in resolution until the test has looked at the loading view.
class GatedHomeViewSteps final : public HomeIdentitySteps {
public:
    explicit GatedHomeViewSteps(QPointer<HomeViewGate> gate)
        : m_gate(std::move(gate))
    {
    }
    // Hands over to a static coroutine that holds its own copy of the gate pointer, so a suspended
    // lookup does not use this object if the page destroys it.
    QCoro::Task<ProviderSessionResolution> resolveProviderSession(BusinessProviderCode code) override
    {
        return resolveStep(m_gate, code);
    }
    QCoro::Task<> primeDefaultProvider(BusinessProviderCode) override { return nothingHomeView(); }
    QCoro::Task<> clearIdentity(ProviderRuntimeLease, AssistantIdentityLossReason) override
    {
        return nothingHomeView();
    }
    void cancelResume() override {}

private:
    static QCoro::Task<ProviderSessionResolution> resolveStep(QPointer<HomeViewGate> gate,
                                                              BusinessProviderCode code)
    {
        // Waiting on a gate that is already open would never end, because the signal is emitted
        // once, in release().
        if (gate && !gate->open)
            co_await qCoro(gate.data(), &HomeViewGate::opened);
        // Checked again because the gate may have been destroyed while the coroutine was
        // suspended.
        if (gate)
            gate->resolved = true;
        co_return ProviderSessionUnauthenticated{.providerCode = code};
    }
    static QCoro::Task<> nothingHomeView() { co_return; }
    QPointer<HomeViewGate> m_gate;
};

} // namespace

class TestHomePageView : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        AppPaths::setRootOverride(m_root.path());
    }

    void cleanup()
    {
        // The current environment outlives a single test, so a default one replaces it. Otherwise
        // the next page could be built from the factories and storage of this test.
        HomePageEnvironment::setCurrent(HomePageEnvironment{});
        Log::resetForTesting();
    }

    void loadingViewUntilTheFirstTransition()
    {
        // Declared before the scene and so destroyed after it: the page and its pending lookup go
        // first.
        HomeViewGate gate;
        HomePageEnvironment environment;
        environment.providerConfigRaw = QStringLiteral("crm");
        environment.secureStorage = std::make_shared<InMemorySecureStorage>();
        environment.makeIdentitySteps = [gate = QPointer<HomeViewGate>(&gate)]() {
            return std::make_unique<GatedHomeViewSteps>(gate);
        };
        // Must come before the scene is created, since the page state picks up its environment
        // when QML builds it.
        HomePageEnvironment::setCurrent(std::move(environment));

        QmlScene scene(kHomeViewScene, QSize(480, 320));
        QVERIFY(scene.root());
        auto* state = scene.root()->findChild<HomePageState*>(QStringLiteral("home-page-state"));
        QVERIFY(state);
        QCOMPARE(state->window(), &scene.window());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));

        auto* loading = scene.find("home-loading");
        QVERIFY(loading);
        QCOMPARE(state->screen(), HomePageState::kLoadingScreen);
        QVERIFY(loading->isVisible());

        auto* hint = loading->findChild<QQuickItem*>(QStringLiteral("center-hint-text"));
        QVERIFY(hint);
        QCOMPARE(hint->property("text").toString(), QStringLiteral("加载中…"));
        QCOMPARE(hint->property("color").value<QColor>(), QColor(0x76, 0x76, 0x76));
        // Maps the middle of the text to scene coordinates. In a scene of 480 by 320 the centre is
        // (240, 160), and the text is expected 14 below it, at (240, 174). Rounding absorbs
        // fractions from the measured text size.
        const QPointF hintCentre = hint->mapToScene(QPointF(hint->width() / 2, hint->height() / 2));
        QCOMPARE(qRound(hintCentre.x()), 240);
        QCOMPARE(qRound(hintCentre.y()), 160 + 14);

        const QImage loadingShot = scene.window().grabWindow();
        // A point close to the corner, away from the centred content, so it shows the bare page
        // background.
        QCOMPARE(loadingShot.pixelColor(5, 5).rgb(), Theme::pageBackground().rgb());
        QVERIFY(loadingShot.save(vandrel::test::SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("home-loading.png"))));

        // A resolution that began no provider transition leaves no provider selected: the
        // loading view stays rather than a login page of no provider.
        gate.release();
        QVERIFY(waitFor([&gate]() { return gate.resolved; }));
        // "resolved" is set just before the step returns. Handling the outstanding events gives
        // the page a chance to react, so that the unchanged screen is not merely one that was
        // checked too early.
        QCoreApplication::processEvents();
        QCOMPARE(state->screen(), HomePageState::kLoadingScreen);
        QVERIFY(!scene.find("home-login"));
    }

    // The page with its own identity steps and nothing stored: the configuration decides.
    void freshStartShows_data()
    {
        QTest::addColumn<QString>("providerConfig");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("garmentTab");
        QTest::addColumn<QString>("shot");
        // An empty setting leaves the choice of provider open, while "crm" fixes it. Both rows end
        // on the same screen and item, so the garmentTab column is what tells them apart.
        QTest::newRow("selectable build: the login page on its garment tab")
            << QString() << HomePageState::kLoginScreen << "home-login" << true << "home-fresh-login.png";
        QTest::newRow("fixed crm build: the crm login page")
            << QStringLiteral("crm") << HomePageState::kLoginScreen << "home-login" << false
            << "home-fresh-login-crm.png";
        QTest::newRow("invalid provider setting: the configuration error page")
            << QStringLiteral("not-a-provider") << HomePageState::kConfigErrorScreen << "home-config-error"
            << false << "home-fresh-config-error.png";
    }

    void freshStartShows()
    {
        QFETCH(QString, providerConfig);
        QFETCH(QString, screen);
        QFETCH(QString, item);
        QFETCH(bool, garmentTab);
        QFETCH(QString, shot);
        // makeIdentitySteps stays unset, so the page uses its own steps. With nothing in storage
        // they find no sign-in.
        HomePageEnvironment environment;
        environment.providerConfigRaw = providerConfig;
        environment.secureStorage = std::make_shared<InMemorySecureStorage>();
        HomePageEnvironment::setCurrent(std::move(environment));

        QmlScene scene(kHomeViewScene, QSize(1100, 720));
        QVERIFY(scene.root());
        auto* state = scene.root()->findChild<HomePageState*>(QStringLiteral("home-page-state"));
        QVERIFY(state);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QVERIFY(waitFor([state, screen]() { return state->screen() == screen; }));
        // The state can change before QML has built the matching item, so the item gets a wait of
        // its own after the one for the screen.
        QVERIFY(waitFor([&scene, item]() {
            auto* shown = scene.find(item.toLatin1().constData());
            return shown && shown->isVisible();
        }));
        QVERIFY(!scene.find("home-loading"));
        if (screen == HomePageState::kConfigErrorScreen) {
            auto* icon = scene.find("configuration-error-icon");
            QVERIFY(icon);
            // Looks for the error colour in the rendered picture, which may lag behind the item
            // tree, hence the wait.
            QVERIFY(waitFor([&scene, icon]() {
                return vandrel::test::sceneShowsColour(scene.window(), icon, Theme::error());
            }));
            QCOMPARE(scene.find("configuration-error-message")->property("text").toString(),
                     QStringLiteral("业务方配置无效"));
        }
        if (screen == HomePageState::kLoginScreen) {
            QVERIFY(state->loginPage());
            QCOMPARE(state->loginPage()->usesGarmentLogin(), garmentTab);
            // crm is the selected provider in both login rows, also where the page opens on its
            // garment tab: the tab shown and the selected provider are separate things.
            QCOMPARE(state->identity().selectedProvider, std::optional(BusinessProviderCode::crm));
            QVERIFY(state->identity().identitySettled);
            // Waits until the field icons are really drawn, so that the screenshot below does not
            // catch a half-painted form.
            QVERIFY(vandrel::test::SceneGraphRun::waitForMarks(
                scene.window(), scene.root(), QStringLiteral("login-field-icon"), Theme::background()));
        }
        QVERIFY(scene.window().grabWindow().save(
            vandrel::test::SceneGraphRun::screenshotPath(scene.window(), shot)));
    }

private:
    QTemporaryDir m_root;
};

QTEST_MAIN(TestHomePageView)
#include "tst_home_page_view.moc"
