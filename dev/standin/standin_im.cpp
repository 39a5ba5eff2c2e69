#include "standin_im.h"

#include "records/im/im_agent_records.h"
#include "records/im/im_governance_results.h"
#include "records/im/im_group_records.h"
#include "records/im/im_history.h"
#include "records/im/im_live_frames.h"
#include "records/im/im_member_records.h"
#include "records/im/im_room_records.h"
#include "records/im/im_system_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"
#include "standin_account.h"
#include "standin_directory.h"
#include "standin_sign_in.h"

#include <QDateTime>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

const QString kMe = QStringLiteral("staff:1001");
const QString kZhou = QStringLiteral("staff:1002");
const QString kChen = QStringLiteral("staff:1003");
const QString kAgentId = QStringLiteral("fabric-helper");
const QString kAgent = QStringLiteral("agent:") + kAgentId;
const QString kAgentName = QStringLiteral("面料助手");

// Who the principals are, as the member list and the recall notices name them.
QString displayName(const QString& principal)
{
    if (principal == kMe)
        return QString::fromUtf8(kDemoName);
    if (principal == kZhou)
        return QStringLiteral("周敏");
    if (principal == kChen)
        return QStringLiteral("陈刚");
    if (principal == kAgent)
        return kAgentName;
    if (const std::optional<QString> name = StandinDirectory::nameOf(principal))
        return *name;
    return principal.section(u':', 1);
}

QString roleOf(const QString& principal)
{
    return principal.startsWith(QLatin1String("agent:")) ? QStringLiteral("agent") : QStringLiteral("team");
}

QString isoTime(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

Reply imError(int status, const char* code, const char* message)
{
    Json body = Json::object();
    body["code"] = code;
    body["error"] = message;
    return Reply::json(status, body);
}

// The JSON text a "file" message carries for a file of the document service.
QString fileContent(const QString& origin, const QString& docId, const QString& name, const QString& mime,
                    qint64 size, std::optional<QString> kind = std::nullopt,
                    std::optional<qint64> durationMs = {})
{
    Json file = Json::object();
    file["doc_id"] = docId.toStdString();
    file["url"] = (origin + QStringLiteral("/doc/files/") + docId).toStdString();
    file["name"] = name.toStdString();
    file["size"] = size;
    file["mime"] = mime.toStdString();
    if (mime.startsWith(QLatin1String("image/"))) {
        file["w"] = 640;
        file["h"] = 480;
    }
    if (kind)
        file["kind"] = kind->toStdString();
    if (durationMs)
        file["duration_ms"] = *durationMs;
    return QString::fromStdString(file.dump());
}

QString agentContent(const QString& text)
{
    Json envelope = Json::object();
    envelope["text"] = text.toStdString();
    envelope["chips"] = Json::array();
    return QString::fromStdString(envelope.dump());
}

// The bytes of the history's files: small, but each of its own type.
QByteArray documentBytes(const QString& docId)
{
    if (docId == QLatin1String("doc-price-list"))
        return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count "
               "0>>endobj\n"
               "trailer<</Root 1 0 R>>\n%%EOF\n";
    if (docId == QLatin1String("doc-fabric-photo"))
        return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQ"
                                      "IAX8jx0gAAAABJRU5ErkJggg==");
    if (docId == QLatin1String("doc-voice-note"))
        return QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    return {};
}

} // namespace

