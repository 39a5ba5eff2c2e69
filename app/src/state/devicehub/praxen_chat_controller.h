#pragma once

// The feed of the user's direct conversation with the staff agent of the agent host: it listens
// to the hub link's envelopes, keeps the agent's replies per turn, a thinking flag, the last
// error and an unread count, and tells its listeners of every change.

#include "net/devicehub/device_hub_client.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vandrel {

enum class PraxenMsgState { sending, sent, failed };

struct PraxenMessage {
    QString direction;
    QString text;
    std::optional<QString> turnId;
    std::optional<QDateTime> createdAt;
    PraxenMsgState state = PraxenMsgState::sent;

    bool isOutbound() const { return direction == QLatin1String("outbound"); }
    PraxenMessage copyWith(PraxenMsgState newState, std::optional<QString> newText = std::nullopt) const;
    friend bool operator==(const PraxenMessage&, const PraxenMessage&) = default;
};

class PraxenChatController : public QObject {
    Q_OBJECT
public:
    // The feed keeps the newest replies only: at most this many, twice the hub's page of one
    // conversation's history (100)...
    static constexpr qsizetype kMaxMessages = 200;
    // ...and at most this much text, counted as held (UTF-16). A reply larger than this alone
    // is kept alone; the socket's own bound (16 MiB a frame) caps it.
    static constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;

    using AddListener = std::function<EnvelopeListenerId(EnvelopeListener)>;
    using RemoveListener = std::function<void(EnvelopeListenerId)>;
    using CommandSender =
        std::function<QCoro::Task<std::optional<Envelope>>(QString kind, Json payload, QString deviceId)>;

    PraxenChatController(AddListener addListener, QString hostDeviceId, RemoveListener removeListener,
                         CommandSender sendCommand, QString staffId, QObject* parent = nullptr);
    ~PraxenChatController() override;

    void dispose();
    bool isDisposed() const { return m_disposed; }

    const QString& conversationId() const { return m_conversationId; }
    const QString& hostDeviceId() const { return m_hostDeviceId; }
    const QList<PraxenMessage>& messages() const { return m_messages; }
    bool isThinking() const { return m_thinking; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    int unreadCount() const { return m_unread; }
    // The text the kept replies hold, in bytes (UTF-16).
    qint64 textBytes() const { return m_textBytes; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

    // An ISO 8601 time of a non-empty text; none for anything else.
    static std::optional<QDateTime> parseTime(const Json* value);

Q_SIGNALS:
    void changed();

private:
    void onEnvelope(const Envelope& envelope);
    void onPraxenMessage(const std::optional<QString>& turnId, const Json* data, const Json* createdAt);
    // Drops the oldest replies until both bounds hold again, the newest always kept.
    void dropOldestPastBounds();

    AddListener m_addListener;
    RemoveListener m_removeListener;
    CommandSender m_sendCommand;
    QString m_hostDeviceId;
    QString m_staffId;
    QString m_conversationId;
    EnvelopeListenerId m_listenerId = 0;
    QList<PraxenMessage> m_messages;
    qint64 m_textBytes = 0;
    bool m_thinking = false;
    std::optional<QString> m_lastError;
    int m_unread = 0;
    bool m_visible = false;
    bool m_disposed = false;
};

} // namespace vandrel
