#include "standin_dovetta.h"

#include "records/json_input.h"
#include "standin_account.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

const QString kDovettaConversationPath = QStringLiteral("/api/sse/conversations");

QString dovettaTime(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QString dovettaText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

Reply dovettaEnvelope(Json data)
{
    return Reply::json(200, Json{{"code", 0}, {"message", "ok"}, {"data", std::move(data)}});
}

Reply dovettaRefusal(int status, const char* message)
{
    return Reply::json(status, Json{{"code", status}, {"message", message}});
}

QByteArray dovettaEvent(const char* event, const Json& data)
{
    return Reply::sseEvent(QByteArray::fromStdString(data.dump()), event);
}

} // namespace

StandinDovetta::StandinDovetta(QObject* parent)
    : QObject(parent)
{
    // Well within the 45 s a client waits in silence before it gives the stream up.
    auto* beat = new QTimer(this);
    beat->setInterval(15000);
    connect(beat, &QTimer::timeout, this, &StandinDovetta::heartbeat);
    beat->start();
}

std::optional<StandinDovetta::Reply> StandinDovetta::handle(const Request& request)
{
    const bool login = request.path == QLatin1String("/api/sim/login");
    if (!login && !request.path.startsWith(QLatin1String("/api/sse/")))
        return std::nullopt;
    Json record{{"path", request.path.toStdString()}};
    Reply reply = dovettaRefusal(404, "no such resource");
    if (login && request.method == "POST") {
        reply = this->login(request);
    } else if (request.method == "GET" && request.path == QLatin1String("/api/sse/stream")) {
        reply = stream(request);
    } else if (request.method == "GET") {
        const bool known = sessionOf(request.queryValue(QStringLiteral("baseUrl")),
                                     request.queryValue(QStringLiteral("sessionId")),
                                     request.queryValue(QStringLiteral("simSessionId")));
        if (!known)
            reply = dovettaRefusal(401, "session invalid");
        else if (request.path == kDovettaConversationPath)
            reply = conversations();
        else if (request.path == QLatin1String("/api/sse/history"))
            reply = history(request.queryValue(QStringLiteral("conversationId")));
    } else if (request.method == "POST") {
        const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
        const bool known = body && body->is_object()
                           && sessionOf(dovettaText(*body, "baseUrl"), dovettaText(*body, "sessionId"),
                                        dovettaText(*body, "simSessionId"));
        if (!known) {
            reply = dovettaRefusal(401, "session invalid");
        } else if (request.path == QLatin1String("/api/sse/messages")) {
            record["text"] = dovettaText(*body, "text").toStdString();
            reply = question(*body);
        } else if (request.path.startsWith(kDovettaConversationPath + u'/')) {
            reply = changeConversation(request.path.mid(kDovettaConversationPath.size() + 1), *body);
        }
    }
    record["status"] = reply.status;
    m_requests.append(std::move(record));
    return reply;
}

const StandinDovetta::Session* StandinDovetta::sessionOf(const QString& baseUrl, const QString& sessionId,
                                                         const QString& simSessionId) const
{
    for (const Session& session : m_sessions) {
        if (!session.superseded && session.sessionId == sessionId && session.simSessionId == simSessionId
            && session.baseUrl == baseUrl)
            return &session;
    }
    return nullptr;
}

StandinDovetta::Reply StandinDovetta::login(const Request& request)
{
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return dovettaRefusal(400, "请求参数有误");
    if (dovettaText(*body, "account").trimmed() != QLatin1String(kDemoPhone)
        || dovettaText(*body, "password") != QLatin1String(kDemoCode))
        return dovettaRefusal(401, "账号或密码错误");
    const QString baseUrl = dovettaText(*body, "baseUrl");
    if (!QUrl(baseUrl).isValid() || baseUrl.isEmpty())
        return dovettaRefusal(400, "缺少批发系统地址");
    dropClosedStreams();
    // The account is on another device while an earlier session still holds its stream.
    const bool held = std::any_of(m_streams.cbegin(), m_streams.cend(), [this](const Stream& stream) {
        return std::any_of(m_sessions.cbegin(), m_sessions.cend(), [&stream](const Session& session) {
            return !session.superseded && session.sessionId == stream.sessionId;
        });
    });
    const auto force = body->find("force");
    if (held && !(force != body->end() && force->is_boolean() && force->get<bool>()))
        return dovettaEnvelope(
            Json{{"status", "session_kicked"}, {"message", "该账号已在其他设备登录，是否强制接管？"}});
    for (Session& session : m_sessions) {
        if (session.superseded)
            continue;
        session.superseded = true;
        sendEvent(session.sessionId, "connection_superseded", Json::object());
        for (const Stream& stream : std::as_const(m_streams)) {
            if (stream.sessionId == session.sessionId)
                stream.body->end();
        }
    }
    const int serial = ++m_next;
    m_sessions.append(
        Session{.sessionId = QStringLiteral("%1dv-session-%2").arg(QLatin1String(kTokenPrefix)).arg(serial),
                .simSessionId = QStringLiteral("%1dv-sim-%2").arg(QLatin1String(kTokenPrefix)).arg(serial),
                .baseUrl = baseUrl});
    const Session& session = m_sessions.last();
    return dovettaEnvelope(Json{{"status", "ok"},
                                {"baseUrl", baseUrl.toStdString()},
                                {"sessionId", session.sessionId.toStdString()},
                                {"simSessionId", session.simSessionId.toStdString()}});
}

