/*
 * Plays the server end of a chat hub over WebSocket text frames. A received frame is parsed, hello
 * and heartbeat frames end there, and any other kind is handled as a command whose reply carries
 * the command's correlation id. A chat question and its answer are stored first and then streamed
 * by timers, whose events go out only while the connection holds a subscription. Conversations
 * belong to the object and not to a connection: a client that reconnects finds them again but has
 * to subscribe anew. Outgoing frames draw their sequence numbers from one counter.
 */
#include "standin_praxen.h"

#include "records/json_input.h"
#include "standin_account.h"
#include "standin_artifacts.h"

#include <QDateTime>
#include <QTimer>

namespace vandrel::standin {

namespace {

// UTC with milliseconds, so stored times compare the same whatever the machine's time zone.
QString isoNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

QString routingKey() { return QStringLiteral("lumadeck:staff:%1").arg(kDemoStaffId); }

// A missing key and a value of another type both give an empty string, so callers test for
// emptiness and a number or null in a frame throws nothing.
std::string textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// The hub and the artifact service are held by reference and must outlive this object.
StandinPraxen::StandinPraxen(testing::FakeWebSocketServer& hub, StandinArtifacts& artifacts,
                             StandinPublishDocument publishDocument, QObject* parent)
    : QObject(parent)
    , m_hub(hub)
    , m_artifacts(artifacts)
    , m_publishDocument(std::move(publishDocument))
{
    connect(&m_hub, &testing::FakeWebSocketServer::textReceived, this, &StandinPraxen::onText);
    // Dropping the entry silences an answer still being streamed: its timers keep firing, but
    // sendEvent finds no subscription for the connection.
    connect(&m_hub, &testing::FakeWebSocketServer::disconnected, this,
            [this](int connection) { m_subscriptions.remove(connection); });
}

void StandinPraxen::onText(int connection, const QString& text)
{
    // A socket callback: nothing may be thrown back into Qt.
    try {
        handleText(connection, text);
    } catch (const std::exception& error) {
        qWarning("standin: Praxen Hub frame not handled: %s", error.what());
    }
}

void StandinPraxen::handleText(int connection, const QString& text)
{
    const std::optional<Json> envelope = parseOutsideJson(text);
    if (!envelope || !envelope->is_object())
        return;
    const QString kind = QString::fromStdString(textOf(*envelope, "kind"));
    // The payload must be an object even for kinds that need no fields; a command without one gets
    // no reply at all rather than an error.
    const auto payload = envelope->find("payload");
    if (payload == envelope->end() || !payload->is_object())
        return;
    if (kind == QLatin1String("hello")) {
        // A ticket these stand-ins did not issue is refused the way the hub refuses one.
        if (!isStandinToken(QString::fromStdString(textOf(*payload, "token"))))
            m_hub.close(connection, QWebSocketProtocol::CloseCodePolicyViolated,
                        QStringLiteral("unauthorized"));
        // An accepted hello gets no reply frame; the connection simply stays open.
        return;
    }
    if (kind == QLatin1String("heartbeat"))
        return;
    // A missing correlation id is echoed as an empty string. A missing kind ends in the last
    // branch of answer and comes back as not offered.
    answer(connection, QString::fromStdString(textOf(*envelope, "corr_id")), kind, *payload);
}

void StandinPraxen::answer(int connection, const QString& corrId, const QString& kind, const Json& payload)
{
    if (kind == QLatin1String("praxen_chat_events_sub")) {
        // One subscription per connection: subscribing again replaces the correlation id, and an
        // answer already streaming carries the new one from then on, because sendEvent looks it up
        // for each event.
        m_subscriptions.insert(connection, corrId);
        Json data = Json::object();
        data["lease_seconds"] = 90;
        sendResult(connection, corrId, kind, true, data);
    } else if (kind == QLatin1String("status_request")) {
        Json contract = Json::object();
        contract["id"] = "artifact_contract_v1";
        contract["revision"] = 1;
        Json status = Json::object();
        status["contracts"] = Json::array({contract});
        // Sent as its own envelope kind and not through sendResult, so a status request leaves no
        // entry in the command log.
        sendEnvelope(connection, QStringLiteral("status_response"), corrId, status);
    } else if (kind == QLatin1String("praxen_chat_send")) {
        chatSend(connection, corrId, payload);
    } else if (kind == QLatin1String("praxen_chat_conversation_list")) {
        sendResult(connection, corrId, kind, true, conversationList());
    } else if (kind == QLatin1String("praxen_chat_history")) {
        // An unknown conversation id is still a success, with an empty message list.
        sendResult(connection, corrId, kind, true,
                   history(QString::fromStdString(textOf(payload, "conversation_id"))));
    } else if (kind == QLatin1String("praxen_artifact_resolve")) {
        // The artifact service signals failure by an empty optional, which becomes a fixed error
        // code with null data. The two upload commands below follow the same pattern.
        if (std::optional<Json> resolved =
                m_artifacts.resolve(QString::fromStdString(textOf(payload, "artifact_id")),
                                    QString::fromStdString(textOf(payload, "purpose"))))
            sendResult(connection, corrId, kind, true, std::move(*resolved));
        else
            sendResult(connection, corrId, kind, false, nullptr, "artifact_not_found");
    } else if (kind == QLatin1String("praxen_artifact_upload_prepare")) {
        if (std::optional<Json> prepared = m_artifacts.prepareUpload(payload))
            sendResult(connection, corrId, kind, true, std::move(*prepared));
        else
            sendResult(connection, corrId, kind, false, nullptr, "invalid_request");
    } else if (kind == QLatin1String("praxen_artifact_upload_finalize")) {
        if (std::optional<Json> descriptor = m_artifacts.finalizeUpload(payload))
            sendResult(connection, corrId, kind, true, std::move(*descriptor));
        else
            sendResult(connection, corrId, kind, false, nullptr, "upload_incomplete");
    } else if (kind == QLatin1String("praxen_artifact_revoke")) {
        if (m_artifacts.revoke(QString::fromStdString(textOf(payload, "artifact_id"))))
            sendResult(connection, corrId, kind, true, Json{{"revoked", true}});
        else
            sendResult(connection, corrId, kind, false, nullptr, "artifact_not_found");
    } else {
        // An unknown kind gets an error result instead of silence, so a client waiting on the
        // correlation id can end its wait.
        sendResult(connection, corrId, kind, false, nullptr, "not_offered_by_standin");
    }
}

void StandinPraxen::sendEnvelope(int connection, const QString& kind, const std::optional<QString>& corrId,
                                 Json payload)
{
    Json envelope = Json::object();
    envelope["node_id"] = "standin-node";
    envelope["epoch"] = 1;
    envelope["routing_key"] = routingKey().toStdString();
    envelope["kind"] = kind.toStdString();
    envelope["corr_id"] = corrId ? Json(corrId->toStdString()) : Json(nullptr);
    // Counted before the connection check and across all connections: a frame that is dropped
    // still uses up a number, and a client sees gaps when others are served between its frames.
    envelope["seq"] = ++m_seq;
    envelope["ts"] = QDateTime::currentSecsSinceEpoch();
    envelope["payload"] = std::move(payload);
    if (m_hub.isConnected(connection))
        m_hub.sendText(QString::fromStdString(envelope.dump()), connection);
}

// The flag and the error code are separate parameters, so callers must keep them in step: true
// without a code, false with one.
void StandinPraxen::sendResult(int connection, const QString& corrId, const QString& op, bool ok, Json data,
                               const char* errorCode)
{
    // The status comes from the code alone, and the entry is made before sending, so a command is
    // logged even if its connection has closed meanwhile.
    m_commands.append(Json{{"kind", op.toStdString()}, {"status", errorCode ? errorCode : "ok"}});
    Json result = Json::object();
    result["op"] = op.toStdString();
    result["ok"] = ok;
    result["error_code"] = errorCode ? Json(errorCode) : Json(nullptr);
    result["data"] = std::move(data);
    sendEnvelope(connection, QStringLiteral("command_result"), corrId, result);
}

// An event goes out under the correlation id of the connection's subscription, not that of the
// question; the turn id is what ties it to the question.
void StandinPraxen::sendEvent(int connection, const QString& conversationId, const QString& turnId,
                              const QString& event, Json data)
{
    const auto subscription = m_subscriptions.constFind(connection);
    if (subscription == m_subscriptions.cend())
        return; // no one listens for events on this connection
    Json payload = Json::object();
    payload["staff_id"] = std::to_string(kDemoStaffId);
    payload["event_id"] = "standin-event-" + std::to_string(++m_eventId);
    payload["event"] = event.toStdString();
    payload["conversation_id"] = conversationId.toStdString();
    payload["turn_id"] = turnId.toStdString();
    payload["data"] = std::move(data);
    payload["created_at"] = isoNow().toStdString();
    sendEnvelope(connection, QStringLiteral("praxen_chat_event"), *subscription, payload);
}

// The fields are checked before a conversation is looked up or created, so a refused request
// leaves no empty conversation behind.
void StandinPraxen::chatSend(int connection, const QString& corrId, const Json& payload)
{
    QString conversationId = QString::fromStdString(textOf(payload, "conversation_id"));
    // Trimmed before the checks: a question of spaces alone is refused, and a resend that differs
    // only in outer spaces still matches the stored text.
    const QString question = QString::fromStdString(textOf(payload, "text")).trimmed();
    const QString clientMessageId = QString::fromStdString(textOf(payload, "client_message_id"));
    if (conversationId.isEmpty() || question.isEmpty() || clientMessageId.isEmpty()) {
        sendResult(connection, corrId, QStringLiteral("praxen_chat_send"), false, nullptr, "invalid_request");
        return;
    }
    auto conversation = std::find_if(m_conversations.begin(), m_conversations.end(),
                                     [&](const Conversation& c) { return c.id == conversationId; });
    if (conversation == m_conversations.end()) {
        m_conversations.append(
            Conversation{.id = conversationId, .title = question.left(16), .createdAt = isoNow()});
        // The append may move the list's storage, so the iterator is taken afresh.
        conversation = m_conversations.end() - 1;
    }
    Json accepted = Json::object();
    accepted["conversation_id"] = conversationId.toStdString();
    // Derived from the client message id, so a resend streams under the same turn: "a:b" gives
    // "turn_lumadeck_a_b". The limit of 40 characters applies to the id part, not to the prefix.
    const QString turnId =
        QStringLiteral("turn_lumadeck_") + QString(clientMessageId).replace(u':', u'_').left(40);

    // The same question again (a resend after a lost connection): accepted, nothing is added,
    // and its answer comes once more.
    const auto asked = std::find_if(conversation->messages.cbegin(), conversation->messages.cend(),
                                    [&](const Message& m) { return m.clientMessageId == clientMessageId; });
    if (asked != conversation->messages.cend()) {
        // A used id with different text is refused, and the stored question and answer stay as
        // they are.
        if (asked->content != question) {
            sendResult(connection, corrId, QStringLiteral("praxen_chat_send"), false, nullptr, "conflict");
            return;
        }
        sendResult(connection, corrId, QStringLiteral("praxen_chat_send"), true, accepted);
        // The answer is found by position, as the message right after its question, so the two
        // must stay neighbours in the list. A question stored last has no answer to stream and is
        // only accepted.
        if (asked + 1 != conversation->messages.cend())
            streamAnswer(connection, conversationId, turnId, question, *(asked + 1), conversation->title);
        return;
    }

    // Appending can move the messages, so the iterator from the search above must not be used
    // after this.
    conversation->messages.append(Message{.id = QString::number(++m_messageId),
                                          .direction = QStringLiteral("inbound"),
                                          .content = question,
                                          .occurredAt = isoNow(),
                                          .clientMessageId = clientMessageId});
    sendResult(connection, corrId, QStringLiteral("praxen_chat_send"), true, accepted);

    const StandinPraxenAnswer reply = standinPraxenAnswerFor(question, m_artifacts, m_publishDocument);
    // Stored whole before streaming starts, so the history has the full answer at once and a lost
    // connection costs only the events.
    conversation->messages.append(Message{.id = QString::number(++m_messageId),
                                          .direction = QStringLiteral("outbound"),
                                          .content = reply.text,
                                          .occurredAt = isoNow(),
                                          .artifacts = reply.artifacts,
                                          .assistantFiles = reply.assistantFiles});
    streamAnswer(connection, conversationId, turnId, question, conversation->messages.last(),
                 conversation->title);
}

// Schedules all events and returns at once. The answer refers to a list element that may move
// later, so the timers capture copies of what they send and not the message.
void StandinPraxen::streamAnswer(int connection, const QString& conversationId, const QString& turnId,
                                 const QString& question, const Message& answer, const QString& title)
{
    // The answer streams as growing partial steps before the whole message: a question that asks
    // to be answered slowly ("慢慢") in a dozen steps over about half a minute, long enough for a
    // user (or a script on a busy machine) to stop it midway; any other in eight steps over about two
    // seconds, long enough for the pending answer to be seen while it streams.
    const bool slow = question.contains(QStringLiteral("慢慢"));
    const int stepCount = slow ? 12 : 8;
    const int stepDelay = slow ? 2400 : 250;
    int delay = stepDelay;
    // Each step sends the text from its beginning, not just the newly added piece. Dividing by one
    // more than the step count keeps the last step short of the whole: 90 characters in 8 steps
    // give 10, 20 and so on up to 80.
    for (int part = 1; part <= stepCount; ++part) {
        Json partial = Json::object();
        partial["content"] =
            answer.content.left(answer.content.size() * part / (stepCount + 1)).toStdString();
        // Passing this object as the context cancels pending timers when it is destroyed.
        QTimer::singleShot(delay, this, [this, connection, conversationId, turnId, partial] {
            sendEvent(connection, conversationId, turnId, QStringLiteral("message_delta"), partial);
        });
        delay += stepDelay;
    }
    Json message = Json::object();
    message["content"] = answer.content.toStdString();
    message["artifacts"] = answer.artifacts;
    if (!answer.assistantFiles.empty())
        message["assistant_files"] = answer.assistantFiles;
    Json data = Json::object();
    data["message"] = std::move(message);
    Json titled = Json::object();
    titled["title"] = title.toStdString();
    // The delay is now one step past the last partial: 9 × 250 = 2250 ms, or 13 × 2400 = 31200 ms
    // for a slow answer. Sharing one timer keeps the three events together, with the end last.
    QTimer::singleShot(delay, this, [this, connection, conversationId, turnId, data, titled] {
        sendEvent(connection, conversationId, turnId, QStringLiteral("message"), data);
        sendEvent(connection, conversationId, turnId, QStringLiteral("title"), titled);
        sendEvent(connection, conversationId, turnId, QStringLiteral("done"), Json::object());
    });
}

Json StandinPraxen::conversationList() const
{
    Json list = Json::array();
    // Walks backwards, so the conversation created last comes first. A new question in an older
    // one changes its update time but not its place.
    for (auto it = m_conversations.crbegin(); it != m_conversations.crend(); ++it) {
        Json entry = Json::object();
        entry["conversationId"] = it->id.toStdString();
        entry["title"] = it->title.toStdString();
        entry["createdAt"] = it->createdAt.toStdString();
        entry["updatedAt"] = it->messages.isEmpty() ? it->createdAt.toStdString()
                                                    : it->messages.last().occurredAt.toStdString();
        entry["messageCount"] = it->messages.size();
        // The message count doubles as the revision: it grows by two with each answered question
        // and stays the same on a resend.
        entry["history_revision"] = it->messages.size();
        list.push_back(std::move(entry));
    }
    Json data = Json::object();
    data["conversations"] = std::move(list);
    return data;
}

Json StandinPraxen::history(const QString& conversationId) const
{
    Json messages = Json::array();
    for (const Conversation& conversation : m_conversations) {
        if (conversation.id != conversationId)
            continue;
        for (const Message& message : conversation.messages) {
            Json entry = Json::object();
            entry["id"] = message.id.toStdString();
            entry["direction"] = message.direction.toStdString();
            entry["content"] = message.content.toStdString();
            entry["occurredAt"] = message.occurredAt.toStdString();
            entry["artifacts"] = message.artifacts;
            // The field is left out when there are no files, as in the streamed message, while
            // artifacts are present even when empty.
            if (!message.assistantFiles.empty())
                entry["assistant_files"] = message.assistantFiles;
            messages.push_back(std::move(entry));
        }
    }
    Json data = Json::object();
    data["messages"] = std::move(messages);
    return data;
}

} // namespace vandrel::standin