StandinIm::StandinIm(Options options, testing::FakeWebSocketServer& sockets, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_sockets(sockets)
{
    seed();
    connect(&m_sockets, &testing::FakeWebSocketServer::textReceived, this, &StandinIm::onSocketText);
    connect(&m_sockets, &testing::FakeWebSocketServer::disconnected, this,
            [this](int connection) { m_socketRooms.remove(connection); });
}

StandinIm::Room& StandinIm::addRoom(QString id, QString title, QString type, QStringList members)
{
    m_rooms.append(Room{.id = std::move(id),
                        .title = std::move(title),
                        .type = std::move(type),
                        .members = std::move(members)});
    return m_rooms.last();
}

ImMessage& StandinIm::post(Room& room, ImMessage message)
{
    message.roomSeq = room.lastSeq() + 1;
    message.roomId = room.id;
    message.msgId = ++m_nextMessageId;
    if (message.createdAt.isEmpty())
        message.createdAt = isoTime(QDateTime::currentDateTimeUtc());
    message.senderRole = roleOf(message.senderPrincipal.value_or(QString()));
    room.messages.append(std::move(message));
    return room.messages.last();
}

void StandinIm::seed()
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    const auto at = [&start](int minutes) { return isoTime(start.addSecs(minutes * 60)); };
    const QString origin = m_options.origin;

    Room& direct = addRoom(QStringLiteral("room-direct-zhou"), QStringLiteral("周敏"),
                           QStringLiteral("direct"), {kMe, kZhou});
    post(direct, {.msgType = "text",
                  .createdAt = at(0),
                  .senderPrincipal = kZhou,
                  .content = QStringLiteral("林经理，春季新款的报价单发您了")});
    post(direct, {.msgType = "file",
                  .createdAt = at(1),
                  .senderPrincipal = kZhou,
                  .content = fileContent(origin, "doc-price-list", "春季报价单.pdf", "application/pdf",
                                         documentBytes("doc-price-list").size())});
    post(direct, {.msgType = "file",
                  .createdAt = at(2),
                  .senderPrincipal = kZhou,
                  .content = fileContent(origin, "doc-fabric-photo", "面料小样.png", "image/png",
                                         documentBytes("doc-fabric-photo").size())});
    const ImMessage question = post(direct, {.msgType = "text",
                                             .createdAt = at(5),
                                             .senderPrincipal = kMe,
                                             .content = QStringLiteral("收到，这款棉麻的起订量是多少？")});
    post(direct, {.msgType = "text",
                  .createdAt = at(7),
                  .senderPrincipal = kZhou,
                  .content = QStringLiteral("三百米起订，现货两周内发"),
                  .reply = ImReplyRef{.msgId = *question.msgId,
                                      .roomSeq = question.roomSeq,
                                      .senderPrincipal = kMe,
                                      .senderDisplay = displayName(kMe),
                                      .excerpt = *question.content}});
    post(direct,
         {.msgType = "file",
          .createdAt = at(8),
          .senderPrincipal = kZhou,
          .content = fileContent(origin, "doc-voice-note", "语音.wav", "audio/wav",
                                 documentBytes("doc-voice-note").size(), QStringLiteral("voice"), 4000)});
    ImMessage& wrong = post(direct, {.msgType = "text",
                                     .createdAt = at(9),
                                     .senderPrincipal = kZhou,
                                     .content = QStringLiteral("发错了")});
    wrong.recalled = ImRecallInfo{.targetMessageId = *wrong.msgId,
                                  .targetRoomSeq = wrong.roomSeq,
                                  .actorPrincipal = kZhou,
                                  .actorDisplay = displayName(kZhou),
                                  .senderPrincipal = kZhou,
                                  .senderDisplay = displayName(kZhou)};
    wrong.hasRecalledKey = true;
    direct.readSeq = direct.lastSeq() - 2;

    Room& group = addRoom(QStringLiteral("room-group-fabric"), QStringLiteral("面料采购群"),
                          QStringLiteral("group"), {kMe, kZhou, kChen});
    group.generated = m_options.groupHistory;
    post(group, {.msgType = "text",
                 .createdAt = at(30),
                 .senderPrincipal = kChen,
                 .content = QStringLiteral("这周的布料到货了，@林晓 请安排验货")});
    // A chat record forwarded into the group: its card opens the bundle viewer.
    ImMessage bundle{.msgType = "forward_bundle",
                     .createdAt = at(30),
                     .senderPrincipal = kZhou,
                     .content = QStringLiteral("聊天记录（4 条消息）")};
    bundle.bundlePreview = {ImBundlePreview{.senderDisplayName = QStringLiteral("陈刚"),
                                            .summary = QStringLiteral("春季面料样品已寄出")},
                            ImBundlePreview{.senderDisplayName = QStringLiteral("周敏"),
                                            .summary = QStringLiteral("收到，周五前确认颜色")}};
    m_bundleMessageId = *post(group, std::move(bundle)).msgId;
    post(group, {.msgType = "text",
                 .createdAt = at(31),
                 .senderPrincipal = kMe,
                 .content = QStringLiteral("好的，下午两点验货")});
    group.readSeq = group.lastSeq() - 1;

    Room& agentRoom =
        addRoom(QStringLiteral("room-agent-fabric"), kAgentName, QStringLiteral("group"), {kMe, kAgent});
    post(agentRoom,
         {.msgType = "text",
          .createdAt = at(60),
          .senderPrincipal = kMe,
          .content = QStringLiteral("@面料助手 哪些面料适合夏季衬衫？"),
          .mentions = {ImMention{.kind = ImMention::kAgentKind, .id = kAgentId, .display = kAgentName}}});
    post(agentRoom,
         {.msgType = "agent",
          .createdAt = at(61),
          .senderPrincipal = kAgent,
          .content = agentContent(QStringLiteral("夏季衬衫推荐：亚麻、天丝和精梳棉，透气吸湿。"))});
    agentRoom.readSeq = agentRoom.lastSeq();

    for (int i = 1; i <= m_options.extraRooms; ++i) {
        Room& extra = addRoom(QStringLiteral("room-bulk-%1").arg(i), QStringLiteral("客户群 %1").arg(i),
                              QStringLiteral("group"), {kMe, kZhou});
        post(extra, {.msgType = "text",
                     .createdAt = at(90 + i % 600),
                     .senderPrincipal = kZhou,
                     .content = QStringLiteral("客户群 %1 的最新消息").arg(i)});
    }
}

ImMessage StandinIm::madeUp(const Room& room, qint64 seq) const
{
    const QString sender = seq % 3 == 0 ? kMe : (seq % 3 == 1 ? kZhou : kChen);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    return ImMessage{.roomSeq = seq,
                     .senderRole = roleOf(sender),
                     .msgType = QStringLiteral("text"),
                     .createdAt = isoTime(start.addSecs(seq * 60)),
                     .msgId = 1000000 + seq,
                     .roomId = room.id,
                     .senderPrincipal = sender,
                     .content = QStringLiteral("第 %1 条消息：订单、面料和发货安排").arg(seq)};
}

ImMessage StandinIm::messageAt(const Room& room, qint64 seq) const
{
    return seq <= room.generated ? madeUp(room, seq) : room.messages.at(seq - room.generated - 1);
}

StandinIm::Room* StandinIm::roomOf(const QString& id)
{
    for (Room& room : m_rooms) {
        if (room.id == id)
            return &room;
    }
    return nullptr;
}

std::optional<Reply> StandinIm::handle(const Request& request)
{
    if (request.path.startsWith(QLatin1String("/doc/files/")))
        return document(request);
    if (request.path == QLatin1String("/doc/v3/upload.do") && request.method == "POST")
        return uploadDocument(request);
    if (request.path == QLatin1String("/doc/v3/urls.do"))
        return documentUrls(request);
    if (!request.path.startsWith(QLatin1String("/im/")))
        return std::nullopt;
    if (m_down)
        return imError(503, "SERVICE_UNAVAILABLE", "the stand-in IM service is down");
    if (!StandinSignIn::hasStandinBearer(request))
        return imError(401, "UNAUTHORIZED", "no stand-in token");
    const QString endpoint = request.path.mid(3);
    if (endpoint == QLatin1String("/room.list.v2")) {
        ++m_roomListRequests;
        return roomList();
    }
    if (endpoint == QLatin1String("/history.paginate"))
        return history(request);
    if (endpoint == QLatin1String("/member.list"))
        return members(request);
    if (endpoint == QLatin1String("/room.read"))
        return read(request);
    if (endpoint == QLatin1String("/message.recall"))
        return recall(request);
    if (endpoint == QLatin1String("/message.forward.bundle.detail"))
        return bundleDetail(request);
    if (endpoint.startsWith(QLatin1String("/message.forward")))
        return forward(request, endpoint);
    if (endpoint == QLatin1String("/ws.ticket")) {
        const QString roomId = request.queryValue(QStringLiteral("room_id"));
        if (!roomOf(roomId))
            return imError(404, "ROOM_NOT_FOUND", "no such room");
        return Reply::json(200,
                           ImWsTicket{.ticket = QLatin1String(kTokenPrefix) + QStringLiteral("ws-") + roomId,
                                      .expiresInSeconds = 300}
                               .toJson());
    }
    if (endpoint == QLatin1String("/profile.get"))
        return Reply::json(200, ImProfile{.principal = kMe, .signature = m_signature}.toJson());
    if (endpoint == QLatin1String("/profile.signature.set"))
        return setSignature(request);
    if (endpoint == QLatin1String("/agent.list"))
        return agentList();
    if (endpoint == QLatin1String("/agent.invocation.status"))
        return Reply::json(200, Json::parse("{\"invocations\":[]}"));
    if (endpoint == QLatin1String("/direct.ensure"))
        return directEnsure(request);
    if (endpoint == QLatin1String("/group.create"))
        return groupCreate(request);
    if (endpoint == QLatin1String("/agent.direct.ensure"))
        return agentDirectEnsure(request);
    if (endpoint == QLatin1String("/group.management.get"))
        return groupManagementView(request);
    if (endpoint == QLatin1String("/member.batch.add"))
        return batchAddMembers(request);
    if (endpoint == QLatin1String("/room.rename"))
        return renameRoom(request);
    if (endpoint.startsWith(QLatin1String("/push.installation.")))
        return Reply::json(200, Json::parse("{\"provider_ready\":false}"));
    return imError(404, "NOT_FOUND", "this stand-in does not serve it");
}

