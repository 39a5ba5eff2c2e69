#pragma once

#include "base/json.h"
#include "records/provider/dovetta_session.h"
#include "records/provider/provider_services.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vandrel {

class HttpNetwork;

// A whole HTTP reply of the shop-diary service: its status and its body as text.
struct DovettaHttpResponse {
    int statusCode = 0;
    QString body;

    friend bool operator==(const DovettaHttpResponse&, const DovettaHttpResponse&) = default;
};

// Posts one JSON object and hands back the whole reply, whatever its status.
class DovettaJsonTransport {
public:
    virtual ~DovettaJsonTransport();
    virtual QCoro::Task<DovettaHttpResponse> postJson(QUrl url, Json body) = 0;

protected:
    DovettaJsonTransport() = default;
    DovettaJsonTransport(const DovettaJsonTransport&) = delete;
    DovettaJsonTransport& operator=(const DovettaJsonTransport&) = delete;
};

// No whole reply was read: the connection, TLS, the framing or the body's UTF-8 failed, or a
// time limit passed. Carries the transport's error name, never a URL or a body.
class DovettaTransportError : public std::runtime_error {
public:
    DovettaTransportError(const QString& failure, bool wholeLimitPassed);

    const QString& failure() const { return m_failure; }
    // Whether the limit on the whole post ended it (rather than the connect or body limit).
    bool wholeLimitPassed() const { return m_wholeLimitPassed; }

private:
    QString m_failure;
    bool m_wholeLimitPassed;
};

// The transport of the shop-diary sign-in: a fresh network manager per post, released as soon
// as the post ends. Connecting may take 20 s and reading the body 30 s (no more than 30 s of
// it silent); the post as a whole ends at the sign-in's own 45 s limit, so a post its caller
// has given up on never holds a connection longer. The body must be strict UTF-8 and at most
// 1 MiB. Fails with DovettaTransportError.
class IoDovettaJsonTransport final : public DovettaJsonTransport {
public:
    using NetworkFactory = std::function<std::shared_ptr<HttpNetwork>()>;

    static constexpr std::chrono::milliseconds kConnectLimit{20000};
    static constexpr std::chrono::milliseconds kBodyLimit{30000};

    explicit IoDovettaJsonTransport(NetworkFactory networkFactory = {});

    QCoro::Task<DovettaHttpResponse> postJson(QUrl url, Json body) override;

private:
    NetworkFactory m_networkFactory;
};

// Why a shop-diary sign-in failed, in this order.
enum class DovettaSimFailureKind {
    invalidInput,
    unauthorized,
    rateLimited,
    unavailable,
    badResponse,
    sessionConflict
};

// The kind's name ("invalidInput", …, "sessionConflict").
QString toString(DovettaSimFailureKind kind);

// A failed shop-diary sign-in. The message is Chinese and ready to show the user; the status
// is the HTTP status where one decided the failure (400 for refused input, 409 for an account
// signed in elsewhere, 502 for a reply that breaks the contract) and none for failures of the
// configuration or the transport. what() is the text form, which leaves the message out.
class DovettaSimException : public std::runtime_error {
public:
    DovettaSimException(DovettaSimFailureKind kind, const QString& message,
                        std::optional<int> statusCode = std::nullopt);

    DovettaSimFailureKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    // "DovettaSimException(<kind>, statusCode: <status or null>)"
    QString toString() const;

private:
    DovettaSimFailureKind m_kind;
    QString m_message;
    std::optional<int> m_statusCode;
};

// Signs a shop-diary user in with account and password through the service's SIM login. Holds
// no state of its own: each login is one post through the transport.
class DovettaSimApi {
public:
    // The limit on the whole post, from connecting to the last byte of the reply.
    static constexpr std::chrono::milliseconds kLoginLimit{45000};

    // `serviceBaseUrl` is the shop-diary service origin (it becomes the session's apiBaseUrl);
    // `wholesaleBaseUrl` is sent with every login as "baseUrl". A null transport means the
    // network one.
    explicit DovettaSimApi(QString serviceBaseUrl = dovettaServiceUrl(),
                           QString wholesaleBaseUrl = dovettaWholesaleBaseUrl(),
                           std::shared_ptr<DovettaJsonTransport> transport = {});

    const QString& serviceBaseUrl() const { return m_serviceBaseUrl; }
    const QString& wholesaleBaseUrl() const { return m_wholesaleBaseUrl; }

    // Signs in with the trimmed account and the normalised password; `force` takes over a
    // session the account holds elsewhere. Fails only with DovettaSimException; empty input
    // and a broken service address fail without a request.
    QCoro::Task<DovettaBusinessSession> login(QString account, QString password, bool force = false) const;

    // The password as the user meant it: one leading and one trailing run of white space,
    // zero-width spaces (U+200B) and byte-order marks (U+FEFF) removed; the inside untouched.
    static QString normalizePasswordInput(const QString& password);
    // The login address on `serviceBaseUrl`: its scheme and authority with the path
    // "/api/sim/login", no query, no fragment. Throws the `unavailable` failure
    // "Dovetta服务地址配置错误" when the address is not an http(s) URL with a host.
    static QUrl endpoint(const QString& serviceBaseUrl);
    // What a reply means: the session it signs in, or the DovettaSimException it fails with.
    // `account` is the trimmed account that was sent; `apiBaseUrl` the service address.
    static DovettaBusinessSession readLoginReply(const DovettaHttpResponse& response, const QString& account,
                                                 const QString& apiBaseUrl);
    // The failure of a reply with a status outside 2xx; `message` is the reply's "message"
    // (nullptr when absent).
    static DovettaSimException httpFailure(int statusCode, const Json* message);
    // The server's text, trimmed, when it is a string that is not blank and, blanks included,
    // at most 200 UTF-16 units long; otherwise `fallback`.
    static QString safeMessage(const Json* value, const QString& fallback);

private:
    QString m_serviceBaseUrl;
    QString m_wholesaleBaseUrl;
    std::shared_ptr<DovettaJsonTransport> m_transport;
};

namespace detail {

// One login post raced against the login limit: whichever ends first signals `ended`; the
// other one's outcome is dropped. Shared with the post, which may outlive the login.
class DovettaPostRace : public QObject {
    Q_OBJECT
public:
    std::optional<DovettaHttpResponse> response;
    std::exception_ptr error;
    bool postEnded = false;
    bool limitPassed = false;

Q_SIGNALS:
    void ended();
};

} // namespace detail

} // namespace vandrel
