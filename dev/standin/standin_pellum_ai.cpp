/*
 * Plays an AI chat service over HTTP with canned answers and a history in memory. handle() sorts
 * requests by path and method, checks the session for the reading calls and logs each request it
 * takes in m_requests. chat() is the one call that changes the conversations: it stores the
 * question with the whole answer, then returns that answer as a stream of events. The reading
 * calls report from the same list, so a finished chat shows up in the history at once.
 */
#include "standin_pellum_ai.h"

#include "records/json_input.h"
#include "standin_account.h"

#include <QUrl>

#include <chrono>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

const QString kPellumConversationsPath = QStringLiteral("/api/conversations");

// Converted to UTC first, so the text ends in Z and does not depend on the machine's time zone;
// fractions of a second are dropped.
QString pellumTime(const QDateTime& time) { return time.toUTC().toString(Qt::ISODate); }

// A missing key and a value of another type both give an empty text, so callers need a single test
// for "not given".
std::string pellumText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The week's best sellers as the service's query result.
Json pellumSalesTable()
{
    const auto column = [](const char* field, const char* display, const char* format = nullptr) {
        Json c{{"field", field}, {"display", display}};
        if (format)
            c["format"] = format;
        return c;
    };
    Json data = Json::object();
    // The "field" of each column must equal a key of the rows below; that is how a cell finds its
    // column. "format" is present only where one was passed, here for the amount.
    data["columns"] =
        Json::array({column("sku", "款式"), column("qty", "销量（件）"), column("amount", "金额", "money")});
    data["rows"] = Json::array({Json{{"sku", "亚麻衬衫"}, {"qty", 1240}, {"amount", 86800.5}},
                                Json{{"sku", "天丝连衣裙"}, {"qty", 980}, {"amount", 127400}},
                                Json{{"sku", "精梳棉T恤"}, {"qty", 760}, {"amount", 30400}}});
    data["truncated"] = false;
    return Json{{"type", "query_result"}, {"data", std::move(data)}};
}

QByteArray pellumEvent(const Json& event) { return Reply::sseEvent(QByteArray::fromStdString(event.dump())); }

Reply pellumRefusal(int status, const char* message) { return Reply::json(status, Json{{"error", message}}); }

} // namespace

StandinPellumAi::StandinPellumAi()
{
    // One conversation of the day before, so the history has something to bring.
    const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
    // Revision 1 stands for the one exchange below, in line with chat(), which adds 1 for each
    // exchange.
    Conversation earlier{.id = QStringLiteral("pellum-conv-earlier"),
                         .title = QStringLiteral("上周哪些款式卖得最好"),
                         .createdAt = yesterday,
                         .updatedAt = yesterday.addSecs(30),
                         .revision = 1};
    earlier.messages = {Message{.id = QStringLiteral("m-1"),
                                .role = QStringLiteral("user"),
                                .content = QStringLiteral("上周哪些款式卖得最好"),
                                .createdAt = yesterday},
                        Message{.id = QStringLiteral("m-2"),
                                .role = QStringLiteral("assistant"),
                                .content = QStringLiteral("上周销量前三的款式如下："),
                                .toolResults = Json::array({pellumSalesTable()}),
                                .createdAt = yesterday.addSecs(30)}};
    m_conversations.append(earlier);
}