StandinDovetta::Reply StandinDovetta::stream(const Request& request)
{
    const Session* session = sessionOf(request.queryValue(QStringLiteral("baseUrl")),
                                       request.queryValue(QStringLiteral("sessionId")),
                                       request.queryValue(QStringLiteral("simSessionId")));
    if (!session)
        return dovettaRefusal(401, "session invalid");
    dropClosedStreams();
    auto body = std::make_shared<testing::FakeHttpLiveBody>();
    m_streams.append(Stream{.sessionId = session->sessionId, .body = body});
    Reply reply = Reply::sse({dovettaEvent(
        "connected", Json{{"at", dovettaTime(QDateTime::currentDateTimeUtc()).toStdString()}})});
    reply.live = std::move(body);
    return reply;
}

StandinDovetta::Reply StandinDovetta::question(const Json& body)
{
    const QString conversationId = dovettaText(body, "conversationId").trimmed();
    const QString text = dovettaText(body, "text").trimmed();
    if (conversationId.isEmpty() || text.isEmpty())
        return dovettaRefusal(400, "conversationId and text are required");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto found = std::find_if(m_conversations.begin(), m_conversations.end(),
                              [&](const Conversation& c) { return c.id == conversationId; });
    if (found == m_conversations.end()) {
        m_conversations.append(Conversation{
            .id = conversationId, .title = text.left(16), .createdAt = now, .lastActiveAt = now});
        found = m_conversations.end() - 1;
    }
    const QString messageId = QStringLiteral("dm-%1").arg(++m_next);
    const QString answer =
        QStringLiteral("关于「%1」：本店本周客流 326 人次，成交 58 单，客单价 412 元。").arg(text.left(40));
    found->messages.append(Message{
        .id = messageId + QStringLiteral("-q"), .role = QStringLiteral("user"), .text = text, .at = now});
    found->messages.append(
        Message{.id = messageId, .role = QStringLiteral("assistant"), .text = answer, .at = now});
    found->lastActiveAt = now;
    const QString sessionId = dovettaText(body, "sessionId");
    // The answer follows on the stream, after the service has shown it is working on it.
    QTimer::singleShot(300, this, [this, sessionId, conversationId] {
        sendEvent(sessionId, "typing", Json{{"conversationId", conversationId.toStdString()}});
    });
    const Json reply{{"conversationId", conversationId.toStdString()},
                     {"text", answer.toStdString()},
                     {"artifacts", Json::array()},
                     {"contextToken", ("ctx:" + conversationId + u':' + messageId).toStdString()},
                     {"at", dovettaTime(now).toStdString()}};
    QTimer::singleShot(1500, this, [this, sessionId, reply] { sendEvent(sessionId, "message", reply); });
    return dovettaEnvelope(Json{{"messageId", messageId.toStdString()}});
}

StandinDovetta::Reply StandinDovetta::conversations() const
{
    Json list = Json::array();
    for (auto it = m_conversations.crbegin(); it != m_conversations.crend(); ++it) {
        if (it->archived)
            continue;
        list.push_back(Json{{"id", it->id.toStdString()},
                            {"title", it->title.toStdString()},
                            {"turnCount", it->messages.size() / 2},
                            {"createdAt", dovettaTime(it->createdAt).toStdString()},
                            {"lastActiveAt", dovettaTime(it->lastActiveAt).toStdString()},
                            {"history_revision", it->messages.size() / 2}});
    }
    return dovettaEnvelope(Json{{"conversations", std::move(list)}});
}

StandinDovetta::Reply StandinDovetta::history(const QString& conversationId) const
{
    for (const Conversation& conversation : m_conversations) {
        if (conversation.id != conversationId)
            continue;
        Json list = Json::array();
        for (const Message& message : conversation.messages)
            list.push_back(Json{{"id", message.id.toStdString()},
                                {"role", message.role.toStdString()},
                                {"createdAt", dovettaTime(message.at).toStdString()},
                                {"text", message.text.toStdString()},
                                {"artifacts", Json::array()}});
        return dovettaEnvelope(Json{{"messages", std::move(list)}});
    }
    return dovettaRefusal(404, "no such conversation");
}

StandinDovetta::Reply StandinDovetta::changeConversation(const QString& conversationId, const Json& body)
{
    for (Conversation& conversation : m_conversations) {
        if (conversation.id != conversationId)
            continue;
        if (const QString title = dovettaText(body, "title").trimmed(); !title.isEmpty())
            conversation.title = title;
        if (const auto archived = body.find("archived"); archived != body.end() && archived->is_boolean())
            conversation.archived = archived->get<bool>();
        return dovettaEnvelope(Json::object());
    }
    return dovettaRefusal(404, "no such conversation");
}

void StandinDovetta::sendEvent(const QString& sessionId, const char* event, const Json& data)
{
    dropClosedStreams();
    for (const Stream& stream : std::as_const(m_streams)) {
        if (stream.sessionId == sessionId)
            stream.body->append(dovettaEvent(event, data));
    }
}

void StandinDovetta::heartbeat()
{
    dropClosedStreams();
    for (const Stream& stream : std::as_const(m_streams))
        stream.body->append(dovettaEvent(
            "heartbeat", Json{{"at", dovettaTime(QDateTime::currentDateTimeUtc()).toStdString()}}));
}

void StandinDovetta::dropClosedStreams()
{
    m_streams.removeIf(
        [](const Stream& stream) { return stream.body->isDetached() || stream.body->isEnded(); });
}

} // namespace vandrel::standin
