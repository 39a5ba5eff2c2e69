/*
 * Holds the sign-in form's state and runs its two requests, sending an SMS code and signing in,
 * through functions handed over in setInputs(). The inputs also decide whether the secret is a
 * password or an SMS code, and which tabs or providers are offered. Each request checks that it
 * may run, then the consent, sets m_sending or m_loggingIn, and starts a coroutine that clears the
 * flag when it ends; the flags keep a second request from starting meanwhile. A password sign-in
 * may pause on a takeover question until answerTakeover(). Views re-read the state on
 * stateChanged.
 */
#include "ui/signin/login_page_model.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"

#include <QDesktopServices>
#include <QVariantMap>

#include <cmath>

namespace vandrel {

namespace {

// Both the most digits editAccount() lets in and the exact length mobileValid() asks for.
constexpr int kLoginMobileLength = 11;
constexpr int kLoginCodeLength = 6;
constexpr int kConsentReminderMs = 2000;
constexpr int kOpenFailedNoticeMs = 4000;

// Keeps ASCII digits only and stops at `maxLength`: "12-34 567" with a limit of 6 gives "123456".
// Digits of other scripts are dropped too.
QString loginDigitsOnly(const QString& text, int maxLength)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
        if (digits.size() == maxLength)
            break;
    }
    return digits;
}

// A free coroutine taking its arguments by value: they live in its frame, so the client and the
// texts last until the request ends, even if the function object that started it is gone.
QCoro::Task<BusinessLoginOutcome>
dovettaPasswordLogin(std::shared_ptr<const DovettaBusinessAuthClient> client, QString account,
                     QString password, bool force)
{
    co_return BusinessLoginOutcome(co_await client->loginWithPassword(account, password, force));
}

} // namespace

// Without a client the functions stay empty, which the requests report as not configured. The
// captured shared pointer keeps the client alive as long as a copy of the functions exists.
LoginAuthFunctions LoginAuthFunctions::forClient(const std::shared_ptr<const BusinessAuthClient>& client)
{
    LoginAuthFunctions functions;
    if (!client)
        return functions;
    functions.providerCode = client->providerCode();
    functions.sendCaptcha = [client](QString mobile) { return client->sendCaptcha(std::move(mobile)); };
    functions.login = [client](QString account, QString code) {
        return client->login(std::move(account), std::move(code));
    };
    // Only this client type fills loginWithPassword, and its presence is what switches the form to
    // password mode in usesPassword().
    if (auto dovetta = std::dynamic_pointer_cast<const DovettaBusinessAuthClient>(client)) {
        functions.loginWithPassword = [dovetta](QString account, QString password, bool force) {
            return dovettaPasswordLogin(dovetta, std::move(account), std::move(password), force);
        };
    }
    return functions;
}