Reply StandinIm::roomList() const
{
    ImRoomListV2 list{.schemaVersion = 2, .serverTime = isoTime(QDateTime::currentDateTimeUtc())};
    for (const Room& room : m_rooms) {
        ImRoomSummaryV2 summary;
        summary.roomId = room.id;
        summary.title = room.title;
        summary.roomType = room.type;
        summary.scene = QStringLiteral("chat");
        summary.phase = QStringLiteral("active");
        if (room.type == QLatin1String("direct"))
            summary.directPeerPrincipal = room.members.value(1);
        else
            summary.groupRole = QStringLiteral("member");
        summary.lastSeq = room.lastSeq();
        summary.unreadMessageCount = std::max<qint64>(0, room.lastSeq() - room.readSeq);
        summary.updatedAt = room.lastSeq() > 0 ? messageAt(room, room.lastSeq()).createdAt : room.createdAt;
        list.rooms.append(summary);
    }
    return Reply::json(200, list.toJson());
}

Reply StandinIm::history(const Request& request)
{
    Room* room = roomOf(request.queryValue(QStringLiteral("room_id")));
    if (!room)
        return imError(404, "ROOM_NOT_FOUND", "no such room");
    bool ok = false;
    qint64 before = request.queryValue(QStringLiteral("before_seq")).toLongLong(&ok);
    if (!ok || before <= 0 || before > room->lastSeq() + 1)
        before = room->lastSeq() + 1;
    const qint64 limit = std::clamp<qint64>(request.queryValue(QStringLiteral("limit")).toLongLong(), 1, 200);
    ImHistoryPage page;
    const qint64 first = std::max<qint64>(1, before - limit);
    for (qint64 seq = first; seq < before; ++seq)
        page.messages.append(messageAt(*room, seq));
    page.hasMore = first > 1;
    return Reply::json(200, page.toJson());
}

Reply StandinIm::members(const Request& request)
{
    Room* room = roomOf(request.queryValue(QStringLiteral("room_id")));
    if (!room)
        return imError(404, "ROOM_NOT_FOUND", "no such room");
    Json list = Json::array();
    for (const QString& principal : room->members) {
        ImMember member{.principal = principal,
                        .role = roleOf(principal),
                        .presence = QStringLiteral("online"),
                        .status = 0,
                        .membershipEpoch = 1,
                        .joinSeq = 1,
                        .displayNameSnapshot = displayName(principal)};
        list.push_back(member.toJson());
    }
    return Reply::json(200, list);
}

Reply StandinIm::read(const Request& request)
{
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object() || !body->contains("room_id") || !(*body)["room_id"].is_string())
        return imError(400, "BAD_REQUEST", "room_id is missing");
    Room* room = roomOf(QString::fromStdString((*body)["room_id"].get<std::string>()));
    if (!room)
        return imError(404, "ROOM_NOT_FOUND", "no such room");
    const auto seq = body->find("seq");
    if (seq != body->end() && seq->is_number_integer())
        room->readSeq = std::clamp<qint64>(seq->get<qint64>(), room->readSeq, room->lastSeq());
    return Reply::json(200, Json::object());
}

