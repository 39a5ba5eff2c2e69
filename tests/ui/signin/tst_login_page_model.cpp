/*
 * Checks the login page's model without any QML: field rules, consent, captcha countdown, errors,
 * takeover, tabs and legal links. Tests that need a model build a fixture that installs a fake
 * clock and feeds the model inputs from the recording backend. They then act on the model, settle,
 * and compare its properties with the backend's call list. Time moves only when a test advances
 * the clock, and closing the backend's gate freezes a request so that its in-between state can be
 * checked.
 */
#include "ui/signin/login_page_model.h"

#include "fake_clock.h"
#include "login_page_fakes.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using vandrel::test::LoginFakeBackend;
using vandrel::test::LoginFakeEnd;
using vandrel::testing::FakeClock;

namespace {

// Test tables carry this as int, and the test functions cast it back.
enum class LoginModelMode { sms, password, garment };

// A model on a fake clock, configured for one mode, with the fake backend behind it.
struct LoginModelFixture {
    // The clock is installed before the model is built, so that anything the model takes from
    // Clock, even in its constructor, comes from the fake one.
    explicit LoginModelFixture(LoginModelMode mode = LoginModelMode::sms,
                               std::optional<LoginPrefill> prefill = std::nullopt)
    {
        Clock::setInstance(&clock);
        model = std::make_unique<LoginPageModel>();
        LoginPageInputs in = inputsFor(mode);
        // Has to be in place before setInputs, which is handed the whole struct at once.
        in.debugPrefill = std::move(prefill);
        model->setInputs(std::move(in));
    }
    // The model goes first, while the clock and the backend its callbacks point to still exist.
    // Only then is the global clock pointer cleared, as it would otherwise point at a destroyed
    // member.
    ~LoginModelFixture()
    {
        model.reset();
        Clock::setInstance(nullptr);
    }

    // Password mode uses the dovetta provider, the garment mode adds the tab callbacks, and sms
    // leaves the switch for plain crm inputs without tabs.
    LoginPageInputs inputsFor(LoginModelMode mode)
    {
        switch (mode) {
        case LoginModelMode::password:
            return backend.inputs(BusinessProviderCode::dovetta, true);
        case LoginModelMode::garment:
            return backend.garmentInputs(LoginBusinessTab::garment);
        case LoginModelMode::sms:
            break;
        }
        return backend.inputs(BusinessProviderCode::crm);
    }

    // Goes through the set calls rather than the edit calls, whose digit filter has a test of its
    // own.
    void fill(const QString& account, const QString& secret, bool consent = true)
    {
        model->setAccountText(account);
        model->setSecretText(secret);
        model->setConsent(consent);
    }

    FakeClock clock;
    LoginFakeBackend backend;
    // Held by pointer so that a test can destroy the model while a request is still waiting at the
    // backend's gate.
    std::unique_ptr<LoginPageModel> model;
};

} // namespace

class TestLoginPageModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The phone modes need 11 digits after trimming for either button, and a code that is not
    // blank for signing in. Password mode needs two non-blank fields and offers no captcha at all.
    void buttonsFollowTheFields_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("canLogin");
        QTest::addColumn<bool>("canSend");
        const int sms = int(LoginModelMode::sms);
        const int password = int(LoginModelMode::password);
        const int garment = int(LoginModelMode::garment);
        // One digit short of 11, so a complete code does not help.
        QTest::newRow("10 digits") << sms << "1380013800"
                                   << "123456" << false << false;
        QTest::newRow("11 digits") << sms << "13800138000"
                                   << "123456" << true << true;
        QTest::newRow("11 after trimming") << sms << "  13800138000 "
                                           << "123456" << true << true;
        // Three spaces count as no code. That blocks signing in but not sending, which depends on
        // the phone number alone.
        QTest::newRow("blank code") << sms << "13800138000"
                                    << "   " << false << true;
        // A single digit is enough for the button: the length of the code is not checked here.
        QTest::newRow("garment like sms") << garment << "13800138000"
                                          << "1" << true << true;
        QTest::newRow("password: any account") << password << "shop-7"
                                               << "pw" << true << false;
        QTest::newRow("password: blank account") << password << "   "
                                                 << "pw" << false << false;
        QTest::newRow("password: blank password") << password << "shop-7"
                                                  << "  " << false << false;
    }

    // Runs each row twice over: the attempt queries without consent, then canLogin with it. The
    // expected value is the same both times, so only the fields decide.
    void buttonsFollowTheFields()
    {
        QFETCH(int, mode);
        QFETCH(QString, account);
        QFETCH(QString, secret);
        QFETCH(bool, canLogin);
        QFETCH(bool, canSend);
        // The braces matter. With parentheses, C++ would read this as the declaration of a
        // function f with a parameter named mode.
        LoginModelFixture f{LoginModelMode(mode)};
        // Consent is not part of whether the buttons look enabled.
        f.fill(account, secret, false);
        QCOMPARE(f.model->canAttemptLogin(), canLogin);
        QCOMPARE(f.model->canAttemptSendCaptcha(), canSend);
        // Expected for every row, so the hint depends on consent and not on whether the fields are
        // complete.
        QCOMPARE(f.model->consentHint(), QStringLiteral("点击后需先同意用户协议和隐私政策"));
        f.model->setConsent(true);
        QCOMPARE(f.model->canLogin(), canLogin);
        QCOMPARE(f.model->consentHint(), QString());
    }

    // The same typed text goes into both fields, so each row shows two limits at once: 11 digits
    // for the account and 6 for the code.
    void editsKeepDigitsOnlyOutsidePasswordMode_data()
    {
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        // Dropping the letter, the space and the dash leaves 138001, six digits, which fits both
        // limits uncut.
        QTest::newRow("letters dropped") << false << "13a8 00-1"
                                         << "138001"
                                         << "138001";
        // Thirteen digits: the account keeps the first 11 and the code the first 6.
        QTest::newRow("cut at 11 and 6") << false << "1380013800099"
                                         << "13800138000"
                                         << "138001";
        // Spaces stay in both fields, since a password may contain them. The account is trimmed
        // later, when the request goes out.
        QTest::newRow("password kept as typed") << true << " ab 12 "
                                                << " ab 12 "
                                                << " ab 12 ";
    }

    void editsKeepDigitsOnlyOutsidePasswordMode()
    {
        QFETCH(bool, password);
        QFETCH(QString, typed);
        QFETCH(QString, account);
        QFETCH(QString, code);
        LoginModelFixture f(password ? LoginModelMode::password : LoginModelMode::sms);
        QSignalSpy accountChanged(f.model.get(), &LoginPageModel::accountTextChanged);
        f.model->editAccount(typed);
        f.model->editSecret(typed);
        QCOMPARE(f.model->accountText(), account);
        QCOMPARE(f.model->secretText(), code);
        // At least one signal is required; how many an edit sends is left open.
        QVERIFY(accountChanged.size() >= 1);
    }

    // Covers both ways the reminder disappears, by time and by ticking the box, and then shows
    // that the same login call goes through once consent is there.
    void withoutConsentRemindsAndSendsNothing()
    {
        LoginModelFixture f;
        f.fill(QStringLiteral("13800138000"), QStringLiteral("123456"), false);
        // Both requests are refused before they reach the backend, hence the empty call list and
        // no busy state after settling.
        f.model->login();
        f.model->sendCaptcha();
        FakeClock::settle();
        QCOMPARE(f.backend.calls, QStringList());
        QVERIFY(!f.model->isLoggingIn() && !f.model->isSending());
        QCOMPARE(f.model->notice(), QStringLiteral("请先勾选并同意《用户协议》和《隐私政策》"));
        // The reminder goes after 2 s, or as soon as the box is ticked.
        f.clock.advance(std::chrono::milliseconds(1999));
        QVERIFY(!f.model->notice().isEmpty());
        // 1999 ms plus 1 ms makes exactly 2 s, so these two steps pin the limit to the
        // millisecond.
        f.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(f.model->notice(), QString());
        // Brings the reminder back. The clock stands still from here to the next check, so its
        // disappearance can only come from setConsent.
        f.model->login();
        f.model->setConsent(true);
        QCOMPARE(f.model->notice(), QString());
        f.model->login();
        FakeClock::settle();
        // The order counts: the provider login comes first, then its outcome is handed to the home
        // page's success callback.
        QCOMPARE(f.backend.calls,
                 (QStringList{"login:13800138000|123456",
                              "success:" + LoginFakeBackend::outcome("13800138000").stableSubject()}));
    }

    // Follows one send from the held request through the whole countdown, checking the button text
    // at 60, 59, 1 and 0.
    void countdownRunsSixtySecondsAfterASend()
    {
        LoginModelFixture f;
        // The number has spaces around it; the logged call further down shows that the model trims
        // it before sending.
        f.fill(QStringLiteral(" 13800138000 "), QString());
        // Keeps the send in flight, so that the "发送中…" state lasts long enough to be checked.
        f.backend.gate.open = false;
        QSignalSpy focus(f.model.get(), &LoginPageModel::secretFocusRequested);
        f.model->sendCaptcha();
        // Focus moves to the code field as soon as the send starts, without waiting for the
        // service to answer.
        QCOMPARE(focus.size(), 1);
        QVERIFY(f.model->isSending());
        QCOMPARE(f.model->sendCaptchaText(), QStringLiteral("发送中…"));
        // The consent box is locked while the request runs.
        QVERIFY(!f.model->isConsentEnabled());
        f.backend.gate.release();
        FakeClock::settle();
        QCOMPARE(f.backend.calls, QStringList{"send:13800138000"});
        // The countdown starts when the send succeeds, not when it is requested.
        QCOMPARE(f.model->sendCaptchaText(), QStringLiteral("60s后重试"));
        QVERIFY(!f.model->canAttemptSendCaptcha());
        f.clock.advance(std::chrono::seconds(1));
        QCOMPARE(f.model->sendCaptchaText(), QStringLiteral("59s后重试"));
        // Signing in stays possible during the countdown.
        f.model->setSecretText(QStringLiteral("123456"));
        QVERIFY(f.model->canLogin());
        // 59 minus 58 leaves 1, the last value that still blocks a new send.
        f.clock.advance(std::chrono::seconds(58));
        QCOMPARE(f.model->sendCaptchaText(), QStringLiteral("1s后重试"));
        f.clock.advance(std::chrono::seconds(1));
        QCOMPARE(f.model->countdown(), 0);
        QCOMPARE(f.model->sendCaptchaText(), QStringLiteral("发送验证码"));
        QVERIFY(f.model->canAttemptSendCaptcha());
        // The ticking stops at zero; a timer left running would still be counted here.
        QCOMPARE(f.clock.activeTimerCount(), 0);
    }

    // The auth exception carries a message meant for the user, which is shown as it is. Any other
    // exception is replaced by the general network message, so "socket closed" does not reach the
    // page.
    void failuresEndInTheErrorLine_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("send");
        QTest::addColumn<int>("loginEnd");
        QTest::addColumn<int>("successEnd");
        QTest::addColumn<QString>("error");
        const int auth = int(LoginFakeEnd::authFailure);
        const int other = int(LoginFakeEnd::otherFailure);
        const int ok = int(LoginFakeEnd::succeed);
        const int sms = int(LoginModelMode::sms);
        QTest::newRow("send: service message") << sms << true << auth << ok << "验证码错误";
        QTest::newRow("send: anything else") << sms << true << other << ok << "网络异常，请检查网络后重试";
        QTest::newRow("login: service message") << sms << false << auth << ok << "验证码错误";
        QTest::newRow("login: anything else") << sms << false << other << ok << "网络异常，请检查网络后重试";
        // The provider accepts the login, but the home page's success callback throws. The model
        // treats that like a failed login.
        QTest::newRow("home page refuses the outcome") << sms << false << ok << auth << "验证码错误";
        QTest::newRow("garment login fails")
            << int(LoginModelMode::garment) << false << auth << ok << "验证码错误";
    }

    // The loginEnd column also sets how a send ends; the send column then picks which of the two
    // requests is made.
    void failuresEndInTheErrorLine()
    {
        QFETCH(int, mode);
        QFETCH(bool, send);
        QFETCH(int, loginEnd);
        QFETCH(int, successEnd);
        QFETCH(QString, error);
        LoginModelFixture f{LoginModelMode(mode)};
        f.backend.sendEnd = LoginFakeEnd(loginEnd);
        f.backend.loginEnd = LoginFakeEnd(loginEnd);
        f.backend.successEnd = LoginFakeEnd(successEnd);
        f.fill(QStringLiteral("13800138000"), QStringLiteral("123456"));
        send ? f.model->sendCaptcha() : f.model->login();
        FakeClock::settle();
        QCOMPARE(f.model->errorMessage(), error);
        QVERIFY(!f.model->isSending() && !f.model->isLoggingIn());
        // A failed send starts no countdown, so the user can try again at once.
        QCOMPARE(f.model->countdown(), 0);
        // The fields keep their text; the next request clears the error.
        QCOMPARE(f.model->accountText(), QStringLiteral("13800138000"));
        // Holding the second request shows that the old error is cleared when a request starts,
        // not when it ends. The ends are unchanged, so this one fails too after the release.
        f.backend.gate.open = false;
        send ? f.model->sendCaptcha() : f.model->login();
        QCOMPARE(f.model->errorMessage(), QString());
        // Lets the held request finish while the fixture still exists.
        f.backend.gate.release();
        FakeClock::settle();
    }

    // On the garment tab both requests go to the home page's callbacks. The login therefore adds
    // neither a "login:" nor a "success:" entry to the log.
    void garmentTabUsesTheHomePageCallbacks()
    {
        LoginModelFixture f(LoginModelMode::garment);
        QCOMPARE(f.model->subtitle(), QStringLiteral("用用户中心手机号 + 短信验证码登录"));
        // Both values carry spaces, and the logged calls show them trimmed.
        f.fill(QStringLiteral(" 13800138000"), QStringLiteral(" 654321 "));
        f.model->sendCaptcha();
        FakeClock::settle();
        // Runs while the captcha countdown is still on, which does not block signing in.
        f.model->login();
        FakeClock::settle();
        // The home page moves on by itself: no provider sign-in, no outcome handed over.
        QCOMPARE(f.backend.calls,
                 (QStringList{"garment-send:13800138000", "garment-login:13800138000|654321"}));
        QVERIFY(!f.model->isLoggingIn());

        // Without the callbacks both requests fail with the configuration message.
        LoginPageInputs bare = f.backend.garmentInputs(LoginBusinessTab::garment);
        bare.onSendGarmentCaptcha = nullptr;
        bare.onGarmentLogin = nullptr;
        // Declared after the fixture, so it is destroyed first, while the clock and backend it
        // uses are still there.
        LoginPageModel lone;
        lone.setInputs(std::move(bare));
        lone.setAccountText(QStringLiteral("13800138000"));
        lone.setSecretText(QStringLiteral("1"));
        lone.setConsent(true);
        lone.login();
        FakeClock::settle();
        QCOMPARE(lone.errorMessage(), QStringLiteral("业务方接口未配置"));
        // A request clears the old error when it starts, so the second check sees the send's own
        // message and not the login's.
        lone.sendCaptcha();
        FakeClock::settle();
        QCOMPARE(lone.errorMessage(), QStringLiteral("业务方接口未配置"));
    }

    // A takeover refusal turns into a question. Declining leaves one plain call and the refusal as
    // the error; accepting repeats the same account and password with force and then reports
    // success.
    void passwordSignInAndTakeover_data()
    {
        QTest::addColumn<int>("loginEnd");
        QTest::addColumn<bool>("takeOver");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("error");
        // Built from the trimmed account, since that is what the model passes to the backend.
        const QString success = "success:" + LoginFakeBackend::outcome("shop-7").stableSubject();
        QTest::newRow("plain sign-in") << int(LoginFakeEnd::succeed) << false
                                       << QStringList{"password:shop-7| p w |plain", success} << QString();
        QTest::newRow("takeover declined")
            << int(LoginFakeEnd::takeover) << false << QStringList{"password:shop-7| p w |plain"}
            << "该账号已在其他设备登录";
        QTest::newRow("takeover accepted")
            << int(LoginFakeEnd::takeover) << true
            << QStringList{"password:shop-7| p w |plain", "password:shop-7| p w |force", success}
            << QString();
    }

    // Rows that do not end in a takeover skip the question and go straight to the final checks.
    void passwordSignInAndTakeover()
    {
        QFETCH(int, loginEnd);
        QFETCH(bool, takeOver);
        QFETCH(QStringList, calls);
        QFETCH(QString, error);
        LoginModelFixture f(LoginModelMode::password);
        QVERIFY(f.model->usesPassword());
        QCOMPARE(f.model->subtitle(), QStringLiteral("用Dovetta测试环境账号 + 密码登录"));
        f.backend.loginEnd = LoginFakeEnd(loginEnd);
        // The account is trimmed, the password goes out as typed.
        f.fill(QStringLiteral("  shop-7 "), QStringLiteral(" p w "));
        f.model->login();
        FakeClock::settle();
        if (f.backend.loginEnd == LoginFakeEnd::takeover) {
            QCOMPARE(f.model->takeoverMessage(), QStringLiteral("该账号已在其他设备登录"));
            // The login counts as running while the question is open, and it ends only with the
            // answer.
            QVERIFY(f.model->isLoggingIn());
            // loginEnd stays on takeover. The accepted case still succeeds, because the fake lets
            // a forced call past that refusal.
            f.model->answerTakeover(takeOver);
            FakeClock::settle();
            // The question is gone after either answer.
            QCOMPARE(f.model->takeoverMessage(), QString());
        }
        QCOMPARE(f.backend.calls, calls);
        QCOMPARE(f.model->errorMessage(), error);
        QVERIFY(!f.model->isLoggingIn());
    }

    // The model is destroyed while its send waits at the gate. The request then resumes against
    // the backend, which belongs to the fixture and is still alive, and must not touch the model.
    void requestsEndingAfterThePageIsGoneChangeNothing()
    {
        LoginModelFixture f;
        f.fill(QStringLiteral("13800138000"), QStringLiteral("123456"));
        f.backend.gate.open = false;
        f.backend.loginEnd = LoginFakeEnd::authFailure;
        f.model->sendCaptcha();
        f.model.reset();
        f.backend.gate.release();
        FakeClock::settle();
        QCOMPARE(f.backend.calls, QStringList{"send:13800138000"});
        // The held send ends in success, which would normally start the countdown. No active timer
        // means that the step after the request did not run.
        QCOMPARE(f.clock.activeTimerCount(), 0);
    }

    // What counts as a switch is a different tab in the inputs, not the setInputs call itself.
    void tabSwitchResetsTheFormButKeepsConsent()
    {
        LoginModelFixture f(LoginModelMode::garment);
        f.fill(QStringLiteral("13800138000"), QStringLiteral("123456"));
        f.model->sendCaptcha();
        FakeClock::settle();
        QCOMPARE(f.model->countdown(), 60);
        // The same tab again changes nothing.
        f.model->setInputs(f.backend.garmentInputs(LoginBusinessTab::garment));
        QCOMPARE(f.model->countdown(), 60);
        QCOMPARE(f.model->accountText(), QStringLiteral("13800138000"));

        LoginPageInputs crm = f.backend.garmentInputs(LoginBusinessTab::crm);
        // The prefill lands in the fields after the reset: the old number is replaced, and the
        // code ends up empty rather than keeping 123456.
        crm.debugPrefill = LoginPrefill{.account = QStringLiteral("13900000000"), .secret = QString()};
        f.model->setInputs(std::move(crm));
        QCOMPARE(f.model->countdown(), 0);
        QCOMPARE(f.model->accountText(), QStringLiteral("13900000000"));
        QCOMPARE(f.model->secretText(), QString());
        // Consent is given to the page as a whole and not to one tab, so it is the one entry that
        // survives.
        QVERIFY(f.model->hasConsent());
        // The countdown's timer is stopped as well, not just its number set to 0.
        QCOMPARE(f.clock.activeTimerCount(), 0);
        QCOMPARE(f.model->subtitle(), QStringLiteral("用Quorlin手机号 + 短信验证码登录"));
    }

    // The prefilled number keeps its spaces in the field. It still counts as 11 digits, because
    // the check trims it, so together with the code "1" the login button looks enabled.
    void prefillFillsOnlyEmptyFields()
    {
        LoginModelFixture f(LoginModelMode::sms, LoginPrefill{.account = QStringLiteral(" 13800138000 "),
                                                              .secret = QStringLiteral("1")});
        QCOMPARE(f.model->accountText(), QStringLiteral(" 13800138000 "));
        QVERIFY(f.model->canAttemptLogin());
    }

    // One selector serves two purposes: business tabs, or a list of providers. Each segment is a
    // map with the key, label, accessibleName and selected state that are checked here.
    void selectorOffersTabsOrProviders()
    {
        LoginModelFixture f(LoginModelMode::garment);
        QVERIFY(f.model->showProviderSelector());
        QVariantList segments = f.model->segments();
        QCOMPARE(segments.size(), 2);
        QCOMPARE(segments.at(0).toMap().value("key").toString(),
                 QStringLiteral("login-business-tab-garment"));
        QCOMPARE(segments.at(0).toMap().value("label").toString(), QStringLiteral("Dovetta / Pellum"));
        QCOMPARE(segments.at(0).toMap().value("selected").toBool(), true);
        QCOMPARE(segments.at(1).toMap().value("accessibleName").toString(), QStringLiteral("CRM登录"));
        // Segment 0 is already selected, so tapping it reports nothing; only the second tap
        // reaches the log.
        f.model->selectSegment(0);
        f.model->selectSegment(1);
        QCOMPARE(f.backend.calls, QStringList{"tab:crm"});

        // Segments take no taps while a request runs.
        f.fill(QStringLiteral("13800138000"), QString());
        f.backend.gate.open = false;
        f.model->sendCaptcha();
        f.model->selectSegment(1);
        // The send still goes to the garment callback although crm was tapped earlier. A tap only
        // reports the wish; the model stays on its tab until the caller sets new inputs. The
        // second tap on crm, made during the send, adds nothing.
        QCOMPARE(f.backend.calls, (QStringList{"tab:crm", "garment-send:13800138000"}));
        f.backend.gate.release();
        FakeClock::settle();

        // A caller that offers providers instead.
        LoginModelFixture p(LoginModelMode::sms);
        // Neither tabs nor providers were given, so there is nothing to choose from.
        QVERIFY(!p.model->showProviderSelector());
        LoginPageInputs in = p.backend.inputs(BusinessProviderCode::pellum);
        QList<BusinessProviderCode> picked;
        in.providers = {BusinessProviderCode::pellum, BusinessProviderCode::crm};
        in.onProviderSelected = [&picked](BusinessProviderCode code) { picked << code; };
        p.model->setInputs(std::move(in));
        QCOMPARE(p.model->subtitle(), QStringLiteral("用Pellum手机号 + 短信验证码登录"));
        segments = p.model->segments();
        QCOMPARE(segments.at(1).toMap().value("key").toString(), QStringLiteral("login-provider-crm"));
        // The selected segment follows the provider code in the auth functions, here pellum, so
        // tapping segment 0 picks nothing.
        QCOMPARE(segments.at(0).toMap().value("selected").toBool(), true);
        p.model->selectSegment(0);
        p.model->selectSegment(1);
        QCOMPARE(picked, QList<BusinessProviderCode>{BusinessProviderCode::crm});
    }

    // The launcher reports success as a bool. False and a thrown exception both end in the same
    // notice.
    void legalLinksOpenTheirDocuments()
    {
        LoginModelFixture f;
        QList<QUrl> opened;
        bool answer = true;
        // Captures by reference, so changing `answer` further down changes what the installed
        // launcher returns.
        f.model->setLegalLauncher([&](const QUrl& url) {
            opened << url;
            return answer;
        });
        // Whatever the consent state.
        f.model->openServiceAgreement();
        f.model->openPrivacyPolicy();
        QCOMPARE(
            opened.at(0).toString(),
            QStringLiteral("https://docs.vandrel.example/crm/privacy/1.0.0/vandrelServiceAgreement.html"));
        QCOMPARE(opened.at(1).path(), QStringLiteral("/crm/privacy/1.0.0/vandrelPrivacy.html"));
        QCOMPARE(f.model->notice(), QString());

        // Created after the two successful calls, so that it counts only the signals of the
        // failing one.
        QSignalSpy notices(f.model.get(), &LoginPageModel::noticeChanged);
        answer = false;
        f.model->openPrivacyPolicy();
        QCOMPARE(f.model->notice(), QStringLiteral("网页无法打开，请稍后重试"));
        QCOMPARE(notices.size(), 1);
        // Only an upper bound: the notice has to be gone after 4 s, and its exact time is not
        // fixed here.
        f.clock.advance(std::chrono::seconds(4));
        QCOMPARE(f.model->notice(), QString());
        // An exception from the launcher must stay inside the model; the user sees the usual
        // notice instead.
        f.model->setLegalLauncher([](const QUrl&) -> bool { throw std::runtime_error("no browser"); });
        f.model->openServiceAgreement();
        QCOMPARE(f.model->notice(), QStringLiteral("网页无法打开，请稍后重试"));
    }

    void desktopLayoutFrom900_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("899") << 899.0 << false;
        QTest::newRow("900") << 900.0 << true;
        // Every ordered comparison with NaN is false, so the rule has to work as "not below 900".
        // Written as "at least 900", it would pick the compact layout here.
        QTest::newRow("not a number") << qQNaN() << true;
    }

    void desktopLayoutFrom900()
    {
        QFETCH(qreal, width);
        QFETCH(bool, desktop);
        QCOMPARE(LoginPageModel::usesDesktopLayout(width), desktop);
    }
};

// The test class has Q_OBJECT inside a .cpp, so its moc output has to be included at the end of
// the same source.
QTEST_MAIN(TestLoginPageModel)
#include "tst_login_page_model.moc"