LoginPageModel::LoginPageModel(QObject* parent)
    : QObject(parent)
    , m_legalLauncher([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , m_countdownTimer(Clock::instance().createTimer())
    , m_noticeTimer(Clock::instance().createTimer())
{
    // The countdown needs a tick each second until countdownTick() stops it.
    m_countdownTimer->setSingleShot(false);
    connect(m_countdownTimer.get(), &Timer::timeout, this, &LoginPageModel::countdownTick);
    connect(m_noticeTimer.get(), &Timer::timeout, this, &LoginPageModel::hideNotice);
}

LoginPageModel::~LoginPageModel() = default;

void LoginPageModel::setInputs(LoginPageInputs inputs)
{
    // The old mode, tab and provider must be read before m_inputs is overwritten, as
    // usesPassword() looks at the current inputs.
    const bool first = !m_configured;
    const bool wasPassword = usesPassword();
    const std::optional<LoginBusinessTab> oldTab = m_inputs.businessTab;
    const BusinessProviderCode oldProvider = m_inputs.auth.providerCode;
    m_inputs = std::move(inputs);
    m_configured = true;
    // The first call keeps what the fields already hold and fills only empty ones. Later calls
    // clear the form when the tab changes, when the provider changes with no tab in either inputs,
    // or when the form moves between password and code. Otherwise, as when only callbacks are
    // renewed, the typed text stays.
    if (first) {
        applyDebugPrefill();
    } else if (oldTab != m_inputs.businessTab
               || (!oldTab && !m_inputs.businessTab && oldProvider != m_inputs.auth.providerCode)
               || wasPassword != usesPassword()) {
        resetForm();
    }
    Q_EMIT stateChanged();
}

void LoginPageModel::setLegalLauncher(std::function<bool(const QUrl&)> launcher)
{
    m_legalLauncher = std::move(launcher);
}

void LoginPageModel::setAccountText(const QString& text)
{
    if (text == m_account)
        return;
    m_account = text;
    Q_EMIT accountTextChanged();
    Q_EMIT stateChanged();
}

void LoginPageModel::setSecretText(const QString& text)
{
    if (text == m_secret)
        return;
    m_secret = text;
    Q_EMIT secretTextChanged();
    Q_EMIT stateChanged();
}

// Takes text from the input field. A password account passes unchanged; a mobile number is cut to
// its digits, so "123a" is stored as "123".
void LoginPageModel::editAccount(const QString& text)
{
    const QString accepted = usesPassword() ? text : loginDigitsOnly(text, kLoginMobileLength);
    setAccountText(accepted);
    // A refused character must leave the field as well, even when the text stays the same.
    if (accepted != text)
        Q_EMIT accountTextChanged();
}

void LoginPageModel::editSecret(const QString& text)
{
    const QString accepted = usesPassword() ? text : loginDigitsOnly(text, kLoginCodeLength);
    setSecretText(accepted);
    // As with the account, a seventh digit leaves the stored code unchanged, and the field needs
    // the signal to drop it.
    if (accepted != text)
        Q_EMIT secretTextChanged();
}

void LoginPageModel::setConsent(bool consent)
{
    if (!isConsentEnabled())
        return;
    const bool given = consent == true;
    if (given == m_consent)
        return;
    m_consent = given;
    // Consent answers the reminder, so it need not wait for its timer.
    if (m_consent)
        hideNotice();
    Q_EMIT stateChanged();
}

// An empty businessTab compares unequal to a value, so without tabs this is false.
bool LoginPageModel::usesGarmentLogin() const { return m_inputs.businessTab == LoginBusinessTab::garment; }

// The garment tab signs in by SMS code even when the provider's functions include a password
// login.
bool LoginPageModel::usesPassword() const
{
    return !usesGarmentLogin() && bool(m_inputs.auth.loginWithPassword);
}

// Tests only the length of a mobile number; keeping out other characters is left to editAccount().
// In password mode an account that is not blank will do.
bool LoginPageModel::mobileValid() const
{
    const QString account = m_account.trimmed();
    return usesPassword() ? !account.isEmpty() : account.size() == kLoginMobileLength;
}

// Consent is left out on purpose of the result: login() checks it afterwards, so that a press
// without consent can show the reminder.
bool LoginPageModel::canAttemptLogin() const
{
    return mobileValid() && !m_secret.trimmed().isEmpty() && !m_loggingIn && !m_sending;
}

// A running countdown blocks another code; sending and signing in also exclude each other.
bool LoginPageModel::canAttemptSendCaptcha() const
{
    return !usesPassword() && mobileValid() && m_countdown == 0 && !m_sending && !m_loggingIn;
}

// A choice is shown only when there is both something to choose and a callback to report it to.
// Tabs need a current tab as well.
bool LoginPageModel::showProviderSelector() const
{
    return (m_inputs.businessTab && !m_inputs.businessTabs.isEmpty() && m_inputs.onBusinessTabChanged)
           || (!m_inputs.providers.isEmpty() && m_inputs.onProviderSelected);
}

QString LoginPageModel::subtitle() const
{
    if (usesGarmentLogin())
        return QStringLiteral("用用户中心手机号 + 短信验证码登录");
    switch (m_inputs.auth.providerCode) {
    case BusinessProviderCode::dovetta:
        return QStringLiteral("用Dovetta测试环境账号 + 密码登录");
    case BusinessProviderCode::crm:
        return QStringLiteral("用Quorlin手机号 + 短信验证码登录");
    case BusinessProviderCode::pellum:
        // Leaves the switch for the shared text below, which is built from the provider's display
        // name.
        break;
    }
    return QStringLiteral("用") + displayName(m_inputs.auth.providerCode)
           + QStringLiteral("手机号 + 短信验证码登录");
}

QString LoginPageModel::sendCaptchaText() const
{
    // The countdown starts only after a code was sent, so it is tested before the sending state.
    if (m_countdown > 0)
        return QString::number(m_countdown) + QStringLiteral("s后重试");
    if (m_sending)
        return QStringLiteral("发送中…");
    return QStringLiteral("发送验证码");
}

QString LoginPageModel::consentHint() const
{
    return m_consent ? QString() : QStringLiteral("点击后需先同意用户协议和隐私政策");
}

QVariantList LoginPageModel::segments() const
{
    QVariantList list;
    if (!showProviderSelector())
        return list;
    const auto segment = [](const QString& key, const QString& label, bool selected) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("accessibleName"), label + QStringLiteral("登录")},
                           {QStringLiteral("selected"), selected}};
    };
    // Tabs win over providers when both are available. selectSegment() tests the same condition
    // and takes an index into the same list, so the two must change together.
    if (m_inputs.businessTab && !m_inputs.businessTabs.isEmpty() && m_inputs.onBusinessTabChanged) {
        for (const LoginBusinessTab tab : m_inputs.businessTabs)
            list.append(segment(QStringLiteral("login-business-tab-") + loginBusinessTabName(tab),
                                loginBusinessTabLabel(tab), tab == *m_inputs.businessTab));
        return list;
    }
    for (const BusinessProviderCode code : m_inputs.providers)
        list.append(segment(QStringLiteral("login-provider-") + wireCode(code), displayName(code),
                            code == m_inputs.auth.providerCode));
    return list;
}

