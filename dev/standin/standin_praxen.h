#pragma once

#include "base/json.h"
#include "fake_websocket_server.h"
#include "standin_praxen_answers.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vandrel::standin {

class StandinStateFolder;

// The Praxen Hub of the CRM assistant: the hello, commands answered by results, the leased
// chat-event subscription, and an answer to every question, sent as events of the question's
// turn (a few partial steps, then the message with its files, a title and the end); what the
// answer holds is chosen by a word in the question (standin_praxen_answers.h). The same
// client message id asked again is the same question: its answer comes again, nothing is
// added. The conversations and their messages stay for the run; the artifacts resolve,
// upload and revoke through the stand-ins' artifact service.
class StandinPraxen : public QObject {
    Q_OBJECT
public:
    StandinPraxen(testing::FakeWebSocketServer& hub, StandinArtifacts& artifacts,
                  StandinPublishDocument publishDocument, QObject* parent = nullptr);

    // What the hub was asked, in order: {"kind", "conversation_id", "status"} per command, the
    // status "ok" or the error code answered.
    const QList<Json>& commands() const { return m_commands; }

    // The conversations kept from one start to the next (standin_assistant_state.cpp).
    Json saveState(StandinStateFolder& folder) const;
    void restoreState(const Json& state, const StandinStateFolder& folder);

private:
    struct Message {
        QString id;
        QString direction; // "inbound" from the user, "outbound" from the assistant
        QString content;
        QString occurredAt;
        Json artifacts = Json::array();
        Json assistantFiles = Json::array();
        QString clientMessageId; // of a question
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
    // The answer's events: growing partial texts, then the message, the title and the end.
    void streamAnswer(int connection, const QString& conversationId, const QString& turnId,
                      const QString& question, const Message& answer, const QString& title);
    Json conversationList() const;
    Json history(const QString& conversationId) const;

    testing::FakeWebSocketServer& m_hub;
    StandinArtifacts& m_artifacts;
    StandinPublishDocument m_publishDocument;
    QList<Json> m_commands;
    QHash<int, QString> m_subscriptions; // connection → correlation id of its event subscription
    QList<Conversation> m_conversations;
    qint64 m_seq = 0;
    qint64 m_eventId = 0;
    qint64 m_messageId = 0;
};

} // namespace vandrel::standin
