/*
 * Drives the real login page in a window with mouse and keyboard, and checks what it shows and
 * what it asks of the recording backend. A fixture loads a QML scene on a fake clock, finds the
 * model in it by object name, gives it inputs for one tab and renders a frame. Tests then find
 * items by object name, act on them, and settle before reading the result, because bindings and
 * layout may lag behind the model. Some tests also save screenshots, which are written but not
 * compared.
 */
#include "ui/signin/login_page_model.h"

#include "../qml_scene.h"
#include "fake_clock.h"
#include "login_page_fakes.h"
#include "scene_graph_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <functional>

using namespace vandrel;
using vandrel::test::evaluateQml;
using vandrel::test::LoginFakeBackend;
using vandrel::test::QmlScene;
using vandrel::testing::FakeClock;

namespace {

// The model is created by QML, not by the test. The object names are what the C++ side uses to
// find things.
const QByteArray kLoginScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    LoginPageModel { id: loginModel; objectName: "model" }
    LoginPage { objectName: "page"; anchors.fill: parent; pageModel: loginModel }
}
)";

// The signed-in screen with a control holding the keyboard, until `signedIn` goes false and the
// login page takes its place, as the home page swaps them after a sign-out.
const QByteArray kLoginAfterSignOutScene = R"(
import QtQuick
import Vandrel
Item {
    id: root
    property bool signedIn: true
    anchors.fill: parent
    LoginPageModel { id: loginModel; objectName: "model" }
    Component {
        id: workspace
        Rectangle {
            objectName: "workspace"
            Rectangle {
                objectName: "workspace-sign-out"
                width: 80
                height: 40
                activeFocusOnTab: true
            }
        }
    }
    Component {
        id: login
        LoginPage { objectName: "page"; pageModel: loginModel }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: root.signedIn ? workspace : login
    }
}
)";

// Searches the visual tree depth first, not the QObject tree, so it reaches items whose QObject
// parent lies elsewhere. Hidden items are found too. A null parent or an unknown name gives null.
QQuickItem* findLoginItem(QQuickItem* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findLoginItem(child, name))
            return found;
    }
    return nullptr;
}

// TextInput's echo modes, as QML reads them.
constexpr int kLoginEchoNormal = 0;
constexpr int kLoginEchoPassword = 2;

// Sends one key click per character to the window, so the text lands in whatever item holds the
// focus. Only Latin-1 characters survive the conversion.
void typeIntoLogin(QQuickWindow& window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

// garment and crm are the two business tabs of one selector; dovetta is a single provider with
// password sign-in and no selector.
enum class LoginViewTab { garment, crm, dovetta };

// A login page shown at `size` on a fake clock, configured for one tab.
struct LoginViewFixture {
    // The clock must be installed before the scene, since loading the QML already creates the
    // model.
    LoginViewFixture(QSize size, LoginViewTab tab, const QByteArray& source = kLoginScene)
    {
        Clock::setInstance(&clock);
        scene = std::make_unique<QmlScene>(source, size);
        model = scene->find<LoginPageModel>("model");
        // A constructor cannot end the test, so a failed load leaves `model` null for the test to
        // check.
        if (!model)
            return;
        switch (tab) {
        case LoginViewTab::garment:
            model->setInputs(backend.garmentInputs(LoginBusinessTab::garment));
            break;
        case LoginViewTab::crm:
            // Built from the garment inputs as well, so that the page offers both tabs while crm
            // is the selected one.
            model->setInputs(backend.garmentInputs(LoginBusinessTab::crm));
            break;
        case LoginViewTab::dovetta:
            model->setInputs(backend.inputs(BusinessProviderCode::dovetta, true));
            break;
        }
        settle();
    }
    // Destroying the scene takes the page and its model with it, while the clock and backend are
    // still there. The clock pointer is cleared last.
    ~LoginViewFixture()
    {
        scene.reset();
        Clock::setInstance(nullptr);
    }

    // The order matters: pending requests finish first, then grabbing the window renders a frame
    // and so updates the layout, then the remaining events are delivered. Without it, positions
    // and texts could still be the old ones.
    void settle()
    {
        FakeClock::settle();
        scene->window().grabWindow();
        QCoreApplication::processEvents();
    }
    QQuickItem* item(const char* name) const
    {
        // From the window's content item: dialogs live in its overlay, outside the page.
        return findLoginItem(scene->window().contentItem(), QString::fromLatin1(name));
    }
    // isVisible includes the ancestors, so an item inside a hidden layout counts as not shown.
    bool shows(const char* name) const
    {
        if (QQuickItem* found = item(name))
            return found->isVisible();
        // A popup is no item of the scene; it tells its own visibility.
        const QObject* popup = scene->root()->findChild<QObject*>(QString::fromLatin1(name));
        return popup && popup->property("visible").toBool();
    }
    // The marker makes a failed comparison say that the item is absent, instead of looking like an
    // empty text.
    QString textOf(const char* name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Scene coordinates are also the window's coordinates, which is what the mouse click needs.
    QRectF sceneRect(QQuickItem* target) const
    {
        return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    }
    // Clicks the middle of the item as it is laid out now, then settles, so the caller can read
    // the result at once. A missing item marks the test as failed but returns only from this
    // helper; the test itself runs on.
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, name);
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, sceneRect(target).center().toPoint());
        settle();
    }
    void save(const QString& name)
    {
        QVERIFY(scene->window().grabWindow().save(
            vandrel::test::SceneGraphRun::screenshotPath(scene->window(), name)));
    }

    FakeClock clock;
    LoginFakeBackend backend;
    std::unique_ptr<QmlScene> scene;
    // Owned by the QML scene and so valid only as long as the scene is.
    LoginPageModel* model = nullptr;
};

} // namespace