// Returns nullopt only for paths that are not this service's, and those are not logged. A known
// path with the wrong method, such as a DELETE on the conversations, is answered with the 405 set
// up below. chat() adds its own fields to the log record, and the status is filled in last, so
// refused requests are logged too.
std::optional<StandinPellumAi::Reply> StandinPellumAi::handle(const Request& request)
{
    const bool chatCall = request.path == QLatin1String("/api/chat");
    // The slash is part of the prefix, so a path such as "/api/conversationsX" is not taken for
    // one of ours.
    const bool historyCall = request.path == kPellumConversationsPath
                             || request.path.startsWith(kPellumConversationsPath + u'/')
                             || request.path == QLatin1String("/api/analysis/templates");
    if (!chatCall && !historyCall)
        return std::nullopt;
    Json record{{"path", request.path.toStdString()}};
    Reply reply = Reply::empty(405);
    if (chatCall && request.method == "POST") {
        reply = chat(request, record);
    } else if (historyCall && request.method == "GET") {
        // Checked before the path is looked at further, so an unknown resource without a valid
        // session gets 401, not 404. chat() makes its own check, as its session id comes in the
        // body.
        if (!isStandinToken(request.queryValue(QStringLiteral("pellum_session_id")))) {
            reply = pellumRefusal(401, "session expired");
        } else if (request.path == QLatin1String("/api/analysis/templates")) {
            reply = templates();
        } else if (request.path == kPellumConversationsPath) {
            reply = conversations();
        } else {
            // "/api/conversations/<id>/messages", the id one encoded path segment.
            const QStringList segments = request.path.mid(kPellumConversationsPath.size() + 1).split(u'/');
            // Decoded only after the split, so an id with an encoded slash stays whole:
            // "a%2Fb/messages" splits into two segments, and the first becomes a/b. Any other
            // number of segments is a 404.
            reply = segments.size() == 2 && segments.at(1) == QLatin1String("messages")
                        ? messages(QUrl::fromPercentEncoding(segments.at(0).toUtf8()))
                        : pellumRefusal(404, "no such resource");
        }
    }
    record["status"] = reply.status;
    m_requests.append(std::move(record));
    return reply;
}

