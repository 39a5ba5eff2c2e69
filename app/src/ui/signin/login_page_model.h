#pragma once

#include "net/signin/business_auth_client.h"
#include "records/identity/business_sign_in.h"
#include "state/home/home_screen_selection.h"
#include "ui/signin/vandrel_legal_document.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class Timer;

// What the login page asks of the current provider's sign-in client. Tests hand in fakes.
struct LoginAuthFunctions {
    BusinessProviderCode providerCode = BusinessProviderCode::crm;
    std::function<QCoro::Task<>(QString mobile)> sendCaptcha;
    std::function<QCoro::Task<BusinessLoginOutcome>(QString account, QString code)> login;
    // Given only for the shop-diary client, whose users sign in with a password; `force` takes
    // over an account signed in elsewhere.
    std::function<QCoro::Task<BusinessLoginOutcome>(QString account, QString password, bool force)>
        loginWithPassword;

    // The operations of `client`; a null client gives none (every request then fails).
    static LoginAuthFunctions forClient(const std::shared_ptr<const BusinessAuthClient>& client);
};

// Everything the home page gives one login page configuration.
struct LoginPageInputs {
    LoginAuthFunctions auth;
    std::function<QCoro::Task<>(BusinessLoginOutcome)> onLoginSuccess;
    // Providers offered in the provider selector, with the action that picks one.
    QList<BusinessProviderCode> providers;
    std::function<void(BusinessProviderCode)> onProviderSelected;
    // Absent when the build offers no tabs.
    std::optional<LoginBusinessTab> businessTab;
    QList<LoginBusinessTab> businessTabs;
    std::function<void(LoginBusinessTab)> onBusinessTabChanged;
    // The user-centre sign-in of the garment tab.
    std::function<QCoro::Task<>(QString mobile)> onSendGarmentCaptcha;
    std::function<QCoro::Task<>(QString mobile, QString code)> onGarmentLogin;
    std::optional<LoginPrefill> debugPrefill;
};

// The login page's state: the form, the SMS-code countdown, the requests in flight, the consent
// gate and the error line. The page owns no identity: a sign-in is handed to the home page,
// which replaces the page. Requests that finish after the model is gone change nothing.
class LoginPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString accountText READ accountText WRITE setAccountText NOTIFY accountTextChanged)
    Q_PROPERTY(QString secretText READ secretText WRITE setSecretText NOTIFY secretTextChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY stateChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY stateChanged)
    Q_PROPERTY(bool loggingIn READ isLoggingIn NOTIFY stateChanged)
    // Empty when there is no error to show.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool passwordVisible READ isPasswordVisible NOTIFY stateChanged)
    Q_PROPERTY(bool consent READ hasConsent WRITE setConsent NOTIFY stateChanged)
    Q_PROPERTY(bool consentEnabled READ isConsentEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool usesGarmentLogin READ usesGarmentLogin NOTIFY stateChanged)
    Q_PROPERTY(bool usesPassword READ usesPassword NOTIFY stateChanged)
    Q_PROPERTY(bool canAttemptLogin READ canAttemptLogin NOTIFY stateChanged)
    Q_PROPERTY(bool canAttemptSendCaptcha READ canAttemptSendCaptcha NOTIFY stateChanged)
    Q_PROPERTY(bool showProviderSelector READ showProviderSelector NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString sendCaptchaText READ sendCaptchaText NOTIFY stateChanged)
    // The accessible hint of a button that looks enabled while consent is missing; else empty.
    Q_PROPERTY(QString consentHint READ consentHint NOTIFY stateChanged)
    // The selector's segments, each a map of "key", "label", "accessibleName" and "selected".
    Q_PROPERTY(QVariantList segments READ segments NOTIFY stateChanged)
    // The short notice at the page's foot (the consent reminder, a document that would not
    // open); empty when none shows.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The text of the takeover question while it waits for an answer; empty otherwise.
    Q_PROPERTY(QString takeoverMessage READ takeoverMessage NOTIFY stateChanged)

