// The pages the home page shows instead of a workspace: the configuration error page, the
// assistant error view and the workspace placeholder.
#include "ui/style/theme.h"

#include "../qml_scene.h"
#include "home_dialogs_fixture.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;

namespace {

// All three pages lie on top of each other, hidden, and each test shows only the one it needs. The
// root counts the signals in `retries` and `signOuts`, which the tests read as properties. The
// error view and the placeholder add to the same `signOuts`.
const QByteArray kFallbackPagesScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    property int retries: 0
    property int signOuts: 0
    ConfigurationErrorPage {
        objectName: "config-page"; anchors.fill: parent; visible: false; message: "业务方配置无效"
    }
    AssistantErrorView {
        objectName: "assistant-error"; anchors.fill: parent; visible: false
        onRetry: parent.retries += 1
        onSignOut: parent.signOuts += 1
    }
    WorkspacePlaceholder {
        objectName: "placeholder"; anchors.fill: parent; visible: false
        title: "你的服装经营智能助手"; displayName: "林晓"; accountLabel: "Pellum · 杭州总店"
        onSignOut: parent.signOuts += 1
    }
}
)";

} // namespace

// Each test builds its own scene, so the counters start at 0 and changed properties do not reach
// the next test. It then shows one page, waits until the window is exposed, checks texts and
// sizes, saves a screenshot and, where the page has buttons, clicks them.
class TestHomeFallbackPages : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void configurationErrorPage()
    {
        QmlScene scene(kFallbackPagesScene, QSize(720, 520));
        QVERIFY(scene.root());
        auto* page = scene.find("config-page");
        QVERIFY(page);
        page->setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* content = scene.find("configuration-error-content");
        auto* icon = scene.find("configuration-error-icon");
        auto* title = scene.find("configuration-error-title");
        auto* message = scene.find("configuration-error-message");
        QVERIFY(content && icon && title && message);

        QCOMPARE(title->property("text").toString(), QStringLiteral("应用配置错误"));
        // The colours here are given as numbers instead of by their Theme role, so a changed role
        // would be noticed.
        QCOMPARE(title->property("color").value<QColor>(), Theme::fromArgb(0xFF202020));
        const QFont titleFont = title->property("font").value<QFont>();
        QCOMPARE(titleFont.pixelSize(), 22);
        QCOMPARE(titleFont.weight(), QFont::ExtraBold);
        QCOMPARE(message->property("text").toString(), QStringLiteral("业务方配置无效"));
        QCOMPARE(message->property("color").value<QColor>(), Theme::fromArgb(0xFF767676));
        QCOMPARE(message->property("font").value<QFont>().pixelSize(), 14);
        QCOMPARE(message->property("lineHeight").toReal(), 1.5);
        // Item sizes are real numbers, so they are rounded before being compared with whole
        // pixels.
        QCOMPARE(qRound(icon->width()), 42);
        QCOMPARE(qRound(icon->height()), 42);

        // At most 420 wide with 24 of padding, centred on the page, top to bottom.
        QCOMPARE(qRound(content->width()), 420);
        QCOMPARE(qRound(content->property("padding").toReal()), 24);
        // The middle of the 720 by 520 window: 720 / 2 = 360 and 520 / 2 = 260. The icon, title
        // and message share the same x.
        QCOMPARE(dialogsCentreOf(content), QPoint(360, 260));
        QCOMPARE(dialogsCentreOf(icon).x(), 360);
        QCOMPARE(dialogsCentreOf(title).x(), 360);
        QCOMPARE(dialogsCentreOf(message).x(), 360);
        QVERIFY(icon->y() < title->y() && title->y() < message->y());

        // The icon is drawn in the error red.
        QVERIFY(
            waitFor([&] { return vandrel::test::sceneShowsColour(scene.window(), icon, Theme::error()); }));
        const QImage image = scene.window().grabWindow();
        // The content is 420 wide and centred, so it starts at x = (720 - 420) / 2 = 150, and the
        // point (5, 5) shows the bare page. Nothing is blended there, so the colour has to match
        // exactly.
        QCOMPARE(image.pixelColor(5, 5).rgb(), Theme::pageBackground().rgb());
        QVERIFY(image.save(
            dialogsScreenshotPath(scene.window(), QStringLiteral("home-configuration-error.png"))));

        // A narrow window keeps the text inside it.
        scene.window().resize(300, 520);
        // 300 is less than the maximum of 420, so the content takes the full width of the window.
        // The new size arrives through events, hence the wait. With 24 of padding on each side,
        // 300 - 48 = 252 is left for the message.
        QVERIFY(waitFor([content] { return qRound(content->width()) == 300; }));
        QVERIFY(message->width() <= 300 - 48);
    }

    void assistantErrorView()
    {
        QmlScene scene(kFallbackPagesScene, QSize(720, 520));
        QVERIFY(scene.root());
        auto* view = scene.find("assistant-error");
        QVERIFY(view);
        view->setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* title = scene.find("assistant-error-title");
        auto* hint = scene.find("assistant-error-hint");
        auto* retry = scene.find("assistant-error-retry");
        auto* signOut = scene.find("assistant-error-sign-out");
        QVERIFY(title && hint && retry && signOut);
        QCOMPARE(title->property("text").toString(), QStringLiteral("助手加载失败"));
        // Only its presence is checked, so the wording of the hint can change freely.
        QVERIFY(!hint->property("text").toString().isEmpty());
        QVERIFY(retry->width() >= 76 && retry->height() >= 44);
        QVERIFY(signOut->width() >= 76 && signOut->height() >= 44);
        auto* errorIcon = scene.find("assistant-error-icon");
        // Searched inside this button because the icon's name is not unique: the placeholder's
        // sign-out button, in the same scene, uses it too.
        auto* signOutIcon = signOut->findChild<QQuickItem*>(QStringLiteral("home-action-button-icon"));
        QVERIFY(errorIcon && signOutIcon);
        QVERIFY(waitFor([&] {
            return vandrel::test::sceneShowsColour(scene.window(), errorIcon, Theme::error())
                   && vandrel::test::sceneShowsColour(scene.window(), signOutIcon, Theme::textPrimary());
        }));
        QVERIFY(scene.window().grabWindow().save(
            dialogsScreenshotPath(scene.window(), QStringLiteral("home-assistant-error.png"))));

        // QTest delivers the click before it returns, so the counters are read without waiting.
        // Both are checked after each click, going from 1 and 0 to 1 and 1, which shows that
        // neither button sends the other's signal.
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, dialogsCentreOf(retry));
        QCOMPARE(scene.root()->property("retries").toInt(), 1);
        QCOMPARE(scene.root()->property("signOuts").toInt(), 0);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, dialogsCentreOf(signOut));
        QCOMPARE(scene.root()->property("retries").toInt(), 1);
        QCOMPARE(scene.root()->property("signOuts").toInt(), 1);

        // An identity without a sign-out gets no button for it.
        view->setProperty("signOutAvailable", false);
        // The button follows the property at once, so no wait is needed before this check.
        QVERIFY(!signOut->isVisible());
    }

    void workspacePlaceholder()
    {
        QmlScene scene(kFallbackPagesScene, QSize(720, 520));
        QVERIFY(scene.root());
        auto* view = scene.find("placeholder");
        QVERIFY(view);
        view->setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* title = scene.find("workspace-placeholder-title");
        auto* name = scene.find("workspace-placeholder-name");
        auto* account = scene.find("workspace-placeholder-account");
        auto* signOut = scene.find("workspace-placeholder-sign-out");
        auto* card = scene.find("workspace-placeholder-card");
        QVERIFY(title && name && account && signOut && card);
        // The three texts are the ones kFallbackPagesScene sets on the placeholder, so a change
        // there must be made here too.
        QCOMPARE(title->property("text").toString(), QStringLiteral("你的服装经营智能助手"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("林晓"));
        QCOMPARE(account->property("text").toString(), QStringLiteral("Pellum · 杭州总店"));
        // The card sits in the middle of the 720 by 520 window, like the content of the
        // configuration error page.
        QCOMPARE(dialogsCentreOf(card), QPoint(360, 260));
        QVERIFY(signOut->width() >= 76 && signOut->height() >= 44);
        auto* signOutIcon = signOut->findChild<QQuickItem*>(QStringLiteral("home-action-button-icon"));
        QVERIFY(signOutIcon);
        // Waits until the icon has been drawn, so that the screenshot saved next includes it.
        QVERIFY(waitFor([&] {
            return vandrel::test::sceneShowsColour(scene.window(), signOutIcon, Theme::textPrimary());
        }));
        QVERIFY(scene.window().grabWindow().save(
            dialogsScreenshotPath(scene.window(), QStringLiteral("home-workspace-placeholder.png"))));

        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, dialogsCentreOf(signOut));
        // Exactly 1: one click sends one signal, and the error view, which shares this counter, is
        // hidden and gets no click.
        QCOMPARE(scene.root()->property("signOuts").toInt(), 1);

        // The title is changed while the page is on show: the text has to follow the property, not
        // just take its first value.
        view->setProperty("title", QStringLiteral("AI 助手"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("AI 助手"));
        view->setProperty("signOutAvailable", false);
        QVERIFY(!signOut->isVisible());
    }
};

QTEST_MAIN(TestHomeFallbackPages)
#include "tst_home_fallback_pages.moc"