// The IM service's recall: only the sender takes a message back (the demo account holds no right
// to recall others' messages), at any age, and the same request id asked again answers what it
// answered the first time. The message keeps its place with the "recalled" projection, and a
// system message announces the recall to everyone following the room.
Reply StandinIm::recall(const Request& request)
{
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return imError(400, "BAD_REQUEST", "no body");
    const auto field = [&body](const char* key) {
        const auto it = body->find(key);
        return it != body->end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                    : QString();
    };
    const QString roomId = field("room_id");
    const QString requestId = field("request_id");
    const auto idValue = body->find("message_id");
    const qint64 messageId =
        idValue != body->end() && idValue->is_number_integer() ? idValue->get<qint64>() : 0;
    Json entry{{"room_id", roomId.toStdString()},
               {"message_id", messageId},
               {"request_id", requestId.toStdString()}};
    const auto answer = [this, &entry](Reply reply) {
        entry["status"] = reply.status;
        m_recallRequests.append(std::move(entry));
        return reply;
    };
    if (roomId.isEmpty() || requestId.isEmpty() || requestId.size() > 128 || messageId <= 0)
        return answer(imError(400, "BAD_REQUEST", "room_id, message_id and request_id are required"));
    // A request id names one recall: the same id for another message is a different payload.
    if (const auto known = m_recallReplies.constFind(requestId); known != m_recallReplies.cend()) {
        if (known->first != roomId + u'/' + QString::number(messageId))
            return answer(imError(409, "REQUEST_PAYLOAD_CONFLICT", "the request id was used"));
        Json replayed = known->second;
        replayed["replayed"] = true;
        return answer(Reply::json(200, replayed));
    }
    Room* room = roomOf(roomId);
    if (!room)
        return answer(imError(404, "ROOM_NOT_FOUND", "no such room"));
    if (!room->members.contains(kMe))
        return answer(imError(403, "NOT_MEMBER", "not a member of the room"));
    // Made-up history is not held, so it cannot be taken back.
    const auto found = std::find_if(room->messages.begin(), room->messages.end(),
                                    [messageId](const ImMessage& m) { return m.msgId == messageId; });
    if (found == room->messages.end())
        return answer(imError(404, "MESSAGE_NOT_FOUND", "no such message"));
    if (found->msgType == QLatin1String("system") || found->msgType == QLatin1String("management_event"))
        return answer(imError(409, "message_not_recallable", "this message cannot be recalled"));
    if (found->senderPrincipal != kMe)
        return answer(imError(403, "CAPABILITY_DENIED", "only the sender may recall"));
    if (found->recalled) {
        // Taken back before under another request id: the recall stands, nothing is announced again.
        const ImMessage recalled = *found;
        const auto notice = std::find_if(found, room->messages.end(), [messageId](const ImMessage& m) {
            return m.system.recall && m.system.recall->targetMessageId == messageId;
        });
        return answer(Reply::json(
            200, ImMessageRecallResult{.roomId = room->id,
                                       .messageId = messageId,
                                       .roomSeq = recalled.roomSeq,
                                       .recalled = true,
                                       .replayed = true,
                                       .systemRoomSeq = notice != room->messages.end() ? notice->roomSeq : 0,
                                       .message = recalled}
                     .toJson()));
    }

    const ImRecallInfo info{.targetMessageId = messageId,
                            .targetRoomSeq = found->roomSeq,
                            .actorPrincipal = kMe,
                            .actorDisplay = displayName(kMe),
                            .senderPrincipal = kMe,
                            .senderDisplay = displayName(kMe)};
    found->recalled = info;
    found->hasRecalledKey = true;
    const ImMessage recalled = *found; // `post` below may move the room's messages
    ImMessage notice{.msgType = QStringLiteral("system"), .senderPrincipal = kMe};
    notice.system.recall = info;
    ImMessage& announced = post(*room, std::move(notice));
    announced.senderRole = QStringLiteral("system");
    const ImMessage sent = announced;
    room->readSeq = sent.roomSeq;
    broadcast(*room, sent);
    const Json reply = ImMessageRecallResult{.roomId = room->id,
                                             .messageId = messageId,
                                             .roomSeq = recalled.roomSeq,
                                             .recalled = true,
                                             .replayed = false,
                                             .systemRoomSeq = sent.roomSeq,
                                             .message = recalled}
                           .toJson();
    m_recallReplies.insert(requestId, {roomId + u'/' + QString::number(messageId), reply});
    return answer(Reply::json(200, reply));
}

Reply StandinIm::forward(const Request& request, const QString& endpoint)
{
    const bool single = endpoint == QLatin1String("/message.forward");
    const bool bundle = endpoint == QLatin1String("/message.forward.bundle");
    if (!single && !bundle && endpoint != QLatin1String("/message.forward.batch"))
        return imError(404, "NOT_FOUND", "no such endpoint");
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return imError(400, "BAD_REQUEST", "no body");
    const auto text = [&body](const char* key) {
        const auto found = body->find(key);
        return found != body->end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                          : QString();
    };
    const QString requestId = text("request_id");
    Room* source = roomOf(text("source_room_id"));
    Room* target = roomOf(text("target_room_id"));
    QList<qint64> ids;
    if (single) {
        const auto id = body->find("source_msg_id");
        if (id != body->end() && id->is_number_integer())
            ids.append(id->get<qint64>());
    } else if (const auto list = body->find("source_msg_ids"); list != body->end() && list->is_array()) {
        for (const Json& id : *list) {
            if (id.is_number_integer() && ids.size() < 100)
                ids.append(id.get<qint64>());
        }
    }
    if (requestId.isEmpty() || !source || ids.isEmpty())
        return imError(400, "BAD_REQUEST", "request_id, source room and messages are required");
    if (!target || target->id == source->id)
        return imError(404, "TARGET_UNAVAILABLE", "no such target room");
    Json asked{{"endpoint", endpoint.toStdString()},
               {"request_id", requestId.toStdString()},
               {"source_room_id", source->id.toStdString()},
               {"source_msg_ids", Json::array()},
               {"target_room_id", target->id.toStdString()}};
    for (qint64 id : ids)
        asked["source_msg_ids"].push_back(id);
    m_forwards.append(asked);
    if (const auto replayed = m_forwardReplies.constFind(requestId);
        replayed != m_forwardReplies.constEnd()) {
        Json again = *replayed;
        again["replayed"] = true;
        return Reply::json(200, again);
    }
    QList<ImMessage> originals;
    for (qint64 id : std::as_const(ids)) {
        for (const ImMessage& message : std::as_const(source->messages)) {
            if (message.msgId == id && !message.recalled)
                originals.append(message);
        }
    }
    if (originals.size() != ids.size())
        return imError(409, "FORWARD_INVALID", "some messages cannot be forwarded");
    Json answer;
    if (bundle) {
        ImMessage card{.msgType = QStringLiteral("forward_bundle"),
                       .senderPrincipal = kMe,
                       .content = QStringLiteral("%1的聊天记录").arg(source->title)};
        for (const ImMessage& original : std::as_const(originals)) {
            if (card.bundlePreview.size() < 3)
                card.bundlePreview.append(ImBundlePreview{
                    .senderDisplayName = displayName(original.senderPrincipal.value_or(QString())),
                    .summary = original.content.value_or(QString())});
        }
        const ImMessage& posted = post(*target, std::move(card));
        broadcast(*target, posted);
        answer = ImForwardResult{.targetMessageId = *posted.msgId,
                                 .roomSeq = posted.roomSeq,
                                 .bundleId = *posted.msgId}
                     .toJson();
    } else {
        QList<qint64> made;
        qint64 firstSeq = 0;
        for (const ImMessage& original : std::as_const(originals)) {
            ImMessage copy{.msgType = original.msgType, .senderPrincipal = kMe, .content = original.content};
            const ImMessage& posted = post(*target, std::move(copy));
            broadcast(*target, posted);
            made.append(*posted.msgId);
            if (firstSeq == 0)
                firstSeq = posted.roomSeq;
        }
        answer = single ? ImForwardResult{.targetMessageId = made.first(), .roomSeq = firstSeq}.toJson()
                        : ImForwardBatchResult{.targetMessageIds = made, .firstRoomSeq = firstSeq}.toJson();
    }
    m_forwardReplies.insert(requestId, answer);
    return Reply::json(200, answer);
}