public:
    static constexpr int kCountdownSeconds = 60;
    static constexpr qreal kDesktopLayoutFrom = 900;

    explicit LoginPageModel(QObject* parent = nullptr);
    ~LoginPageModel() override;

    // The first call sets the page up (and prefills); later calls are the home page rebuilding
    // it with new inputs, which reset the form when the tab, the provider or the password mode
    // changed.
    void setInputs(LoginPageInputs inputs);
    // How a legal document's address is opened; the default browser unless replaced. Answers
    // whether the launch succeeded.
    void setLegalLauncher(std::function<bool(const QUrl&)> launcher);

    const QString& accountText() const { return m_account; }
    void setAccountText(const QString& text);
    const QString& secretText() const { return m_secret; }
    void setSecretText(const QString& text);
    // A user's edit: digits only, at most 11 (account) or 6 (code), unless in password mode.
    Q_INVOKABLE void editAccount(const QString& text);
    Q_INVOKABLE void editSecret(const QString& text);

    int countdown() const { return m_countdown; }
    bool isSending() const { return m_sending; }
    bool isLoggingIn() const { return m_loggingIn; }
    const QString& errorMessage() const { return m_error; }
    bool isPasswordVisible() const { return m_passwordVisible; }
    bool hasConsent() const { return m_consent; }
    void setConsent(bool consent);
    bool isConsentEnabled() const { return !m_sending && !m_loggingIn; }

    bool usesGarmentLogin() const;
    bool usesPassword() const;
    bool mobileValid() const;
    bool canAttemptLogin() const;
    bool canLogin() const { return canAttemptLogin() && m_consent; }
    bool canAttemptSendCaptcha() const;
    bool canSendCaptcha() const { return canAttemptSendCaptcha() && m_consent; }
    bool showProviderSelector() const;
    QString subtitle() const;
    QString sendCaptchaText() const;
    QString consentHint() const;
    QVariantList segments() const;
    const QString& notice() const { return m_notice; }
    const QString& takeoverMessage() const { return m_takeoverMessage; }

    Q_INVOKABLE void sendCaptcha();
    Q_INVOKABLE void login();
    Q_INVOKABLE void togglePasswordVisible();
    // The selector's segment at `index` of segments().
    Q_INVOKABLE void selectSegment(int index);
    // The answer to the takeover question.
    Q_INVOKABLE void answerTakeover(bool takeOver);
    Q_INVOKABLE void openServiceAgreement() { openLegalDocument(VandrelLegalDocument::serviceAgreement); }
    Q_INVOKABLE void openPrivacyPolicy() { openLegalDocument(VandrelLegalDocument::privacyPolicy); }
    void openLegalDocument(VandrelLegalDocument document);

    // The desktop layout from 900 wide (and when the width is not a number); below, compact.
    Q_INVOKABLE static bool usesDesktopLayout(qreal width);

    // A failure of a step the home page ran for this page rather than one of the page's own
    // requests (a stored sign-in that could not be read at start, a garment sign-in that failed
    // after switching provider): shown on the error line, which the next request clears.
    void showError(const QString& message);
    // The error line's text for such a failure, by the rule of the page's own requests: a
    // sign-in error's message, else the network text.
    static QString errorTextFor(const std::exception_ptr& error);

    static inline const QString kNetworkErrorText = QStringLiteral("网络异常，请检查网络后重试");
    static inline const QString kNotConfiguredText = QStringLiteral("业务方接口未配置");
    static inline const QString kConsentReminderText =
        QStringLiteral("请先勾选并同意《用户协议》和《隐私政策》");
    static inline const QString kOpenFailedText = QStringLiteral("网页无法打开，请稍后重试");

Q_SIGNALS:
    void accountTextChanged();
    void secretTextChanged();
    void stateChanged();
    void noticeChanged();
    // The secret field should take the keyboard focus (an SMS code is on its way).
    void secretFocusRequested();

private:
    static QCoro::Task<> runSendCaptcha(QPointer<LoginPageModel> self,
                                        std::function<QCoro::Task<>(QString)> send, QString mobile);
    static QCoro::Task<> runGarmentLogin(QPointer<LoginPageModel> self,
                                         std::function<QCoro::Task<>(QString, QString)> garmentLogin,
                                         QString mobile, QString code);
    static QCoro::Task<> runLogin(QPointer<LoginPageModel> self, LoginAuthFunctions auth,
                                  std::function<QCoro::Task<>(BusinessLoginOutcome)> onLoginSuccess,
                                  QString account, QString secret, bool force);
    void endLogin(const std::optional<QString>& failure);
    void failRequest(const QString& message);
    void requestLegalConsent();
    void startCountdown();
    void countdownTick();
    void resetForm();
    void applyDebugPrefill();
    void showNotice(const QString& text, int durationMs);
    void hideNotice();

    LoginPageInputs m_inputs;
    bool m_configured = false;
    std::function<bool(const QUrl&)> m_legalLauncher;
    QString m_account;
    QString m_secret;
    int m_countdown = 0;
    std::unique_ptr<Timer> m_countdownTimer;
    bool m_sending = false;
    bool m_loggingIn = false;
    QString m_error;
    bool m_passwordVisible = false;
    bool m_consent = false;
    QString m_notice;
    std::unique_ptr<Timer> m_noticeTimer;
    QString m_takeoverMessage;
    // The account and password of the sign-in that the takeover question belongs to.
    QString m_takeoverAccount;
    QString m_takeoverPassword;
};

} // namespace vandrel
