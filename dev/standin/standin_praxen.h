#pragma once

#include "base/json.h"
#include "fake_http_server.h"
#include "fake_websocket_server.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vandrel::standin {

// The Praxen Hub of the CRM assistant: the hello, commands answered by results, the leased
// chat-event subscription, and an answer to every question, sent as events of the question's
// turn (a few partial steps, then the message with one artifact, a title and the end). The
// conversations and their messages stay for the run; the artifact's bytes come from
// "/praxen/artifact/content/…" on the first port.
class StandinPraxen : public QObject {
    Q_OBJECT
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    StandinPraxen(testing::FakeWebSocketServer& hub, QString origin, QObject* parent = nullptr);

    // The artifact's bytes, for a request under "/praxen/"; none for any other path.
    std::optional<Reply> handle(const Request& request) const;

private:
    struct Message {
        QString id;
        QString direction; // "inbound" from the user, "outbound" from the assistant
        QString content;
        QString occurredAt;
        Json artifacts = Json::array();
    };
    struct Conversation {
        QString id;
        QString title;
        QString createdAt;
        QList<Message> messages;
    };

    void onText(int connection, const QString& text);
    void handleText(int connection, const QString& text);
    void answer(int connection, const QString& corrId, const QString& kind, const Json& payload);
    void sendEnvelope(int connection, const QString& kind, const std::optional<QString>& corrId,
                      Json payload);
    void sendResult(int connection, const QString& corrId, const QString& op, bool ok, Json data,
                    const char* errorCode = nullptr);
    void sendEvent(int connection, const QString& conversationId, const QString& turnId, const QString& event,
                   Json data);
    void chatSend(int connection, const QString& corrId, const Json& payload);
    Json conversationList() const;
    Json history(const QString& conversationId) const;
    Json artifact() const;
    Json resolve(const Json& payload) const;

    testing::FakeWebSocketServer& m_hub;
    QString m_origin;
    QHash<int, QString> m_subscriptions; // connection → correlation id of its event subscription
    QList<Conversation> m_conversations;
    qint64 m_seq = 0;
    qint64 m_eventId = 0;
    qint64 m_messageId = 0;
};

} // namespace vandrel::standin