Json StandinIm::roomTranscript(const QString& roomId) const
{
    Json messages = Json::array();
    for (const Room& room : m_rooms) {
        if (room.id != roomId)
            continue;
        for (const ImMessage& message : room.messages) {
            messages.push_back(
                Json{{"msg_id", message.msgId.value_or(0)},
                     {"room_seq", message.roomSeq},
                     {"msg_type", message.msgType.toStdString()},
                     {"sender_principal", message.senderPrincipal.value_or(QString()).toStdString()},
                     {"content", message.content.value_or(QString()).toStdString()},
                     {"recalled", message.recalled.has_value()}});
        }
    }
    return messages;
}

Reply StandinIm::document(const Request& request)
{
    const QString docId = request.path.section(u'/', 3, 3);
    const QByteArray bytes = m_uploadedBytes.value(docId, documentBytes(docId));
    if (bytes.isEmpty())
        return Reply::empty(404);
    m_servedDocuments.append(docId);
    return Reply::forRange(request, bytes);
}

namespace {

// The file part of a multipart form: its file name and bytes; none when the form has no such
// part. The stand-in's own client writes the form, so a plain search is enough.
std::optional<std::pair<QString, QByteArray>> standinFilePart(const testing::FakeHttpServer::Request& request)
{
    const QByteArray type = request.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    const QByteArray delimiter = "--" + type.mid(at + 9).trimmed();
    const QByteArray& body = request.body;
    const QByteArray marker = "filename=\"";
    const qsizetype disposition = body.indexOf(marker);
    if (disposition < 0)
        return std::nullopt;
    const qsizetype nameEnd = body.indexOf('"', disposition + marker.size());
    const qsizetype start = body.indexOf("\r\n\r\n", disposition);
    if (nameEnd < 0 || start < 0)
        return std::nullopt;
    const qsizetype end = body.indexOf("\r\n" + delimiter, start + 4);
    if (end < 0)
        return std::nullopt;
    return std::pair{
        QString::fromUtf8(body.mid(disposition + marker.size(), nameEnd - disposition - marker.size())),
        body.mid(start + 4, end - start - 4)};
}

} // namespace

Reply StandinIm::uploadDocument(const Request& request)
{
    const std::optional<std::pair<QString, QByteArray>> part = standinFilePart(request);
    if (!part || part->second.isEmpty())
        return Reply::json(200, Json{{"code", 400}, {"msg", "no file part"}});
    const QString docId = QStringLiteral("doc-upload-%1").arg(m_uploads.size() + 1);
    m_uploadedBytes.insert(docId, part->second);
    const qsizetype typeAt = request.body.indexOf("Content-Type: ", request.body.indexOf("filename="));
    const QByteArray mime =
        typeAt < 0 ? QByteArray()
                   : request.body.mid(typeAt + 14, request.body.indexOf('\r', typeAt) - typeAt - 14);
    m_uploads.append(Json{{"doc_id", docId.toStdString()},
                          {"name", part->first.toStdString()},
                          {"mime", mime.toStdString()},
                          {"size", part->second.size()}});
    // A while on the way, as a real upload takes: the room shows the send in progress long
    // enough for an end-to-end run on a loaded machine to walk the window and see it.
    return Reply::json(200, Json{{"code", 0}, {"data", {{"id", docId.toStdString()}}}})
        .withInitialDelay(std::chrono::milliseconds(15000));
}

Reply StandinIm::documentUrls(const Request& request) const
{
    const QString docId = request.queryValue(QStringLiteral("id"));
    if (!m_uploadedBytes.contains(docId) && documentBytes(docId).isEmpty())
        return Reply::json(200, Json{{"code", 404}, {"msg", "no such document"}});
    const std::string url = (m_options.origin + QStringLiteral("/doc/files/") + docId).toStdString();
    return Reply::json(200, Json{{"code", 0}, {"data", {{"org", Json::array({url})}}}});
}

std::optional<testing::FakeWebSocketServer::Refusal>
StandinIm::admitSocket(const testing::FakeWebSocketServer::Handshake& handshake)
{
    if (m_down)
        return testing::FakeWebSocketServer::Refusal{.status = 503};
    const QString ticket = handshake.queryValue(QStringLiteral("ticket"));
    const QString prefix = QLatin1String(kTokenPrefix) + QStringLiteral("ws-");
    if (!ticket.startsWith(prefix) || !roomOf(ticket.mid(prefix.size())))
        return testing::FakeWebSocketServer::Refusal{.status = 401};
    return std::nullopt;
}

void StandinIm::socketOpened(int connection, const testing::FakeWebSocketServer::Handshake& handshake)
{
    const QString prefix = QLatin1String(kTokenPrefix) + QStringLiteral("ws-");
    Room* room = roomOf(handshake.queryValue(QStringLiteral("ticket")).mid(prefix.size()));
    if (!room)
        return;
    m_socketRooms.insert(connection, room->id);
    // What the socket missed since the sequence number it resumes from.
    const qint64 resume = handshake.queryValue(QStringLiteral("resume_from_seq")).toLongLong();
    for (qint64 seq = std::max<qint64>(resume + 1, room->lastSeq() - 199); seq <= room->lastSeq(); ++seq) {
        if (seq > 0)
            m_sockets.sendText(ImUpFrame::encode(ImDownFrame{.type = ImDownFrame::kMessageType,
                                                             .message = messageAt(*room, seq)}
                                                     .toJson()),
                               connection);
    }
}

void StandinIm::dropSockets()
{
    const QList<int> open = m_socketRooms.keys();
    for (int connection : open)
        m_sockets.drop(connection);
}

