#pragma once

// The client end of the Praxen Hub socket for one signed-in CRM staff member: hello, commands
// matched to their results by correlation id, heartbeats, and the leased subscription to the
// staff member's chat events. The client never reconnects on its own: the next command or the
// next lease renewal opens a lost connection again.

#include "base/clock.h"
#include "net/token/service_ticket_providers.h"
#include "records/hub/praxen_hub_credential.h"
#include "records/praxen/praxen_hub_envelope.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vandrel {

class WebSocketClient;

// A one-shot outcome that several callers may wait for: settled once, with or without an error.
class PraxenHubOneShot : public QObject {
    Q_OBJECT
public:
    bool isSettled() const { return m_settled; }
    void succeed(PraxenHubCommandResult result = {});
    void fail(std::exception_ptr error);
    // Waits for the outcome; rethrows its error.
    static QCoro::Task<PraxenHubCommandResult> outcome(std::shared_ptr<PraxenHubOneShot> shot);

Q_SIGNALS:
    void settled();

private:
    bool m_settled = false;
    PraxenHubCommandResult m_result;
    std::exception_ptr m_error;
};

// What the Praxen assistant service and the Praxen artifact access need of the hub.
class PraxenHubTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PraxenHubTransport() override = default;

    // One command; "ok" false is returned, not thrown. Throws PraxenHubClientException, or
    // ArgumentError for a kind or payload the hub must never see.
    virtual QCoro::Task<PraxenHubCommandResult> request(QString kind, Json payload) = 0;
    // Completes once the chat-event subscription is held on the current connection.
    virtual QCoro::Task<> ensureEventSubscription() = 0;
    // Ends the transport for good.
    virtual QCoro::Task<> close() = 0;

Q_SIGNALS:
    // Emitted while the frame is handled; only listeners present at that moment see it.
    void eventReceived(const vandrel::PraxenHubEvent& event);
    void eventsFinished();
};

// Transports are shared by the calls running on them; the last holder lets the object go once the
// event loop is back, since it may be inside one of its own signals.
using PraxenHubTransportHandle = std::shared_ptr<PraxenHubTransport>;
PraxenHubTransportHandle adoptPraxenHubTransport(PraxenHubTransport* transport);

// Makes a new transport for the signed-in identity, or nothing when it has no usable credential.
// With `forceRefresh` a fresh hub ticket is fetched.
using PraxenHubTransportLoader = std::function<QCoro::Task<PraxenHubTransportHandle>(bool forceRefresh)>;

class PraxenHubClient final : public PraxenHubTransport {
    Q_OBJECT
public:
    // Opens a WebSocket to the URL and completes once the opening handshake is done; the caller
    // owns the socket, which must take no message past kMaxIncomingMessageBytes. Throws when the
    // socket cannot be opened.
    using Connector = std::function<QCoro::Task<WebSocketClient*>(QUrl url)>;

    static constexpr std::chrono::milliseconds kRequestTimeout{30000};
    static constexpr std::chrono::milliseconds kHeartbeatInterval{30000};
    static constexpr std::chrono::milliseconds kRenewalInterval{30000};
    static constexpr std::chrono::milliseconds kSubscriptionTimeout{10000};
    static constexpr std::chrono::milliseconds kConnectRetryStep{250};
    static constexpr std::chrono::milliseconds kHandshakeBound{15000};
    // The largest message the hub may send. The largest answers are a conversation's history
    // (100 messages, each with up to three artifacts and three files) and the conversation
    // list; 16 MiB is the bound the IM service's history pages have. A larger one closes the
    // socket with 1009, which ends the connection like any other drop.
    static constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;
    static constexpr int kEventLeaseSeconds = 90;
    static constexpr int kConnectAttempts = 3;

    explicit PraxenHubClient(PraxenHubCredential credential, PraxenHubTicketProvider ticketProvider = {},
                             Connector connector = {}, QObject* parent = nullptr);
    ~PraxenHubClient() override;

    QCoro::Task<PraxenHubCommandResult> request(QString kind, Json payload) override;
    // The full form: any positive time-out, and a fixed correlation id in place of a new one.
    QCoro::Task<PraxenHubCommandResult>
    requestWithin(QString kind, Json payload, std::chrono::milliseconds timeout,
                  std::optional<QString> fixedCorrelationId = std::nullopt);
    QCoro::Task<> ensureEventSubscription() override;
    QCoro::Task<> close() override;

    QString routingKey() const { return praxenHubRoutingKey(m_credential.staffId()); }
    QString subscriptionCorrelationId() const { return m_subscriptionCorrelationId; }
    std::optional<QString> lastEventId() const { return m_lastEventId; }
    bool isClosed() const { return m_closed; }
    bool isAuthRejected() const { return m_authRejected; }

    // The default connector: our own WebSocket client, without extra headers or protocols, that
    // takes a message cut into frames anywhere (Qt's own socket refuses a text frame that ends
    // inside a character, so a long Chinese answer the hub cut in 512 KiB frames never came).
    static QCoro::Task<WebSocketClient*> openWebSocket(QUrl url);

private:
    struct Pending {
        QString corrId;
        QString kind;
        std::shared_ptr<PraxenHubOneShot> shot;
    };

    void throwIfTerminal() const;
    QCoro::Task<> ensureConnected();
    QCoro::Task<> runOpen(int generation, std::shared_ptr<PraxenHubOneShot> shot);
    QCoro::Task<> open(int generation);
    QCoro::Task<WebSocketClient*> connectWithRetry(QUrl url);
    void attachChannel(WebSocketClient* socket);
    void send(const Json& envelope);
    void writeFrame(WebSocketClient* socket, const Json& envelope);
    qint64 nowSeconds() const;

    void onFrame(WebSocketClient* socket, const QString* text);
    void dispatch(const PraxenHubEnvelope& envelope);
    void onCommandResult(const PraxenHubEnvelope& envelope);
    void onStatusResponse(const PraxenHubEnvelope& envelope);
    void onPraxenEvent(const PraxenHubEnvelope& envelope);
    void onSocketEnded(WebSocketClient* socket);
    void failConnection(WebSocketClient* socket);
    void retireTicketConnection(WebSocketClient* socket);
    void detachChannel();
    void failPending(PraxenHubClientFailure failure);
    qsizetype pendingIndex(const QString& corrId) const;
    void heartbeatTick(QPointer<WebSocketClient> socket);

    QCoro::Task<> subscribeOnce(bool force);
    QCoro::Task<> runPublicSubscription(std::shared_ptr<PraxenHubOneShot> shot);
    QCoro::Task<> renewSubscription();

    PraxenHubCredential m_credential;
    PraxenHubTicketProvider m_ticketProvider;
    Connector m_connect;
    QList<Pending> m_pending;
    QPointer<WebSocketClient> m_channel;
    std::shared_ptr<PraxenHubOneShot> m_connecting;
    std::shared_ptr<PraxenHubOneShot> m_subscribing;
    std::unique_ptr<Timer> m_heartbeatTimer;
    std::unique_ptr<Timer> m_renewalTimer;
    bool m_closed = false;
    bool m_authRejected = false;
    int m_connectionGeneration = 0;
    int m_subscriptionGeneration = -1;
    qint64 m_sequence = 0;
    qint64 m_correlationCounter = 0;
    std::optional<QString> m_lastEventId;
    std::optional<QDateTime> m_ticketExpiry;
    QString m_subscriptionCorrelationId;
};

} // namespace vandrel

Q_DECLARE_METATYPE(vandrel::PraxenHubEvent)