void LoginPageModel::sendCaptcha()
{
    if (!canAttemptSendCaptcha())
        return;
    if (!m_consent) {
        requestLegalConsent();
        return;
    }
    Q_EMIT secretFocusRequested();
    // Set before the coroutine starts, so that a second press is already refused by
    // canAttemptSendCaptcha().
    m_sending = true;
    m_error.clear();
    Q_EMIT stateChanged();
    guardedStart(
        runSendCaptcha(QPointer(this),
                       usesGarmentLogin() ? m_inputs.onSendGarmentCaptcha : m_inputs.auth.sendCaptcha,
                       m_account.trimmed()),
        "login.send-captcha");
}

// Works through `self` rather than `this`, because the model may be destroyed while the request is
// awaited. The function and the number are copies, so new inputs do not affect a request under
// way.
QCoro::Task<> LoginPageModel::runSendCaptcha(QPointer<LoginPageModel> self,
                                             std::function<QCoro::Task<>(QString)> send, QString mobile)
{
    std::optional<QString> failure;
    try {
        // An empty function takes the same path as a failed request, so the user sees a message
        // and m_sending is cleared.
        if (!send)
            throw BusinessAuthException(BusinessAuthErrorKind::unavailable, kNotConfiguredText);
        co_await send(mobile);
    } catch (const BusinessAuthException& error) {
        failure = error.message();
    } catch (...) {
        failure = kNetworkErrorText;
    }
    if (!self)
        co_return;
    self->m_sending = false;
    if (failure) {
        self->m_error = *failure;
        Q_EMIT self->stateChanged();
        co_return;
    }
    // Emits stateChanged itself, which also announces the cleared m_sending.
    self->startCountdown();
}

void LoginPageModel::login()
{
    if (!canAttemptLogin())
        return;
    if (!m_consent) {
        requestLegalConsent();
        return;
    }
    // Stays set until endLogin() or failRequest(), including while a takeover question is open.
    m_loggingIn = true;
    m_error.clear();
    Q_EMIT stateChanged();
    if (usesGarmentLogin()) {
        guardedStart(
            runGarmentLogin(QPointer(this), m_inputs.onGarmentLogin, m_account.trimmed(), m_secret.trimmed()),
            "login.garment");
        return;
    }
    // A password goes out exactly as typed; an SMS code is trimmed like the account.
    const QString secret = usesPassword() ? m_secret : m_secret.trimmed();
    guardedStart(
        runLogin(QPointer(this), m_inputs.auth, m_inputs.onLoginSuccess, m_account.trimmed(), secret, false),
        "login.provider");
}

