#pragma once

// The device hub link of one signed-in identity: one WebSocket opened with a hello, short-lived
// tickets renewed before they expire, reconnects with back-off, a watchdog for silent links, a
// single re-exchange after the hub rejects a ticket, frames filtered by what the user may see or
// control, snapshot frames to one callback and every other frame to the envelope listeners, and
// commands matched to their results by correlation id.

#include "base/clock.h"
#include "net/token/service_ticket_providers.h"
#include "records/devicehub/hub_envelope.h"
#include "records/hub/hub_config.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vandrel {

class WebSocketClient;

using DeviceCheck = std::function<bool(const QString& deviceId)>;
using EnvelopeListener = std::function<void(const Envelope&)>;
using EnvelopeListenerId = quint64;

// The wait of one command for its result: settled once, by the result or by the time-out.
class HubCommandWaiter : public QObject {
    Q_OBJECT
public:
    bool isSettled() const { return m_settled; }
    const std::optional<Envelope>& result() const { return m_result; }
    void settle(std::optional<Envelope> result);
    std::unique_ptr<Timer> deadline;

Q_SIGNALS:
    void settled();

private:
    bool m_settled = false;
    std::optional<Envelope> m_result;
};

class HubClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
public:
    static constexpr std::chrono::seconds kTicketLead{60};
    static constexpr std::chrono::seconds kStaleLimit{120};
    static constexpr std::chrono::seconds kWatchdogPeriod{15};
    static constexpr std::chrono::seconds kDefaultCommandTimeout{30};
    static constexpr int kMaxBackoffSeconds = 30;
    // The largest frame the hub may send: one device's full snapshot (its sessions, each with
    // the tool calls waiting for the user and their inputs), or a transcript chunk. 16 MiB is
    // the whole transcript cache's capacity; a larger message closes the socket with 1009 and
    // the link reconnects with its back-off, as after any other drop.
    static constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

    using AuthRejected = std::function<void()>;
    using SnapshotFrame = std::function<void(const Envelope&)>;
    using TokenInvalid = std::function<void(const QString& rejectedToken)>;

    HubClient(HubConfig config, DeviceCheck canControl, DeviceCheck canObserve,
              HubTicketProvider ticketProvider = {}, QObject* parent = nullptr);
    ~HubClient() override;

    const HubConfig& config() const { return m_config; }
    bool isConnected() const { return m_connected; }
    bool isEnabled() const { return m_enabled; }
    bool isClosed() const { return m_closed; }
    bool isSuspended() const { return m_suspended; }
    bool isAuthRejectedState() const { return m_authRejected; }

    // Starts the link; called once, right after construction.
    void connect(AuthRejected onAuthRejected, SnapshotFrame onSnapshotFrame, TokenInvalid onTokenInvalid);
    // Writes the envelope when the user may send its kind to its device and a socket is open.
    void send(const Envelope& envelope);
    // The "command_result" of the command from its target device, or none after the time-out.
    // A device the user may not control gets an immediate local refusal instead.
    QCoro::Task<std::optional<Envelope>>
    sendCommandForResult(QString kind, Json payload, QString deviceId, QString sessionId = {},
                         std::chrono::milliseconds timeout = kDefaultCommandTimeout);

    EnvelopeListenerId addEnvelopeListener(EnvelopeListener listener);
    void removeEnvelopeListener(EnvelopeListenerId id);

    void forceReconnect();
    void suspendForIdentityRefresh();
    void resumeAfterIdentityRefresh();
    void close();

    static bool isAuthRejected(int closeCode, const QString& closeReason);
    // A ticket or a token may only travel encrypted: "wss", or "ws" to this machine itself.
    static bool isHubUrlAllowed(const QUrl& url);

Q_SIGNALS:
    void connectedChanged(bool connected);
    void enabledChanged(bool enabled);

private:
    struct Ticket {
        QString token;
        QDateTime expiresAt;
    };

    bool halted() const { return m_closed || m_authRejected || m_suspended; }
    void open();
    QCoro::Task<> openWithTicket(quint64 generation);
    void openSocket(std::optional<Ticket> ticket, quint64 generation);
    void scheduleBackoff();
    void armExpiryTimer(const std::optional<Ticket>& ticket);
    void startWatchdog();
    void watchdogTick();
    void onFrame(WebSocketClient* socket, const QString* text);
    void onSocketOpened(WebSocketClient* socket);
    void onSocketClosed(WebSocketClient* socket);
    QCoro::Task<> reexchangeOnce(QString rejectedToken);
    void terminateAuthRejected(const QString& reason);
    void stopTransport();
    void dropSocket();
    void setConnected(bool connected);
    void setEnabled(bool enabled);
    bool authorizedInbound(const Envelope& envelope) const;
    bool authorized(const QString& kind, const QString& deviceId) const;
    void writeText(const QString& text);
    qint64 nowSeconds() const;

    HubConfig m_config;
    DeviceCheck m_canControl;
    DeviceCheck m_canObserve;
    HubTicketProvider m_ticketProvider;
    Clock& m_clock;

    bool m_connected = false;
    bool m_enabled = true;
    QPointer<WebSocketClient> m_socket;
    // Frames written before the socket finished its handshake, the hello first.
    QStringList m_outbox;
    std::unique_ptr<Timer> m_reconnectTimer;
    std::unique_ptr<Timer> m_watchdog;
    std::unique_ptr<Timer> m_expiryTimer;
    qint64 m_lastFrameMs = 0;
    bool m_closed = false;
    bool m_suspended = false;
    bool m_authRejected = false;
    int m_backoffSeconds = 1;
    quint64 m_generation = 0;
    std::optional<QString> m_ticketToken;
    bool m_reexchangeUsed = false;
    AuthRejected m_onAuthRejected;
    SnapshotFrame m_onSnapshotFrame;
    TokenInvalid m_onTokenInvalid;
    std::map<EnvelopeListenerId, EnvelopeListener> m_listeners;
    EnvelopeListenerId m_nextListenerId = 1;
    quint64 m_commandCounter = 0;
};

} // namespace vandrel