Json StandinIm::postFromPeer()
{
    Room* room = roomOf(QStringLiteral("room-direct-zhou"));
    const ImMessage& message = post(*room, ImMessage{.msgType = QStringLiteral("text"),
                                                     .senderPrincipal = kZhou,
                                                     .content = QStringLiteral("样衣明天寄出，请查收")});
    broadcast(*room, message);
    return Json{{"room_id", room->id.toStdString()},
                {"msg_id", *message.msgId},
                {"room_seq", message.roomSeq},
                {"content", message.content->toStdString()}};
}

void StandinIm::broadcast(const Room& room, const ImMessage& message)
{
    const QString frame =
        ImUpFrame::encode(ImDownFrame{.type = ImDownFrame::kMessageType, .message = message}.toJson());
    for (auto it = m_socketRooms.cbegin(); it != m_socketRooms.cend(); ++it) {
        if (it.value() == room.id && m_sockets.isConnected(it.key()))
            m_sockets.sendText(frame, it.key());
    }
}

void StandinIm::onSocketText(int connection, const QString& text)
{
    // A socket callback: nothing may be thrown back into Qt.
    try {
        handleSocketText(connection, text);
    } catch (const std::exception& error) {
        qWarning("standin: room frame not handled: %s", error.what());
    }
}

void StandinIm::handleSocketText(int connection, const QString& text)
{
    const QString roomId = m_socketRooms.value(connection);
    Room* room = roomOf(roomId);
    const std::optional<Json> frame = parseOutsideJson(text);
    if (!room || !frame || !frame->is_object() || frame->value("type", std::string()) != "send")
        return; // acks and anything else need no answer
    ImMessage message{.msgType = QString::fromStdString(frame->value("msg_type", std::string("text"))),
                      .senderPrincipal = kMe,
                      .content = QString::fromStdString(frame->value("text", std::string())),
                      .corrId = QString::fromStdString(frame->value("corr_id", std::string()))};
    bool mentionsAgent = message.content->contains(QLatin1Char('@') + kAgentName);
    if (const auto mentions = frame->find("mentions"); mentions != frame->end() && mentions->is_array()) {
        for (const Json& mention : *mentions) {
            if (!mention.is_object())
                continue;
            message.mentions.append(ImMention::fromJson(mention));
            mentionsAgent = mentionsAgent
                            || (message.mentions.last().isAgent() && message.mentions.last().id == kAgentId);
        }
    }
    if (const auto reply = frame->find("reply_to"); reply != frame->end() && reply->is_object())
        message.reply = ImReplyRef::fromJson(*reply);
    if (std::any_of(message.mentions.cbegin(), message.mentions.cend(),
                    [](const ImMention& mention) { return mention.isAgent() && mention.id == kAgentId; }))
        ++m_agentMentions;
    const ImMessage sent = post(*room, std::move(message));
    if (sent.msgType == QLatin1String("file"))
        m_sentFiles.append(Json{{"room_id", roomId.toStdString()},
                                {"msg_type", sent.msgType.toStdString()},
                                {"content", sent.content.value_or(QString()).toStdString()}});
    broadcast(*room, sent);
    room->readSeq = sent.roomSeq;
    if (mentionsAgent && room->members.contains(kAgent)) {
        const QString question = *sent.content;
        QTimer::singleShot(1000, this, [this, roomId, question] { answerAsAgent(roomId, question); });
    }
}

void StandinIm::answerAsAgent(const QString& roomId, const QString& question)
{
    Room* room = roomOf(roomId);
    if (!room)
        return;
    QString topic = question;
    topic.remove(QLatin1Char('@') + kAgentName).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Agents answer in markdown: a heading, bullets, a table and a link, as the room shows them.
    const QString markdown = QStringLiteral("关于「%1」：建议先看**现货面料**，再按起订量下单。\n"
                                            "\n"
                                            "### 常用面料\n"
                                            "- 精梳棉：透气，交期以 `订单确认` 后计算\n"
                                            "- 天丝：垂感好\n"
                                            "\n"
                                            "| 面料 | 起订量 | 交期 |\n"
                                            "| --- | --- | --- |\n"
                                            "| 精梳棉 | 300 米 | 7 天 |\n"
                                            "| 天丝 | 500 米 | 15 天 |\n"
                                            "\n"
                                            "详见[面料手册](https://fabric.example.com/guide)")
                                 .arg(topic.trimmed().left(40));
    const ImMessage answer = post(*room, ImMessage{.msgType = QStringLiteral("agent"),
                                                   .senderPrincipal = kAgent,
                                                   .content = agentContent(markdown)});
    broadcast(*room, answer);
}

namespace {

std::optional<Json> imRequestBody(const testing::FakeHttpServer::Request& request)
{
    std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return std::nullopt;
    return body;
}

QString imTextField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The agents the demo account may add or talk to; the hub's own end-to-end agent is listed as the
// service lists it, and the program leaves it out.
QList<ImAgent> standinSharedAgents()
{
    return {ImAgent{.agentId = kAgentId,
                    .displayName = kAgentName,
                    .runtimeKind = QStringLiteral("connector"),
                    .shared = true,
                    .visibilityVersion = 1},
            ImAgent{.agentId = QStringLiteral("quote-helper"),
                    .displayName = QStringLiteral("报价助手"),
                    .runtimeKind = QStringLiteral("hub-mini"),
                    .shared = true,
                    .visibilityVersion = 1},
            ImAgent{.agentId = QStringLiteral("hub-mini-e2e-v1"),
                    .displayName = QStringLiteral("hub-mini e2e"),
                    .runtimeKind = QStringLiteral("hub-mini"),
                    .shared = true,
                    .visibilityVersion = 1}};
}

} // namespace