// Ends like runLogin(), but without an outcome to hand on or a takeover question.
QCoro::Task<> LoginPageModel::runGarmentLogin(QPointer<LoginPageModel> self,
                                              std::function<QCoro::Task<>(QString, QString)> garmentLogin,
                                              QString mobile, QString code)
{
    std::optional<QString> failure;
    try {
        if (!garmentLogin)
            throw BusinessAuthException(BusinessAuthErrorKind::unavailable, kNotConfiguredText);
        co_await garmentLogin(mobile, code);
    } catch (const BusinessAuthException& error) {
        failure = error.message();
    } catch (...) {
        failure = kNetworkErrorText;
    }
    if (self)
        self->endLogin(failure);
}

// Signs in by password when the provider has that function, otherwise by code. With `force` false,
// an error that requires a takeover becomes a question; with `force` true it is an ordinary
// failure, so one sign-in asks at most once.
QCoro::Task<> LoginPageModel::runLogin(QPointer<LoginPageModel> self, LoginAuthFunctions auth,
                                       std::function<QCoro::Task<>(BusinessLoginOutcome)> onLoginSuccess,
                                       QString account, QString secret, bool force)
{
    std::optional<QString> failure;
    std::optional<QString> takeover;
    try {
        std::optional<BusinessLoginOutcome> outcome;
        if (auth.loginWithPassword) {
            try {
                outcome = co_await auth.loginWithPassword(account, secret, force);
            } catch (const BusinessAuthException& error) {
                // Rethrown errors reach the outer handlers, which turn them into the text shown.
                if (force || !error.takeoverRequired())
                    throw;
                takeover = error.message();
            }
        } else {
            if (!auth.login)
                throw BusinessAuthException(BusinessAuthErrorKind::unavailable, kNotConfiguredText);
            outcome = co_await auth.login(account, secret);
        }
        // When the page is gone the outcome is dropped and onLoginSuccess is not called.
        if (!self)
            co_return;
        if (takeover) {
            // The question waits for the user; the sign-in stays in progress until answered.
            self->m_takeoverMessage = *takeover;
            self->m_takeoverAccount = account;
            self->m_takeoverPassword = secret;
            Q_EMIT self->stateChanged();
            co_return;
        }
        // Awaited inside the try, so a failure in the follow-up work is shown like a failed
        // sign-in, and m_loggingIn holds until that work is done. Without a takeover `outcome` has
        // been filled.
        if (onLoginSuccess)
            co_await onLoginSuccess(std::move(*outcome));
    } catch (const BusinessAuthException& error) {
        failure = error.message();
    } catch (...) {
        failure = kNetworkErrorText;
    }
    if (self)
        self->endLogin(failure);
}

void LoginPageModel::endLogin(const std::optional<QString>& failure)
{
    if (failure) {
        failRequest(*failure);
        return;
    }
    m_loggingIn = false;
    Q_EMIT stateChanged();
}

// Accepting repeats the sign-in with `force` true, using the stored account and password. It skips
// canAttemptLogin(), which would refuse since m_loggingIn is still set. Declining shows the
// question's own text as the error and frees the form.
void LoginPageModel::answerTakeover(bool takeOver)
{
    if (m_takeoverMessage.isEmpty())
        return;
    // Emptying all three first makes a second answer return at the check above and keeps the
    // password no longer than needed.
    const QString message = std::exchange(m_takeoverMessage, QString());
    const QString account = std::exchange(m_takeoverAccount, QString());
    const QString password = std::exchange(m_takeoverPassword, QString());
    if (!takeOver) {
        failRequest(message);
        return;
    }
    Q_EMIT stateChanged();
    guardedStart(runLogin(QPointer(this), m_inputs.auth, m_inputs.onLoginSuccess, account, password, true),
                 "login.takeover");
}

// An empty message does not clear the error showing; that happens when a request starts or the
// form is reset.
void LoginPageModel::showError(const QString& message)
{
    if (message.isEmpty() || message == m_error)
        return;
    m_error = message;
    Q_EMIT stateChanged();
}

// A null pointer throws nothing and falls through to the network text, as does an exception of
// another type.
QString LoginPageModel::errorTextFor(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const BusinessAuthException& failure) {
        return failure.message();
    } catch (...) {
    }
    return kNetworkErrorText;
}