class TestLoginPageView : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    // Covers both layouts with different tabs, plus the two widths around the switch: 900 is
    // desktop, 899 is compact. Heights vary but do not decide the layout.
    void layoutsAndTabs_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("shot");
        const QSize wide(1100, 720);
        const QSize narrow(600, 860);
        const QString garment = QStringLiteral("用用户中心手机号 + 短信验证码登录");
        const QString crm = QStringLiteral("用Quorlin手机号 + 短信验证码登录");
        const QString dovetta = QStringLiteral("用Dovetta测试环境账号 + 密码登录");
        QTest::newRow("desktop garment")
            << wide << int(LoginViewTab::garment) << true << garment << "login-desktop-garment.png";
        QTest::newRow("desktop crm") << wide << int(LoginViewTab::crm) << true << crm
                                     << "login-desktop-crm.png";
        QTest::newRow("desktop dovetta")
            << wide << int(LoginViewTab::dovetta) << true << dovetta << "login-desktop-dovetta.png";
        QTest::newRow("desktop from 900")
            << QSize(900, 720) << int(LoginViewTab::crm) << true << crm << "login-desktop-900.png";
        QTest::newRow("compact below 900")
            << QSize(899, 860) << int(LoginViewTab::crm) << false << crm << "login-compact-899.png";
        QTest::newRow("compact garment")
            << narrow << int(LoginViewTab::garment) << false << garment << "login-compact-garment.png";
        QTest::newRow("compact dovetta")
            << narrow << int(LoginViewTab::dovetta) << false << dovetta << "login-compact-dovetta.png";
    }

    // Everything expected beyond the columns follows from two flags: `desktop` chooses the layout,
    // and `password` chooses between the captcha button and the password visibility control.
    void layoutsAndTabs()
    {
        QFETCH(QSize, size);
        QFETCH(int, tab);
        QFETCH(bool, desktop);
        QFETCH(QString, subtitle);
        QFETCH(QString, shot);
        LoginViewFixture f(size, LoginViewTab(tab));
        QVERIFY(f.model);
        // Exactly one of the two layouts may be visible at a time.
        QCOMPARE(f.shows("login-desktop-layout"), desktop);
        QCOMPARE(f.shows("login-mobile-layout"), !desktop);
        QCOMPARE(f.textOf("login-subtitle"), subtitle);
        const bool password = LoginViewTab(tab) == LoginViewTab::dovetta;
        QCOMPARE(f.shows("login-provider-selector"), !password);
        if (!password) {
            // The tabs share the selector's width inside its 3-pixel inset.
            QQuickItem* selector = f.item("login-provider-selector");
            QList<QQuickItem*> tabs;
            // A std::function, because the lambda has to call itself to reach tabs nested inside
            // other items.
            std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
                for (QQuickItem* child : at->childItems()) {
                    if (child->objectName().startsWith(QLatin1String("login-business-tab-"))
                        || child->objectName().startsWith(QLatin1String("login-provider-")))
                        tabs << child;
                    collect(child);
                }
            };
            collect(selector);
            QVERIFY(tabs.size() >= 2);
            qreal sum = 0;
            for (QQuickItem* tabItem : tabs) {
                // Every tab is as wide as the first, whatever its label.
                QCOMPARE(tabItem->width(), tabs.first()->width());
                sum += tabItem->width();
            }
            // The 6 is the 3-pixel inset on both sides. A selector 306 wide would leave 300, or
            // 150 for each of two tabs.
            QCOMPARE(sum, selector->width() - 6);
        }
        QCOMPARE(f.shows("login-send-captcha-surface"), !password);
        QCOMPARE(f.shows("login-password-visibility"), password);
        QVERIFY(f.shows("login-legal-consent") && f.shows("login-button-surface"));
        if (desktop) {
            QCOMPARE(f.item("login-desktop-sidebar-surface")->width(), 264.0);
            // 440 is a limit and not a fixed width: the form may be narrower where the window
            // leaves less room.
            QVERIFY(f.item("login-desktop-form")->width() <= 440.0);
        } else {
            QCOMPARE(f.item("login-app-avatar")->width(), 64.0);
            QVERIFY(f.item("login-glass-panel")->width() <= 440.0);
        }
        QQuickItem* account = f.item("login-account-field");
        QCOMPARE(account->property("placeholderText").toString(),
                 password ? QStringLiteral("Dovetta账号") : QStringLiteral("手机号"));
        // Filled in before the picture is taken, so that it shows the fields in use, with the
        // secret masked or plain as the mode requires.
        f.model->setAccountText(password ? QStringLiteral("shop-7") : QStringLiteral("13800138000"));
        f.model->setSecretText(QStringLiteral("123456"));
        f.settle();
        QCOMPARE(f.item("login-secret-field")->property("echoMode").toInt(),
                 password ? kLoginEchoPassword : kLoginEchoNormal);
        f.save(shot);
    }

    // Goes through one whole sms sign-in by mouse: send the code, watch the countdown, then log in
    // and be refused.
    void countdownAndErrorShowOnThePage()
    {
        LoginViewFixture f(QSize(1100, 720), LoginViewTab::crm);
        f.model->setAccountText(QStringLiteral("13800138000"));
        f.model->setConsent(true);
        f.settle();
        QCOMPARE(f.textOf("login-send-captcha-text"), QStringLiteral("发送验证码"));
        // The gate is open, so the send finishes while the click settles. The button goes straight
        // to 60 s, and the sending text is not seen here.
        f.click("login-send-captcha-surface");
        QCOMPARE(f.backend.calls, QStringList{"send:13800138000"});
        QCOMPARE(f.textOf("login-send-captcha-text"), QStringLiteral("60s后重试"));
        f.clock.advance(std::chrono::seconds(1));
        // Advancing the clock changes the model; the page is read only after another settle.
        f.settle();
        QCOMPARE(f.textOf("login-send-captcha-text"), QStringLiteral("59s后重试"));
        // The code field took the focus for the code that is on its way.
        QVERIFY(f.item("login-secret-field")->hasActiveFocus());
        // Set after the send, so that only the login fails. It can be clicked even though the
        // countdown is still running.
        f.backend.loginEnd = vandrel::test::LoginFakeEnd::authFailure;
        f.model->setSecretText(QStringLiteral("123456"));
        f.click("login-button-surface");
        QVERIFY(f.shows("login-error"));
        QCOMPARE(f.textOf("login-error"), QStringLiteral("验证码错误"));
        f.save(QStringLiteral("login-desktop-countdown.png"));
    }

    // The button takes the click without consent and answers with a reminder. Nothing reaches the
    // backend.
    void consentReminderInsteadOfARequest()
    {
        LoginViewFixture f(QSize(600, 860), LoginViewTab::garment);
        f.model->setAccountText(QStringLiteral("13800138000"));
        f.model->setSecretText(QStringLiteral("123456"));
        f.settle();
        f.click("login-button-surface");
        QCOMPARE(f.backend.calls, QStringList());
        QVERIFY(f.shows("login-notice"));
        f.save(QStringLiteral("login-compact-consent-reminder.png"));
        // Ticking the box by mouse both gives consent and removes the reminder. The fake clock has
        // not moved, so it did not just time out.
        f.click("login-legal-consent");
        QVERIFY(f.model->hasConsent());
        QVERIFY(!f.shows("login-notice"));
    }

    // Both calls come from one click on the login button: a plain one that is refused, and the
    // forced one after the dialog is accepted.
    void takeoverQuestionThenForcedSignIn()
    {
        LoginViewFixture f(QSize(1100, 720), LoginViewTab::dovetta);
        f.model->setAccountText(QStringLiteral("shop-owner"));
        f.model->setSecretText(QStringLiteral("secret-1"));
        f.model->setConsent(true);
        f.backend.loginEnd = vandrel::test::LoginFakeEnd::takeover;
        f.settle();
        f.click("login-button-surface");
        QVERIFY(f.shows("login-takeover-dialog"));
        // Compares only the beginning, because the dialog may add its own wording after the
        // service's message.
        QVERIFY(f.textOf("login-takeover-text").startsWith(f.model->takeoverMessage()));
        f.save(QStringLiteral("login-desktop-takeover.png"));

        f.backend.loginEnd = vandrel::test::LoginFakeEnd::succeed;
        f.click("login-takeover-accept");
        QVERIFY(!f.shows("login-takeover-dialog"));
        // Success is the last entry, so the forced call went through and its outcome was handed
        // on.
        QCOMPARE(f.backend.calls.last(),
                 QStringLiteral("success:")
                     + LoginFakeBackend::outcome(QStringLiteral("shop-owner")).stableSubject());
        QVERIFY(f.backend.calls.contains(QStringLiteral("password:shop-owner|secret-1|force")));
    }

    // Enter in the takeover question is "取消": the other device stays signed in, no forced
    // sign-in goes out, and the page shows the question's message as its error.
    void enterInTheTakeoverQuestionSignsNobodyOut_data()
    {
        // Qt reports the main Return key and the keypad's Enter as two different keys, so each
        // gets a row.
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void enterInTheTakeoverQuestionSignsNobodyOut()
    {
        QFETCH(int, key);
        LoginViewFixture f(QSize(1100, 720), LoginViewTab::dovetta);
        QQuickWindow& window = f.scene->window();
        // Key presses go to the focused item of an active window, so the test waits until the
        // window really is active.
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        f.model->setAccountText(QStringLiteral("shop-owner"));
        f.model->setSecretText(QStringLiteral("secret-1"));
        f.model->setConsent(true);
        f.backend.loginEnd = vandrel::test::LoginFakeEnd::takeover;
        f.settle();
        f.click("login-button-surface");
        QVERIFY(f.shows("login-takeover-dialog"));
        // Kept before the answer, because the model empties its takeover message once the question
        // is closed.
        const QString message = f.model->takeoverMessage();
        // From here a forced sign-in would succeed and show up in the log, so an accidental accept
        // could not pass for a decline.
        f.backend.loginEnd = vandrel::test::LoginFakeEnd::succeed;

        // A real keypad Enter arrives with the keypad modifier, so it is sent the same way.
        QTest::keyClick(&window, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        f.settle();
        QVERIFY(!f.shows("login-takeover-dialog"));
        QCOMPARE(f.backend.calls, QStringList{QStringLiteral("password:shop-owner|secret-1|plain")});
        QVERIFY(!f.model->isLoggingIn());
        QCOMPARE(f.model->errorMessage(), message);
        f.save(QStringLiteral("login-desktop-takeover-declined.png"));
    }

    // The typed text also shows which mode the page is in: "138a00" loses its letter on the phone
    // tab, while "lin" stays whole as an account name.
    void signOutPutsTheKeyboardInTheAccountField_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("account");
        QTest::newRow("desktop, a phone number") << QSize(1100, 720) << int(LoginViewTab::crm) << "138a00"
                                                 << "13800";
        QTest::newRow("compact, a phone number") << QSize(600, 860) << int(LoginViewTab::crm) << "139"
                                                 << "139";
        QTest::newRow("desktop, an account name") << QSize(1100, 720) << int(LoginViewTab::dovetta) << "lin"
                                                  << "lin";
    }

    // After a sign-out the control that held the keyboard goes with the signed-in screen: the
    // login page puts it in its account field, where the user starts, rather than on nothing.
    void signOutPutsTheKeyboardInTheAccountField()
    {
        QFETCH(QSize, size);
        QFETCH(int, tab);
        QFETCH(QString, typed);
        QFETCH(QString, account);
        // The scene starts on the signed-in screen. The model sits outside the Loader, so it
        // exists and has its inputs before the login page is created.
        LoginViewFixture f(size, LoginViewTab(tab), kLoginAfterSignOutScene);
        QVERIFY(f.model);
        QQuickWindow& window = f.scene->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QQuickItem* signOut = f.item("workspace-sign-out");
        QVERIFY(signOut);
        // Puts the keyboard on an item that is about to be destroyed. Without this step the swap
        // would take no focus away.
        signOut->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(signOut->hasActiveFocus());
        f.scene->root()->setProperty("signedIn", false);
        f.settle();
        // Retries, since the focus may arrive only after more events have run. The null check
        // covers the moment before the page exists.
        QTRY_VERIFY(f.item("login-account-field") && f.item("login-account-field")->hasActiveFocus());
        // Typed at the window and not at the field, so the text arrives only if the focus really
        // is there.
        typeIntoLogin(window, typed);
        QCOMPARE(f.model->accountText(), account);
    }

    // Uses the keyboard alone for typing, moving and submitting; only the consent and the starting
    // focus are set from code.
    void keyboardTabOrderAndEnterSubmits()
    {
        LoginViewFixture f(QSize(1100, 720), LoginViewTab::crm);
        QQuickWindow& window = f.scene->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        f.item("login-account-field")->forceActiveFocus();
        // Without the letter this is 1380013800099, 13 digits, of which the field keeps the first
        // 11.
        typeIntoLogin(window, QStringLiteral("138a0013800099"));
        QCOMPARE(f.model->accountText(), QStringLiteral("13800138000"));

        // Starts from the account field and records where each of six Tab presses lands. The sixth
        // arrives at the first business tab.
        QStringList order;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            // With no focused item an empty name is stored, so the list keeps six entries and the
            // gap shows in the comparison.
            order << (window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString());
        }
        QCOMPARE(order, (QStringList{"login-secret-field", "login-send-captcha-surface",
                                     "login-legal-consent", "login-service-agreement", "login-privacy-policy",
                                     "login-business-tab-garment"}));
        f.model->setConsent(true);
        f.item("login-secret-field")->forceActiveFocus();
        // Dropping the x gives 1234567, and the limit of 6 cuts the 7.
        typeIntoLogin(window, QStringLiteral("12x34567"));
        QCOMPARE(f.model->secretText(), QStringLiteral("123456"));
        // The focus is still in the code field, so this tests that Return there submits the form
        // without the button.
        QTest::keyClick(&window, Qt::Key_Return);
        f.settle();
        // value(0) gives an empty string when nothing was called, so the comparison fails cleanly,
        // whereas at(0) would be out of range.
        QCOMPARE(f.backend.calls.value(0), QStringLiteral("login:13800138000|123456"));
    }
};

// The generated main calls the class's initMain before it creates the application, which is why
// that function is public and static.
QTEST_MAIN(TestLoginPageView)
#include "tst_login_page_view.moc"