Reply StandinIm::directEnsure(const Request& request)
{
    const std::optional<Json> body = imRequestBody(request);
    const QString target = body ? imTextField(*body, "target") : QString();
    if (!StandinDirectory::nameOf(target) || target == kMe)
        return imError(400, "BAD_REQUEST", "no such colleague");
    m_directTargets.append(target);
    for (const Room& room : std::as_const(m_rooms)) {
        if (room.type == QLatin1String("direct") && room.members == QStringList{kMe, target})
            return Reply::json(200, ImDirectRoom{.roomId = room.id, .created = false}.toJson());
    }
    Room& room = addRoom(QStringLiteral("room-direct-") + target.section(u':', 1), displayName(target),
                         QStringLiteral("direct"), {kMe, target});
    room.createdAt = isoTime(QDateTime::currentDateTimeUtc());
    return Reply::json(200, ImDirectRoom{.roomId = room.id, .created = true}.toJson());
}

Reply StandinIm::groupCreate(const Request& request)
{
    const std::optional<Json> body = imRequestBody(request);
    if (!body)
        return imError(400, "BAD_REQUEST", "no body");
    const QString requestId = imTextField(*body, "client_request_id");
    const QString title = imTextField(*body, "title");
    QStringList members;
    if (const auto list = body->find("members"); list != body->end() && list->is_array()) {
        for (const Json& member : *list) {
            if (member.is_string())
                members.append(QString::fromStdString(member.get<std::string>()));
        }
    }
    if (requestId.isEmpty() || members.isEmpty())
        return imError(400, "BAD_REQUEST", "client_request_id and members are required");
    QString roomId = m_groupRequests.value(requestId);
    if (roomId.isEmpty()) {
        roomId = QStringLiteral("room-group-%1").arg(m_groupRequests.size() + 1);
        m_groupRequests.insert(requestId, roomId);
        Room& room = addRoom(roomId, title, QStringLiteral("group"), QStringList{kMe} + members);
        room.createdAt = isoTime(QDateTime::currentDateTimeUtc());
        Json group = Json::object();
        group["title"] = title.toStdString();
        Json principals = Json::array();
        for (const QString& member : std::as_const(members))
            principals.push_back(member.toStdString());
        group["members"] = std::move(principals);
        m_createdGroups.append(std::move(group));
    }
    const Room* room = roomOf(roomId);
    return Reply::json(
        200, ImCreatedRoom{.roomId = roomId, .phase = QStringLiteral("active"), .createdAt = room->createdAt}
                 .toJson());
}

Reply StandinIm::agentList() const
{
    Json agents = Json::array();
    for (const ImAgent& agent : standinSharedAgents())
        agents.push_back(agent.toJson());
    Json page = Json::object();
    page["agents"] = std::move(agents);
    page["next_cursor"] = nullptr;
    return Reply::json(200, page);
}

Reply StandinIm::agentDirectEnsure(const Request& request)
{
    const std::optional<Json> body = imRequestBody(request);
    const QString agentId = body ? imTextField(*body, "agent_id") : QString();
    const QList<ImAgent> agents = standinSharedAgents();
    const auto agent = std::find_if(agents.cbegin(), agents.cend(),
                                    [&agentId](const ImAgent& known) { return known.agentId == agentId; });
    if (agent == agents.cend())
        return imError(404, "AGENT_NOT_FOUND", "no such agent");
    const QString roomId = QStringLiteral("room-agent-direct-") + agentId;
    if (!roomOf(roomId)) {
        Room& room = addRoom(roomId, agent->displayName, QStringLiteral("direct"),
                             {kMe, QStringLiteral("agent:") + agentId});
        room.createdAt = isoTime(QDateTime::currentDateTimeUtc());
    }
    Json reply = Json::object();
    Json room = Json::object();
    room["room_id"] = roomId.toStdString();
    reply["room"] = std::move(room);
    reply["agent_membership_epoch"] = 1;
    return Reply::json(200, reply);
}

Reply StandinIm::bundleDetail(const Request& request) const
{
    bool ok = false;
    const qint64 messageId = request.queryValue(QStringLiteral("message_id")).toLongLong(&ok);
    if (!ok || messageId != m_bundleMessageId)
        return imError(404, "not_found", "no such bundle");
    // Fixed dates across two days, so the viewer shows two date separators.
    const auto item = [](qint64 ordinal, const char* sender, const char* sentAt, const QString& text) {
        return ImBundleItem{.ordinal = ordinal,
                            .senderDisplayName = QString::fromUtf8(sender),
                            .sentAt = QString::fromLatin1(sentAt),
                            .renderType = QStringLiteral("text"),
                            .text = text};
    };
    const ImBundleDetail detail{
        .title = QStringLiteral("聊天记录"),
        .count = 4,
        .items = {item(1, "陈刚", "2025-03-07T03:10:00Z", QStringLiteral("春季面料样品已寄出")),
                  item(2, "周敏", "2025-03-07T03:12:00Z", QStringLiteral("收到，周五前确认颜色")),
                  item(3, "陈刚", "2025-03-08T02:05:00Z", QStringLiteral("藏青和米白各要三百米")),
                  item(4, "周敏", "2025-03-08T02:20:00Z", QStringLiteral("好的，已下单"))}};
    return Reply::json(200, detail.toJson());
}

// ---- Group management.

namespace {

Json standinGroupRoomOf(const Json& body)
{
    return body.contains("room_id") && body["room_id"].is_string() ? body["room_id"] : Json();
}

} // namespace

Reply StandinIm::groupManagementView(const Request& request)
{
    Room* room = roomOf(request.queryValue(QStringLiteral("room_id")));
    if (!room || room->type != QLatin1String("group"))
        return imError(404, "ROOM_NOT_FOUND", "no such group");
    ImGroupManagementView view;
    view.schemaVersion = 1;
    view.roomId = room->id;
    view.roomType = QStringLiteral("group");
    view.phase = QStringLiteral("active");
    view.ownership = ImGroupOwnership{.ownerPrincipal = kMe, .ownerVersion = 1};
    view.caller = ImGroupCaller{.principal = kMe, .groupRole = QStringLiteral("owner"), .membershipEpoch = 1};
    view.capabilities.canViewMembers = true;
    view.capabilities.canAddMembers = true;
    view.capabilities.canRemoveMembers = true;
    view.capabilities.canPromoteAdmin = true;
    view.capabilities.canDemoteAdmin = true;
    view.capabilities.canTransferOwner = true;
    view.capabilities.canLeave = true;
    view.capabilities.canDisband = true;
    view.capabilities.canRename = true;
    view.capabilities.hasCanRename = true;
    for (const QString& principal : std::as_const(room->members)) {
        if (principal.startsWith(QLatin1String("agent:")))
            continue;
        ImGroupManagementMember member;
        member.principal = principal;
        member.displayNameSnapshot = displayName(principal);
        member.groupRole = principal == kMe ? QStringLiteral("owner") : QStringLiteral("member");
        member.membershipEpoch = 1;
        member.joinSeq = 1;
        member.actions = ImGroupMemberActions{
            .canPromote = principal != kMe, .canDemote = false, .canRemove = principal != kMe};
        view.members.append(member);
    }
    return Reply::json(200, view.toJson());
}