// Finds the conversation or starts one, titled with the first 16 characters of the question. The
// reference points into m_conversations and may dangle once another conversation is appended, so
// use it before that. Revision 0 becomes 1 when chat() stores the first exchange.
StandinPellumAi::Conversation& StandinPellumAi::conversationOf(const QString& id, const QString& question)
{
    for (Conversation& conversation : m_conversations) {
        if (conversation.id == id)
            return conversation;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_conversations.append(Conversation{
        .id = id, .title = question.left(16), .createdAt = now, .updatedAt = now, .revision = 0});
    return m_conversations.last();
}

// Refusals come in a fixed order: a body that is not a JSON object, a missing question or
// conversation id, then an invalid session. All of them come before anything is stored, so a
// refused call leaves the history as it was.
StandinPellumAi::Reply StandinPellumAi::chat(const Request& request, Json& record)
{
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return pellumRefusal(400, "invalid request");
    QString question;
    // Only the last message counts as the question; earlier ones in the request are ignored, as
    // the history is kept here. An empty list or an odd entry leaves the question empty, which is
    // refused below.
    if (const auto list = body->find("messages");
        list != body->end() && list->is_array() && !list->empty() && list->back().is_object())
        question = QString::fromStdString(pellumText(list->back(), "content")).trimmed();
    const QString conversationId = QString::fromStdString(pellumText(*body, "conversation_id"));
    // Logged before the checks, so the record of a refused call shows what was asked. "epid" is
    // copied with whatever type it came in, or null when absent.
    record["conversation_id"] = conversationId.toStdString();
    record["question"] = question.toStdString();
    record["epid"] = body->value("epid", Json());
    record["user_id"] = pellumText(*body, "user_id");
    if (question.isEmpty() || conversationId.isEmpty())
        return pellumRefusal(400, "messages and conversation_id are required");
    if (!isStandinToken(QString::fromStdString(pellumText(*body, "pellum_session_id"))))
        return pellumRefusal(401, "session expired");

    const QString answer =
        QStringLiteral(
            "关于「%1」：本周批发销量最高的是亚麻衬衫，共 1,240 件；天丝连衣裙紧随其后。建议提前备货。")
            .arg(question.left(40));
    const bool table = question.contains(QStringLiteral("数据"));
    // Both messages are stored before the first event goes out. A client that stops the stream
    // early still finds the full answer in the history.
    Conversation& conversation = conversationOf(conversationId, question);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    conversation.messages.append(Message{.id = QStringLiteral("m-%1").arg(++m_nextMessage),
                                         .role = QStringLiteral("user"),
                                         .content = question,
                                         .createdAt = now});
    conversation.messages.append(
        Message{.id = QStringLiteral("m-%1").arg(++m_nextMessage),
                .role = QStringLiteral("assistant"),
                .content = answer,
                .toolResults = table ? Json::array({pellumSalesTable()}) : Json::array(),
                .createdAt = now});
    conversation.updatedAt = now;
    conversation.revision += 1;

    // The answer comes in pieces as the service writes them: "慢慢" asks for a slow one, long
    // enough to see and stop; any other in about two seconds.
    const bool slow = question.contains(QStringLiteral("慢慢"));
    const int pieces = slow ? 12 : 8;
    QList<QByteArray> events;
    for (int piece = 0; piece < pieces; ++piece) {
        // Neighbouring pieces share a bound, so nothing is lost or doubled by the rounding: 60
        // characters in 8 pieces are cut at 0, 7, 15, 22 and so on up to 60.
        const qsizetype from = answer.size() * piece / pieces;
        const qsizetype to = answer.size() * (piece + 1) / pieces;
        events.append(pellumEvent(
            Json{{"type", "text_delta"}, {"content", answer.mid(from, to - from).toStdString()}}));
    }
    // The table follows the text and precedes "done", which closes the answer. It is the same
    // table that was stored with the message, so the live view and the history agree.
    if (table)
        events.append(pellumEvent(Json{{"type", "tool_result"}, {"data", pellumSalesTable()}}));
    events.append(pellumEvent(Json{{"type", "done"}}));
    return Reply::sse(events, std::chrono::milliseconds(slow ? 2400 : 250));
}

// Goes backwards through the list, so the conversation started last comes first. The order follows
// creation, not use: a new question in an old conversation changes its updated_at but not its
// place.
StandinPellumAi::Reply StandinPellumAi::conversations() const
{
    Json list = Json::array();
    for (auto it = m_conversations.crbegin(); it != m_conversations.crend(); ++it) {
        list.push_back(Json{{"conversation_id", it->id.toStdString()},
                            {"title", it->title.toStdString()},
                            {"created_at", pellumTime(it->createdAt).toStdString()},
                            {"updated_at", pellumTime(it->updatedAt).toStdString()},
                            {"history_revision", it->revision}});
    }
    return Reply::json(200, Json{{"conversations", std::move(list)}});
}

// Messages are listed in the order they were stored, oldest first. The two truncation flags are
// always false because rows and content are sent in full. An unknown id is a 404, not an empty
// list.
StandinPellumAi::Reply StandinPellumAi::messages(const QString& conversationId) const
{
    for (const Conversation& conversation : m_conversations) {
        if (conversation.id != conversationId)
            continue;
        Json list = Json::array();
        for (const Message& message : conversation.messages) {
            list.push_back(Json{{"id", message.id.toStdString()},
                                {"role", message.role.toStdString()},
                                {"created_at", pellumTime(message.createdAt).toStdString()},
                                {"content", message.content.toStdString()},
                                {"tool_results", message.toolResults},
                                {"rows_truncated", false},
                                {"content_truncated", false},
                                {"artifacts", Json::array()}});
        }
        return Reply::json(200, Json{{"messages", std::move(list)}});
    }
    return pellumRefusal(404, "no such conversation");
}

// The same five suggestions on each call. None of their questions contains the words chat() looks
// for, so sent unchanged they bring a plain answer at normal speed, without the table.
StandinPellumAi::Reply StandinPellumAi::templates() const
{
    const auto entry = [](const char* id, const char* name, const char* question) {
        return Json{{"id", id}, {"name", name}, {"questions", Json::array({question})}};
    };
    return Reply::json(
        200, Json{{"templates", Json::array({
                                    entry("weekly-sales", "本周销售分析", "本周销量最好的款式有哪些？"),
                                    entry("stock-risk", "库存风险", "哪些款式库存积压最严重？"),
                                    entry("customer-rank", "客户排行", "本月采购最多的客户是谁？"),
                                    entry("sell-through", "动销率", "新款的动销率怎么样？"),
                                    entry("restock", "补货建议", "下周需要补哪些货？"),
                                })}});
}

} // namespace vandrel::standin