void LoginPageModel::failRequest(const QString& message)
{
    m_loggingIn = false;
    m_error = message;
    Q_EMIT stateChanged();
}

void LoginPageModel::togglePasswordVisible()
{
    if (m_loggingIn)
        return;
    m_passwordVisible = !m_passwordVisible;
    Q_EMIT stateChanged();
}

// Only reports the choice. The selected segment changes when the owner answers with new inputs
// through setInputs(). Indexes out of range and the segment already selected are ignored.
void LoginPageModel::selectSegment(int index)
{
    if (m_sending || m_loggingIn || !showProviderSelector())
        return;
    if (m_inputs.businessTab && !m_inputs.businessTabs.isEmpty() && m_inputs.onBusinessTabChanged) {
        if (index < 0 || index >= m_inputs.businessTabs.size())
            return;
        const LoginBusinessTab tab = m_inputs.businessTabs.at(index);
        if (tab != *m_inputs.businessTab)
            guardedCall([this, tab] { m_inputs.onBusinessTabChanged(tab); }, "login.tab");
        return;
    }
    if (index < 0 || index >= m_inputs.providers.size())
        return;
    const BusinessProviderCode code = m_inputs.providers.at(index);
    if (code != m_inputs.auth.providerCode)
        guardedCall([this, code] { m_inputs.onProviderSelected(code); }, "login.provider-selector");
}

void LoginPageModel::openLegalDocument(VandrelLegalDocument document)
{
    // An empty launcher, a false result and an exception all end in the same notice.
    bool opened = false;
    try {
        opened = m_legalLauncher && m_legalLauncher(legalDocumentUrl(document));
    } catch (...) {
        opened = false;
    }
    if (!opened)
        showNotice(kOpenFailedText, kOpenFailedNoticeMs);
}

// A NaN width compares false with everything, so it is tested separately to count as desktop.
bool LoginPageModel::usesDesktopLayout(qreal width)
{
    return std::isnan(width) || width >= kDesktopLayoutFrom;
}

// The refused action is not remembered: after consenting, the user has to press the button again.
void LoginPageModel::requestLegalConsent()
{
    if (m_sending || m_loggingIn)
        return;
    showNotice(kConsentReminderText, kConsentReminderMs);
}

void LoginPageModel::startCountdown()
{
    m_countdownTimer->stop();
    m_countdown = kCountdownSeconds;
    m_countdownTimer->start(std::chrono::seconds(1));
    Q_EMIT stateChanged();
}

// Counts down once a second: from 2 the first tick leaves 1, the next sets 0 and stops the timer.
// At 0 canAttemptSendCaptcha() may allow another code.
void LoginPageModel::countdownTick()
{
    if (m_countdown > 1) {
        --m_countdown;
    } else {
        m_countdown = 0;
        m_countdownTimer->stop();
    }
    Q_EMIT stateChanged();
}

// Leaves consent and m_loggingIn as they are. The prefill comes last because it fills only empty
// fields, and setInputs() emits the closing stateChanged.
void LoginPageModel::resetForm()
{
    m_countdownTimer->stop();
    setAccountText(QString());
    setSecretText(QString());
    m_countdown = 0;
    m_sending = false;
    m_error.clear();
    m_passwordVisible = false;
    applyDebugPrefill();
}

// Goes through the plain setters, so the digit filter of editAccount() and editSecret() does not
// apply. Text already present is kept.
void LoginPageModel::applyDebugPrefill()
{
    if (!m_inputs.debugPrefill)
        return;
    if (m_account.isEmpty())
        setAccountText(m_inputs.debugPrefill->account);
    if (m_secret.isEmpty())
        setSecretText(m_inputs.debugPrefill->secret);
}

void LoginPageModel::showNotice(const QString& text, int durationMs)
{
    // A new notice replaces the one showing.
    m_notice = text;
    m_noticeTimer->start(std::chrono::milliseconds(durationMs));
    Q_EMIT noticeChanged();
}

// Also the notice timer's slot. Stopping the timer here keeps an earlier notice's timeout from
// cutting a later one short.
void LoginPageModel::hideNotice()
{
    m_noticeTimer->stop();
    if (m_notice.isEmpty())
        return;
    m_notice.clear();
    Q_EMIT noticeChanged();
}

} // namespace vandrel