void StandinIm::postManagementEvent(Room& room, ImManagementEvent event)
{
    event.eventId = QStringLiteral("ev-") + QString::number(m_nextMessageId + 1);
    event.actor = ImPrincipalSnapshot{.principal = kMe, .displayNameSnapshot = displayName(kMe)};
    event.occurredAt = isoTime(QDateTime::currentDateTimeUtc());
    event.audienceVersion = 1;
    if (event.targetCount == 0)
        event.targetCount = event.targets.size();
    ImMessage message{.msgType = QStringLiteral("management_event"), .senderPrincipal = kMe};
    message.managementEvent = std::move(event);
    broadcast(room, post(room, std::move(message)));
}

Reply StandinIm::batchAddMembers(const Request& request)
{
    const std::optional<Json> body = imRequestBody(request);
    if (!body)
        return imError(400, "BAD_REQUEST", "no body");
    const QString requestId = imTextField(*body, "client_request_id");
    Room* room = roomOf(imTextField(*body, "room_id"));
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty())
        return imError(400, "BAD_REQUEST", "room_id and client_request_id are required");
    QStringList principals;
    if (const auto targets = body->find("targets"); targets != body->end() && targets->is_array()) {
        for (const Json& target : *targets) {
            if (target.is_object())
                principals.append(imTextField(target, "principal"));
        }
    }
    Json principalList = Json::array();
    for (const QString& principal : std::as_const(principals))
        principalList.push_back(principal.toStdString());
    m_managementRequests.append(Json{{"endpoint", "/member.batch.add"},
                                     {"room_id", standinGroupRoomOf(*body)},
                                     {"principals", principalList}});
    // A repeated request answers as it did the first time.
    if (const auto known = m_managementReplies.constFind(requestId); known != m_managementReplies.cend())
        return Reply::json(200, *known);

    ImBatchMutationResult result;
    result.schemaVersion = 1;
    result.clientRequestId = requestId;
    result.operation = QStringLiteral("add");
    result.requestStatus = ImRoomRenameResponse::kFinalized;
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kMemberAdded;
    for (const QString& principal : std::as_const(principals)) {
        if (!StandinDirectory::nameOf(principal) || room->members.contains(principal)) {
            result.failed.append(ImBatchMutationFailedTarget{.principal = principal,
                                                             .code = QStringLiteral("MEMBER_ADD_FAILED"),
                                                             .message = QStringLiteral("无法添加")});
            continue;
        }
        room->members.append(principal);
        result.succeeded.append(ImBatchMutationSucceededTarget{.principal = principal,
                                                               .displayNameSnapshot = displayName(principal),
                                                               .membershipEpoch = 1,
                                                               .joinSeq = 1});
        event.targets.append(ImManagementEventTarget{
            .principal = principal, .displayNameSnapshot = displayName(principal), .membershipEpoch = 1});
    }
    result.summary = ImBatchMutationSummary{
        .requested = principals.size(), .succeeded = result.succeeded.size(), .failed = result.failed.size()};
    if (!event.targets.isEmpty()) {
        postManagementEvent(*room, event);
        result.managementEventId = room->messages.last().managementEvent->eventId;
    }
    ImBatchMutationResponse response;
    response.schemaVersion = 1;
    response.clientRequestId = requestId;
    response.requestStatus = ImRoomRenameResponse::kFinalized;
    response.result = result;
    const Json reply = response.toJson();
    m_managementReplies.insert(requestId, reply);
    return Reply::json(200, reply);
}

Reply StandinIm::renameRoom(const Request& request)
{
    const std::optional<Json> body = imRequestBody(request);
    if (!body)
        return imError(400, "BAD_REQUEST", "no body");
    const QString requestId = imTextField(*body, "client_request_id");
    const QString title = imTextField(*body, "new_title").trimmed();
    Room* room = roomOf(imTextField(*body, "room_id"));
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty() || title.isEmpty())
        return imError(400, "BAD_REQUEST", "room_id, new_title and client_request_id are required");
    m_managementRequests.append(Json{{"endpoint", "/room.rename"},
                                     {"room_id", standinGroupRoomOf(*body)},
                                     {"title", title.toStdString()}});
    if (const auto known = m_managementReplies.constFind(requestId); known != m_managementReplies.cend())
        return Reply::json(200, *known);
    room->title = title;
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kRoomRenamed;
    event.roomTitleChange = ImRoomTitleChange{.title = title};
    postManagementEvent(*room, event);
    ImRoomRenameResponse response;
    response.schemaVersion = 1;
    response.clientRequestId = requestId;
    response.requestStatus = ImRoomRenameResponse::kFinalized;
    response.result = ImRoomRenameResult{.schemaVersion = 1,
                                         .clientRequestId = requestId,
                                         .roomId = room->id,
                                         .title = title,
                                         .roomSeq = room->lastSeq(),
                                         .managementEventId = room->messages.last().managementEvent->eventId};
    const Json reply = response.toJson();
    m_managementReplies.insert(requestId, reply);
    return Reply::json(200, reply);
}

Reply StandinIm::setSignature(const Request& request)
{
    const std::optional<Json> body = imRequestBody(request);
    if (!body || !body->is_object() || !body->contains("signature") || !body->at("signature").is_string())
        return imError(400, "BAD_REQUEST", "signature is required");
    m_signature = normalizeImSignature(imTextField(*body, "signature"));
    return Reply::json(200,
                       Json{{"signature", m_signature ? Json(m_signature->toStdString()) : Json(nullptr)}});
}

} // namespace vandrel::standin
