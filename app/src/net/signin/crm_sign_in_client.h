#pragma once

#include "records/hub/hub_config.h"
#include "records/identity/login_result.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// The mobile number with which app reviewers sign in; the hub sign-in service switches to its
// review sign-in for it. Packaging may pass another one with -DVANDREL_APP_REVIEW_MOBILE=...
#ifndef VANDREL_APP_REVIEW_MOBILE
#define VANDREL_APP_REVIEW_MOBILE "15807293046"
#endif

namespace vandrel {

class HttpNetwork;

// Build-time settings of the CRM sign-in client.
struct CrmSignInSettings {
    // Compared exactly with the number the user typed (no trimming).
    QString appReviewMobile = QStringLiteral(VANDREL_APP_REVIEW_MOBILE);
    // Longest wait for one whole exchange with the sign-in service.
    std::chrono::milliseconds exchangeTimeout = std::chrono::seconds(30);
};

// A failed call to the hub sign-in service. The message is Chinese and fit to show as it
// stands; the status is the HTTP status, 0 when no reply was read or it could not be decoded,
// and 502 with "服务返回数据异常，请稍后再试" for a reply that breaks the contract.
class CrmSignInException : public std::runtime_error {
public:
    CrmSignInException(int statusCode, const QString& message);

    int statusCode() const { return m_statusCode; }
    const QString& message() const { return m_message; }
    // "CrmSignInException(<status>): <message>"
    QString toString() const;

private:
    int m_statusCode;
    QString m_message;
};

// Client of the hub sign-in service used by the CRM provider: asks for an SMS code and signs
// in with it. Both generations of the service's answer become a LoginResult; every failure is
// a CrmSignInException with a Chinese message fit for the user.
class CrmSignInClient {
public:
    // Which call failed with 401 decides the message shown for it.
    enum class Endpoint { login, sendCaptcha };

    // `baseUrl` is the http(s) origin of the hub address; request URLs are it plus the path.
    explicit CrmSignInClient(QString baseUrl = HubConfig::authBaseFrom(), CrmSignInSettings settings = {});

    const QString& baseUrl() const { return m_baseUrl; }

    // Completes once the service accepted the request to send a code to `mobile`.
    QCoro::Task<> sendCaptcha(const QString& mobile) const;
    QCoro::Task<LoginResult> login(const QString& mobile, const QString& captcha) const;

    // The message shown for a reply with a status outside 2xx (server text first, then a
    // message by status).
    static QString messageForStatus(int status, const QByteArray& body, Endpoint endpoint);
    // The sign-in reply of a 2xx answer as login() reads it: `reply` is its JSON object, none
    // for an empty body or another JSON value. Throws CrmSignInException (502) for a reply
    // that breaks the contract.
    static LoginResult loginResultFromReply(const std::optional<Json>& reply, const QString& baseUrl);
    // The device-hub address of a legacy team credential: the sign-in origin's host and port
    // over WebSocket ("https" becomes "wss", "http" "ws"), path "/ws".
    static QString hubUrlFor(const QString& baseUrl);

private:
    QString m_baseUrl;
    CrmSignInSettings m_settings;
    std::shared_ptr<HttpNetwork> m_network;
};

} // namespace vandrel
