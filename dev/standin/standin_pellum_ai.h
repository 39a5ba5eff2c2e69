#pragma once

#include "base/json.h"
#include "fake_http_server.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vandrel::standin {

class StandinStateFolder;

// The wholesale AI service of the garment tab's Pellum identity, on the first port:
//   POST "/api/chat"                          a question, answered as a stream of "data:" events
//                                             (text pieces, a query table for a question about
//                                             "数据", the end); "慢慢" asks for a slow stream
//   GET  "/api/conversations"                 the conversations asked so far, newest first
//   GET  "/api/conversations/<id>/messages"   one conversation's questions and answers
//   GET  "/api/analysis/templates"            the analysis catalogue's questions
// Every call names the session the user centre handed out ("pellum_session_id"); one it did
// not hand out is refused as the service refuses an expired session.
class StandinPellumAi {
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    StandinPellumAi();

    // The reply for a request under "/api/" the service serves; none for any other path.
    std::optional<Reply> handle(const Request& request);

    // What the service was asked, in order: {"path", "status"} and, for a question,
    // "conversation_id", "question", "epid" and "user_id".
    const QList<Json>& requests() const { return m_requests; }

    // The conversations kept from one start to the next (standin_assistant_state.cpp).
    Json saveState(StandinStateFolder& folder) const;
    void restoreState(const Json& state, const StandinStateFolder& folder);

private:
    struct Message {
        QString id;
        QString role; // "user" or "assistant"
        QString content;
        Json toolResults = Json::array();
        QDateTime createdAt;
    };
    struct Conversation {
        QString id;
        QString title;
        QDateTime createdAt;
        QDateTime updatedAt;
        qint64 revision = 1;
        QList<Message> messages;
    };

    Reply chat(const Request& request, Json& record);
    Reply conversations() const;
    Reply messages(const QString& conversationId) const;
    Reply templates() const;
    Conversation& conversationOf(const QString& id, const QString& question);

    QList<Conversation> m_conversations;
    QList<Json> m_requests;
    int m_nextMessage = 0;
};

} // namespace vandrel::standin
