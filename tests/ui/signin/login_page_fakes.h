/*
 * Stands in for the sign-in backend of a login page: it builds LoginPageInputs whose callbacks log
 * the call as text, wait at a gate, and then return or throw as the end fields say. A test sets
 * those fields and the gate, drives a model, and compares the call list. The callbacks hold a
 * plain pointer to the backend, so it must outlive the models and requests that use it. End fields
 * are read after the gate, so they can still be changed while a request is held.
 */
#pragma once

#include "fake_clock.h"
#include "ui/signin/login_page_model.h"

#include <QCoroSignal>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <stdexcept>

namespace vandrel::test {

using vandrel::testing::FakeClock;

// Holds the fake requests open until released.
class LoginGate : public QObject {
    Q_OBJECT
public:
    // Read once, when a request reaches the gate. Setting it to false holds later requests;
    // setting it back to true by hand wakes nobody, because waiters listen for the signal.
    bool open = true;
    // The flag is set before the signal, so a follow-up step started by a resumed request, such as
    // login then success, passes straight through instead of waiting for a second signal.
    void release()
    {
        open = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// How a fake request ends.
enum class LoginFakeEnd { succeed, authFailure, otherFailure, takeover };

// A provider sign-in and the home page's callbacks, recording every call as text.
class LoginFakeBackend {
public:
    QStringList calls;
    LoginFakeEnd sendEnd = LoginFakeEnd::succeed;
    // Also decides how the garment login ends, through sendStep's asLogin flag.
    LoginFakeEnd loginEnd = LoginFakeEnd::succeed;
    LoginFakeEnd successEnd = LoginFakeEnd::succeed;
    LoginGate gate;

    // Everything except the account is constant, so a test can call this again to work out the
    // subject expected in the "success:" entry.
    static DovettaBusinessLoginOutcome outcome(const QString& account)
    {
        return DovettaBusinessLoginOutcome(DovettaBusinessSession::create(
            account, "https://diary.example", "https://erp.example", "session-1", "sim-1"));
    }

    // Leaves loginWithPassword empty unless `password` is set. The lambdas are plain functions
    // that pass `this` and their arguments by value to static coroutines, so a held request keeps
    // its own copies even if the lambda is destroyed meanwhile.
    LoginAuthFunctions auth(BusinessProviderCode code, bool password)
    {
        LoginAuthFunctions functions;
        functions.providerCode = code;
        functions.sendCaptcha = [this](QString mobile) { return sendStep(this, "send:" + mobile); };
        functions.login = [this](QString account, QString code) {
            return loginStep(this, "login:" + account + "|" + code, account, false);
        };
        if (password) {
            functions.loginWithPassword = [this](QString account, QString password, bool force) {
                return loginStep(
                    this,
                    QStringLiteral("password:%1|%2|%3").arg(account, password, force ? "force" : "plain"),
                    account, force);
            };
        }
        return functions;
    }

    LoginPageInputs inputs(BusinessProviderCode code, bool password = false)
    {
        LoginPageInputs in;
        in.auth = auth(code, password);
        in.onLoginSuccess = [this](BusinessLoginOutcome outcome) {
            return successStep(this, "success:" + outcome.stableSubject());
        };
        return in;
    }

    // Both tabs keep the crm provider's functions underneath, so a test can tell from the log
    // whether the model took the garment callbacks ("garment-send:") or the provider's ("send:").
    LoginPageInputs garmentInputs(LoginBusinessTab tab)
    {
        LoginPageInputs in = inputs(BusinessProviderCode::crm);
        in.businessTab = tab;
        in.businessTabs = {LoginBusinessTab::garment, LoginBusinessTab::crm};
        in.onBusinessTabChanged = [this](LoginBusinessTab t) { calls << "tab:" + loginBusinessTabName(t); };
        in.onSendGarmentCaptcha = [this](QString mobile) { return sendStep(this, "garment-send:" + mobile); };
        in.onGarmentLogin = [this](QString mobile, QString code) {
            return sendStep(this, "garment-login:" + mobile + "|" + code, true);
        };
        return in;
    }

private:
    static QCoro::Task<> waitGate(LoginFakeBackend* self)
    {
        if (!self->gate.open)
            co_await qCoro(&self->gate, &LoginGate::opened);
    }
    // Returns normally for succeed, which lets the calling step run on to its end.
    static void fail(LoginFakeEnd end)
    {
        if (end == LoginFakeEnd::authFailure)
            throw BusinessAuthException(BusinessAuthErrorKind::unauthorized, QStringLiteral("验证码错误"));
        if (end == LoginFakeEnd::otherFailure)
            throw std::runtime_error("socket closed");
        if (end == LoginFakeEnd::takeover)
            throw BusinessAuthException(BusinessAuthErrorKind::unauthorized,
                                        QStringLiteral("该账号已在其他设备登录"), std::nullopt, true);
    }
    // The call is logged before the wait, so a held request already shows in `calls`.
    static QCoro::Task<> sendStep(LoginFakeBackend* self, QString call, bool asLogin = false)
    {
        self->calls << call;
        co_await waitGate(self);
        fail(asLogin ? self->loginEnd : self->sendEnd);
    }
    static QCoro::Task<BusinessLoginOutcome> loginStep(LoginFakeBackend* self, QString call, QString account,
                                                       bool force)
    {
        self->calls << call;
        co_await waitGate(self);
        // A forced sign-in gets past the takeover refusal without a change to loginEnd: the plain
        // call throws, the repeat with force succeeds. Other failures still hit a forced call.
        if (!(force && self->loginEnd == LoginFakeEnd::takeover))
            fail(self->loginEnd);
        co_return outcome(account);
    }
    static QCoro::Task<> successStep(LoginFakeBackend* self, QString call)
    {
        self->calls << call;
        co_await waitGate(self);
        fail(self->successEnd);
    }
};

} // namespace vandrel::test
