#pragma once

#include "base/json.h"
#include "fake_http_server.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace vandrel::standin {

// The shop-diary (Dovetta) service of a build that fixes that provider, on the first port:
//   POST "/api/sim/login"                 account and password (the demo phone and code); a
//                                         second sign-in while the first holds its event stream
//                                         is refused as "session_kicked" unless it forces,
//                                         which supersedes the first
//   GET  "/api/sse/stream"                the event stream: "connected", heartbeats, and the
//                                         answers of the questions
//   POST "/api/sse/messages"              a question, answered with its message id; the answer
//                                         follows on the stream a moment later
//   GET  "/api/sse/conversations"         the conversations not archived, newest first
//   GET  "/api/sse/history"               one conversation's questions and answers
//   POST "/api/sse/conversations/<id>"    rename ("title") or archive ("archived": true)
// Every call but the sign-in names the session's three credentials.
class StandinDovetta : public QObject {
    Q_OBJECT
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    explicit StandinDovetta(QObject* parent = nullptr);

    std::optional<Reply> handle(const Request& request);

    // What the service was asked, in order: {"path", "status"}, and for a question its text.
    const QList<Json>& requests() const { return m_requests; }

private:
    struct Session {
        QString sessionId;
        QString simSessionId;
        QString baseUrl;
        bool superseded = false;
    };
    struct Stream {
        QString sessionId;
        std::shared_ptr<testing::FakeHttpLiveBody> body;
    };
    struct Message {
        QString id;
        QString role;
        QString text;
        QDateTime at;
    };
    struct Conversation {
        QString id;
        QString title;
        QDateTime createdAt;
        QDateTime lastActiveAt;
        bool archived = false;
        QList<Message> messages;
    };

    Reply login(const Request& request);
    Reply stream(const Request& request);
    Reply question(const Json& body);
    Reply conversations() const;
    Reply history(const QString& conversationId) const;
    Reply changeConversation(const QString& conversationId, const Json& body);
    // The session the credentials name; none for one this service did not issue.
    const Session* sessionOf(const QString& baseUrl, const QString& sessionId,
                             const QString& simSessionId) const;
    void sendEvent(const QString& sessionId, const char* event, const Json& data);
    void heartbeat();
    void dropClosedStreams();

    QList<Session> m_sessions;
    QList<Stream> m_streams;
    QList<Conversation> m_conversations;
    QList<Json> m_requests;
    int m_next = 0;
};

} // namespace vandrel::standin
