#include "standin_im.h"

#include "records/im/im_agent_records.h"
#include "records/im/im_history.h"
#include "records/im/im_live_frames.h"
#include "records/im/im_member_records.h"
#include "records/im/im_room_records.h"
#include "records/im/im_system_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"
#include "standin_account.h"
#include "standin_directory.h"
#include "standin_im_rules.h"
#include "standin_sign_in.h"

#include <QDateTime>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// The JSON text a "file" message carries for a file of the document service.
QString fileContent(const QString& origin, const QString& docId, const QString& name, const QString& mime,
                    qint64 size, std::optional<QString> kind = std::nullopt,
                    std::optional<qint64> durationMs = {})
{
    // The id appears twice, as doc_id and as the last part of the URL, so both lead to the same
    // file. Images get a fixed size of 640 by 480 whatever their bytes hold. The kind and duration
    // keys are left out altogether when not given, rather than written as null.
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

// The JSON text a "file" message carries for a video of the video service: the stand-ins serve
// it from the document service's address, the one port they listen on.
QString videoContent(const QString& origin, const QString& fileId, const QString& name, qint64 size)
{
    // Differs from fileContent() in naming the file by vod_file_id, with no doc_id key, and in
    // carrying the width, height and duration of the one sample video whatever fileId is passed.
    Json file = Json::object();
    file["vod_file_id"] = fileId.toStdString();
    file["url"] = (origin + QStringLiteral("/doc/files/") + fileId).toStdString();
    file["name"] = name.toStdString();
    file["size"] = size;
    file["mime"] = "video/quicktime";
    file["w"] = kStandinSampleVideoWidth;
    file["h"] = kStandinSampleVideoHeight;
    // The constant is in seconds and the field in milliseconds, so a 5 second sample would be
    // written as 5000.
    file["duration_ms"] = kStandinSampleVideoSeconds * 1000;
    return QString::fromStdString(file.dump());
}

QString agentContent(const QString& text)
{
    // An agent message's content is itself JSON text, not the plain words; the chips array is
    // present even though it is empty.
    Json envelope = Json::object();
    envelope["text"] = text.toStdString();
    envelope["chips"] = Json::array();
    return QString::fromStdString(envelope.dump());
}

} // namespace

// The socket server is kept by reference and must outlive this object. Both connections have this
// object as their context, so Qt ends them when it is destroyed.
StandinIm::StandinIm(Options options, testing::FakeWebSocketServer& sockets, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_sockets(sockets)
{
    seed();
    connect(&m_sockets, &testing::FakeWebSocketServer::textReceived, this, &StandinIm::onSocketText);
    // Forgetting the connection here keeps m_socketRooms to live sockets, so broadcast() stops
    // looking at it and a later frame under that number finds no room until socketOpened() records
    // it again.
    connect(&m_sockets, &testing::FakeWebSocketServer::disconnected, this,
            [this](int connection) { m_socketRooms.remove(connection); });
}

// The returned reference points into m_rooms and may dangle once another room is added, so finish
// with one room before adding the next, as seed() does. In a direct room the user must come first
// and the peer second, because roomList() takes the peer from index 1.
StandinIm::Room& StandinIm::addRoom(QString id, QString title, QString type, QStringList members)
{
    m_rooms.append(Room{.id = std::move(id),
                        .title = std::move(title),
                        .type = std::move(type),
                        .members = std::move(members)});
    return m_rooms.last();
}

// Stores a message at the end of its room. The sequence number, room id, message id and sender
// role are overwritten whatever the caller put there, while a createdAt already set is kept.
// Nothing is sent to sockets: callers that want the message seen live call broadcast() afterwards.
ImMessage& StandinIm::post(Room& room, ImMessage message)
{
    // Sequence numbers run without gaps inside a room, which messageAt() needs to turn a number
    // into a list index.
    message.roomSeq = room.lastSeq() + 1;
    message.roomId = room.id;
    // One counter serves all the rooms, so two stored messages do not share an id even when their
    // sequence numbers are equal.
    message.msgId = ++m_nextMessageId;
    // Seeded messages bring their own past times; those posted while running get the current time.
    if (message.createdAt.isEmpty())
        message.createdAt = standinIsoTime(QDateTime::currentDateTimeUtc());
    message.senderRole = standinRoleOf(message.senderPrincipal.value_or(QString()));
    // A room the user hid shows again when something new arrives, unless it ended for the user.
    if (room.hidden && !room.terminal)
        room.hidden = false;
    // The append may move the room's earlier messages, so a reference from a previous post() to
    // this room is no longer valid after this line.
    room.messages.append(std::move(message));
    return room.messages.last();
}

// Builds the starting rooms. Messages are numbered in the order they are posted, so within a room
// the posts must stay in time order for the history to read correctly.
void StandinIm::seed()
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    // Times are minutes after the same moment yesterday: at(5) is five minutes past it and at(-1)
    // one minute before it. Starting a day back keeps the seeded times in the past.
    const auto at = [&start](int minutes) { return standinIsoTime(start.addSecs(minutes * 60)); };
    const QString origin = m_options.origin;

    Room& direct = addRoom(QStringLiteral("room-direct-zhou"), QStringLiteral("周敏"),
                           QStringLiteral("direct"), {kStandinMe, kStandinZhou});
    // The oldest message: a short video of the new styles, to play, replay and save.
    post(direct, {.msgType = "file",
                  .createdAt = at(-1),
                  .senderPrincipal = kStandinZhou,
                  .content = videoContent(origin, QString::fromLatin1(kStandinSampleVideoId),
                                          QStringLiteral("新款走秀.mov"),
                                          documentBytes(QString::fromLatin1(kStandinSampleVideoId)).size())});
    post(direct, {.msgType = "text",
                  .createdAt = at(0),
                  .senderPrincipal = kStandinZhou,
                  .content = QStringLiteral("林经理，春季新款的报价单发您了")});
    post(direct, {.msgType = "file",
                  .createdAt = at(1),
                  .senderPrincipal = kStandinZhou,
                  .content = fileContent(origin, "doc-price-list", "春季报价单.pdf", "application/pdf",
                                         documentBytes("doc-price-list").size())});
    post(direct, {.msgType = "file",
                  .createdAt = at(2),
                  .senderPrincipal = kStandinZhou,
                  .content = fileContent(origin, "doc-fabric-photo", "面料小样.png", "image/png",
                                         documentBytes("doc-fabric-photo").size())});
    // Copied rather than held by reference: the reply posted next quotes its id, sequence number
    // and text, and that very post may move the list the original lives in.
    const ImMessage question = post(direct, {.msgType = "text",
                                             .createdAt = at(5),
                                             .senderPrincipal = kStandinMe,
                                             .content = QStringLiteral("收到，这款棉麻的起订量是多少？")});
    post(direct, {.msgType = "text",
                  .createdAt = at(7),
                  .senderPrincipal = kStandinZhou,
                  .content = QStringLiteral("三百米起订，现货两周内发"),
                  .reply = ImReplyRef{.msgId = *question.msgId,
                                      .roomSeq = question.roomSeq,
                                      .senderPrincipal = kStandinMe,
                                      .senderDisplay = standinDisplayName(kStandinMe),
                                      .excerpt = *question.content}});
    post(direct,
         {.msgType = "file",
          .createdAt = at(8),
          .senderPrincipal = kStandinZhou,
          .content = fileContent(origin, "doc-voice-note", "语音.wav", "audio/wav",
                                 documentBytes("doc-voice-note").size(), QStringLiteral("voice"), 4000)});
    // Held by reference so that the stored message itself can be marked below. This works because
    // no further message is posted to the room before the marking is done.
    ImMessage& wrong = post(direct, {.msgType = "text",
                                     .createdAt = at(9),
                                     .senderPrincipal = kStandinZhou,
                                     .content = QStringLiteral("发错了")});
    // Leaves the message in the same recalled state recall() produces, with the peer as the actor.
    // The ids can be filled in only now, since post() assigns them.
    wrong.recalled = ImRecallInfo{.targetMessageId = *wrong.msgId,
                                  .targetRoomSeq = wrong.roomSeq,
                                  .actorPrincipal = kStandinZhou,
                                  .actorDisplay = standinDisplayName(kStandinZhou),
                                  .senderPrincipal = kStandinZhou,
                                  .senderDisplay = standinDisplayName(kStandinZhou)};
    // Set together with the recalled value, as recall() also does; the two have to change as a
    // pair.
    wrong.hasRecalledKey = true;
    // Leaves two messages unread, the voice note and the recalled one, because roomList() reports
    // lastSeq minus readSeq.
    direct.readSeq = direct.lastSeq() - 2;

    Room& group = addRoom(QStringLiteral("room-group-fabric"), QStringLiteral("面料采购群"),
                          QStringLiteral("group"), {kStandinMe, kStandinZhou, kStandinChen});
    // Has to be set before the room's first post. Sequence numbers up to this count belong to
    // made-up history, and stored messages are numbered after it; changing it later would shift
    // every index messageAt() computes.
    group.generated = m_options.groupHistory;
    group.owner = kStandinMe;
    post(group, {.msgType = "text",
                 .createdAt = at(30),
                 .senderPrincipal = kStandinChen,
                 .content = QStringLiteral("这周的布料到货了，@林晓 请安排验货")});
    // A chat record forwarded into the group: its card opens the bundle viewer.
    ImMessage bundle{.msgType = "forward_bundle",
                     .createdAt = at(30),
                     .senderPrincipal = kStandinZhou,
                     .content = QStringLiteral("聊天记录（4 条消息）")};
    // The preview holds just two entries although the text speaks of four messages: a card shows
    // an extract, not the whole record.
    bundle.bundlePreview = {ImBundlePreview{.senderDisplayName = QStringLiteral("陈刚"),
                                            .summary = QStringLiteral("春季面料样品已寄出")},
                            ImBundlePreview{.senderDisplayName = QStringLiteral("周敏"),
                                            .summary = QStringLiteral("收到，周五前确认颜色")}};
    // The id exists only once post() has assigned it, so it is read from the stored message and
    // not from the local one, which has been moved away.
    m_bundleMessageId = *post(group, std::move(bundle)).msgId;
    post(group, {.msgType = "text",
                 .createdAt = at(31),
                 .senderPrincipal = kStandinMe,
                 .content = QStringLiteral("好的，下午两点验货")});
    // One message, the user's own last one, stays past the read position, so the list reports an
    // unread count of 1 for this room.
    group.readSeq = group.lastSeq() - 1;

    Room& agentRoom = addRoom(QStringLiteral("room-agent-fabric"), kStandinAgentName, QStringLiteral("group"),
                              {kStandinMe, kStandinAgent});
    // post() does not start an agent run, which only a frame arriving on a socket does. The
    // question therefore gets its answer from the next seeded message and not from a live run.
    post(agentRoom,
         {.msgType = "text",
          .createdAt = at(60),
          .senderPrincipal = kStandinMe,
          .content = QStringLiteral("@面料助手 哪些面料适合夏季衬衫？"),
          .mentions = {ImMention{
              .kind = ImMention::kAgentKind, .id = kStandinAgentId, .display = kStandinAgentName}}});
    post(agentRoom,
         {.msgType = "agent",
          .createdAt = at(61),
          .senderPrincipal = kStandinAgent,
          .content = agentContent(QStringLiteral("夏季衬衫推荐：亚麻、天丝和精梳棉，透气吸湿。"))});
    agentRoom.owner = kStandinMe;
    // The agent wears a picture chosen for this room, which the owner may change or reset.
    agentRoom.agentLooks.insert(
        kStandinAgentId, AgentLook{.avatarUrl = standinAvatarUrl(origin, QStringLiteral("agent-fabric-room")),
                                   .customized = true,
                                   .profileVersion = 2});
    agentRoom.readSeq = agentRoom.lastSeq();

    // A group of 周敏's, where the user is an ordinary member and may only leave.
    Room& order = addRoom(QStringLiteral("room-group-order"), QStringLiteral("春季订货会"),
                          QStringLiteral("group"), {kStandinZhou, kStandinChen, kStandinMe, kStandinWang});
    order.owner = kStandinZhou;
    order.admins = {kStandinChen};
    post(order, {.msgType = "text",
                 .createdAt = at(70),
                 .senderPrincipal = kStandinZhou,
                 .content = QStringLiteral("订货会定在下周三，请各位准备样衣")});
    post(order, {.msgType = "text",
                 .createdAt = at(72),
                 .senderPrincipal = kStandinChen,
                 .content = QStringLiteral("场地已经订好")});
    order.readSeq = order.lastSeq();

    // A second group of the user's own, to be disbanded.
    Room& sample = addRoom(QStringLiteral("room-group-sample"), QStringLiteral("样衣打版群"),
                           QStringLiteral("group"), {kStandinMe, kStandinWang, kStandinLi});
    sample.owner = kStandinMe;
    post(sample, {.msgType = "text",
                  .createdAt = at(80),
                  .senderPrincipal = kStandinWang,
                  .content = QStringLiteral("打版已经完成，明天寄样")});
    sample.readSeq = sample.lastSeq();

    // With extraRooms at zero or below the loop does not run and no bulk rooms exist.
    for (int i = 1; i <= m_options.extraRooms; ++i) {
        Room& extra = addRoom(QStringLiteral("room-bulk-%1").arg(i), QStringLiteral("客户群 %1").arg(i),
                              QStringLiteral("group"), {kStandinMe, kStandinZhou});
        extra.owner = kStandinZhou;
        // The remainder keeps the times inside a fixed window however many rooms are asked for: i
        // = 599 gives minute 689, i = 600 starts again at minute 90. The latest is about eleven
        // and a half hours after yesterday's start, so still in the past.
        post(extra, {.msgType = "text",
                     .createdAt = at(90 + i % 600),
                     .senderPrincipal = kStandinZhou,
                     .content = QStringLiteral("客户群 %1 的最新消息").arg(i)});
    }
}

// Computes a message from its sequence number instead of storing it, so a very long history costs
// no memory. Sender, id and text depend on seq alone and are the same at each request: seq 7
// leaves remainder 1, so it is from kStandinZhou with id 1000007. The time is seq minutes after
// the point thirty days before the call.
ImMessage StandinIm::madeUp(const Room& room, qint64 seq) const
{
    const QString sender = seq % 3 == 0 ? kStandinMe : (seq % 3 == 1 ? kStandinZhou : kStandinChen);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    return ImMessage{.roomSeq = seq,
                     .senderRole = standinRoleOf(sender),
                     .msgType = QStringLiteral("text"),
                     .createdAt = standinIsoTime(start.addSecs(seq * 60)),
                     .msgId = 1000000 + seq,
                     .roomId = room.id,
                     .senderPrincipal = sender,
                     .content = QStringLiteral("第 %1 条消息：订单、面料和发货安排").arg(seq)};
}

// Joins the two halves of a room's history. With generated = 1000, seq 1000 is made up and seq
// 1001 is index 0 of the stored list. The caller must keep seq between 1 and lastSeq(), since at()
// does not accept an index outside the list. It returns a copy because a made-up message has no
// stored object to refer to.
ImMessage StandinIm::messageAt(const Room& room, qint64 seq) const
{
    return seq <= room.generated ? madeUp(room, seq) : room.messages.at(seq - room.generated - 1);
}

// Finds a room by id alone, whether or not the user is in it, and gives null for an unknown id.
// The pointer goes into m_rooms and must not be kept across an addRoom().
StandinIm::Room* StandinIm::roomOf(const QString& id)
{
    for (Room& room : m_rooms) {
        if (room.id == id)
            return &room;
    }
    return nullptr;
}

// The stricter lookup, for actions that need a living room: the user must be a member and the room
// not disbanded. Both conditions matter, as a disbanded group can still hold its member list.
StandinIm::Room* StandinIm::memberRoomOf(const QString& id)
{
    Room* room = roomOf(id);
    return room && room->members.contains(kStandinMe) && room->phase != QLatin1String("disbanded") ? room
                                                                                                   : nullptr;
}

// The wider lookup, matching what roomList() shows: rooms the user is in, plus those that ended
// for the user and still carry the terminal event.
StandinIm::Room* StandinIm::listedRoomOf(const QString& id)
{
    Room* room = roomOf(id);
    return room && (room->members.contains(kStandinMe) || room->terminal) ? room : nullptr;
}

// Returns nothing when the path belongs to neither the document nor the IM service, so the caller
// can offer the request elsewhere. The order of tests matters: document paths are matched before
// the outage and token checks, so a simulated IM outage does not stop files from being served.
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
        return standinImError(503, "SERVICE_UNAVAILABLE", "the stand-in IM service is down");
    // Cutting three characters drops "/im" and keeps the slash, so "/im/room.read" becomes
    // "/room.read", the form used in the comparisons and the table below.
    const QString endpoint = request.path.mid(3);
    // The one call without a token: it may come after the identity signed out.
    if (endpoint == QLatin1String("/push.installation.revoke.lease"))
        return pushInstallation(request, endpoint);
    if (!StandinSignIn::hasStandinBearer(request))
        return standinImError(401, "UNAUTHORIZED", "no stand-in token");
    // Counted here rather than in roomList(), which is const and just builds the answer.
    if (endpoint == QLatin1String("/room.list.v2")) {
        ++m_roomListRequests;
        return roomList();
    }
    if (endpoint == QLatin1String("/ws.ticket")) {
        const QString roomId = request.queryValue(QStringLiteral("room_id"));
        if (!memberRoomOf(roomId))
            return standinImError(404, "ROOM_NOT_FOUND", "no such room");
        // The ticket carries the room id in its own text, after a fixed prefix. admitSocket() and
        // socketOpened() cut the same prefix off to find the room, so no table of issued tickets
        // is needed; all three places must agree on the format.
        return Reply::json(200,
                           ImWsTicket{.ticket = QLatin1String(kTokenPrefix) + QStringLiteral("ws-") + roomId,
                                      .expiresInSeconds = 300}
                               .toJson());
    }
    if (endpoint == QLatin1String("/profile.get"))
        return Reply::json(200, ImProfile{.principal = kStandinMe,
                                          .avatarUrl = m_profileAvatar.value_or(
                                              standinAvatarUrl(m_options.origin, kStandinMe)),
                                          .signature = m_signature}
                                    .toJson());
    // The bundle detail call shares the prefix but reads a bundle instead of sending one, so it is
    // kept out here and answered further down.
    if (endpoint.startsWith(QLatin1String("/message.forward"))
        && endpoint != QLatin1String("/message.forward.bundle.detail"))
        return forward(request, endpoint);
    // The lease revocation has the same prefix but was already answered above, before the token
    // check.
    if (endpoint.startsWith(QLatin1String("/push.installation.")))
        return pushInstallation(request, endpoint);
    using Handler = Reply (StandinIm::*)(const Request&);
    // Built once, on first use. An entry must have exactly this signature; calls whose method has
    // another shape, such as roomList() with no request, are routed by their own tests around the
    // table.
    static const QHash<QString, Handler> kHandlers{
        {QStringLiteral("/history.paginate"), &StandinIm::history},
        {QStringLiteral("/member.list"), &StandinIm::members},
        {QStringLiteral("/room.read"), &StandinIm::read},
        {QStringLiteral("/room.setting"), &StandinIm::roomSetting},
        {QStringLiteral("/message.recall"), &StandinIm::recall},
        {QStringLiteral("/message.transcript"), &StandinIm::voiceTranscript},
        {QStringLiteral("/message.listen"), &StandinIm::voiceListened},
        {QStringLiteral("/profile.signature.set"), &StandinIm::setSignature},
        {QStringLiteral("/profile.avatar.set"), &StandinIm::setProfileAvatar},
        {QStringLiteral("/direct.ensure"), &StandinIm::directEnsure},
        {QStringLiteral("/group.create"), &StandinIm::groupCreate},
        {QStringLiteral("/agent.direct.ensure"), &StandinIm::agentDirectEnsure},
        {QStringLiteral("/agent.room.add"), &StandinIm::agentRoomAdd},
        {QStringLiteral("/agent.room.remove"), &StandinIm::agentRoomRemove},
        {QStringLiteral("/agent.room.avatar.set"), &StandinIm::agentRoomAvatarSet},
        {QStringLiteral("/agent.invocation.retry"), &StandinIm::agentInvocationRetry},
        {QStringLiteral("/group.management.get"), &StandinIm::groupManagementView},
        {QStringLiteral("/member.batch.add"), &StandinIm::batchAddMembers},
        {QStringLiteral("/member.batch.remove"), &StandinIm::batchRemoveMembers},
        {QStringLiteral("/member.role.set"), &StandinIm::setMemberRole},
        {QStringLiteral("/room.owner.transfer"), &StandinIm::transferOwner},
        {QStringLiteral("/member.leave"), &StandinIm::leaveGroup},
        {QStringLiteral("/room.disband"), &StandinIm::disbandGroup},
        {QStringLiteral("/room.rename"), &StandinIm::renameRoom},
        {QStringLiteral("/terminal.ack"), &StandinIm::terminalAck},
        {QStringLiteral("/artifact.resolve"), &StandinIm::resolveArtifact},
    };
    if (const auto handler = kHandlers.constFind(endpoint); handler != kHandlers.cend())
        return (this->*(*handler))(request);
    if (endpoint == QLatin1String("/message.forward.bundle.detail"))
        return bundleDetail(request);
    if (endpoint == QLatin1String("/terminal.get"))
        return terminalGet(request);
    if (endpoint == QLatin1String("/agent.list"))
        return agentList();
    if (endpoint == QLatin1String("/agent.invocation.status"))
        return agentInvocationStatus(request);
    // The header tells an endpoint nobody serves apart from an ordinary 404 such as an unknown
    // room, which has the same status.
    return standinImError(404, "NOT_FOUND", "this stand-in does not serve it")
        .withHeader("X-Standin-Unserved", "1");
}

// Builds the whole list afresh from m_rooms, in the order the rooms were added, so a change made
// by another call shows in the next request.
Reply StandinIm::roomList() const
{
    ImRoomListV2 list{.schemaVersion = 2, .serverTime = standinIsoNow()};
    for (const Room& room : m_rooms) {
        // A room the user is no longer in stays listed only with the event that ended it.
        if (!room.members.contains(kStandinMe) && !room.terminal)
            continue;
        ImRoomSummaryV2 summary;
        summary.roomId = room.id;
        summary.title = room.title;
        summary.roomType = room.type;
        summary.scene = QStringLiteral("chat");
        summary.phase = room.phase;
        if (room.type == QLatin1String("direct")) {
            // The user is at index 0 and the peer at index 1. value() gives an empty string
            // instead of failing if a room has no second member.
            summary.directPeerPrincipal = room.members.value(1);
            summary.directPeerAvatarUrl = standinAvatarUrl(m_options.origin, room.members.value(1));
        } else if (const QString role = room.groupRoleOf(kStandinMe); !role.isEmpty()) {
            summary.groupRole = role;
        }
        summary.lastSeq = room.lastSeq();
        // Derived on each request, not stored: lastSeq 8 with readSeq 6 gives 2. The floor of zero
        // keeps a read position beyond the end from giving a negative count.
        summary.unreadMessageCount = std::max<qint64>(0, room.lastSeq() - room.readSeq);
        // A room with no messages has no last one to ask messageAt() for, so its creation time
        // stands in.
        summary.updatedAt = room.lastSeq() > 0 ? messageAt(room, room.lastSeq()).createdAt : room.createdAt;
        summary.pinnedAt = room.pinnedAt;
        summary.muted = room.muted;
        summary.hidden = room.hidden;
        if (room.terminal)
            summary.terminal = ImTerminalSummary{.terminalEventId = room.terminal->terminalEventId,
                                                 .kind = room.terminal->kind,
                                                 .actor = room.terminal->actor,
                                                 .occurredAt = room.terminal->occurredAt};
        list.rooms.append(summary);
    }
    return Reply::json(200, list.toJson());
}

// Pages backwards: before_seq is exclusive, and the page holds up to limit messages just below it,
// oldest first. With 120 messages and a limit of 50, the first page is 71 to 120, asking before 71
// gives 21 to 70, and asking before 21 gives 1 to 20 with hasMore false.
Reply StandinIm::history(const Request& request)
{
    Room* room = roomOf(request.queryValue(QStringLiteral("room_id")));
    if (!room)
        return standinImError(404, "ROOM_NOT_FOUND", "no such room");
    bool ok = false;
    qint64 before = request.queryValue(QStringLiteral("before_seq")).toLongLong(&ok);
    // A missing, unreadable, non-positive or too large value means the newest page. The bound is
    // lastSeq() + 1 because the number itself is excluded.
    if (!ok || before <= 0 || before > room->lastSeq() + 1)
        before = room->lastSeq() + 1;
    // An absent or unreadable limit reads as 0 and so becomes 1; anything above 200 is cut to 200.
    const qint64 limit = std::clamp<qint64>(request.queryValue(QStringLiteral("limit")).toLongLong(), 1, 200);
    // A long session pages back and forth without end; only the latest requests are kept.
    if (m_historyRequests.size() >= 10000)
        m_historyRequests.removeFirst();
    m_historyRequests.append(
        Json{{"room_id", room->id.toStdString()}, {"before_seq", before}, {"limit", limit}});
    ImHistoryPage page;
    // Stops at 1, the lowest sequence number, so the last page may be shorter than the limit. It
    // also settles hasMore, since a page starting at 1 has nothing before it.
    const qint64 first = std::max<qint64>(1, before - limit);
    for (qint64 seq = first; seq < before; ++seq)
        page.messages.append(messageAt(*room, seq));
    page.hasMore = first > 1;
    return Reply::json(200, page.toJson());
}

Reply StandinIm::members(const Request& request)
{
    // A disbanded group still names the people it had, for the list's picture of it; a room the
    // user left is no longer the user's to look into.
    Room* room = roomOf(request.queryValue(QStringLiteral("room_id")));
    if (!room || !room->members.contains(kStandinMe))
        return standinImError(404, "ROOM_NOT_FOUND", "no such room");
    Json list = Json::array();
    for (const QString& principal : room->members) {
        // Starts from values that suit a person; the branches below then replace the parts that
        // differ for an agent or for the user.
        ImMember member{.principal = principal,
                        .role = standinRoleOf(principal),
                        .presence = QStringLiteral("online"),
                        .status = 0,
                        .membershipEpoch = room->epochOf(principal),
                        .joinSeq = 1,
                        .displayNameSnapshot = standinDisplayName(principal),
                        .avatarUrl = standinAvatarUrl(m_options.origin, principal)};
        if (principal.startsWith(QLatin1String("agent:"))) {
            // The looks are keyed by the bare agent id, so the six characters of "agent:" are cut
            // off. An agent without an entry gets a default look with no picture, and the general
            // avatar set above stays.
            const AgentLook look = room->agentLooks.value(principal.mid(6));
            if (look.avatarUrl)
                member.avatarUrl = look.avatarUrl;
            member.agentAvatarCustomized = look.customized;
            member.agentProfileVersion = look.profileVersion;
        } else if (principal == kStandinMe) {
            // The user's picture and signature come from the live profile values, so a change made
            // through the profile calls shows in member lists too.
            member.avatarUrl = m_profileAvatar.value_or(*member.avatarUrl);
            member.signature = m_signature;
        }
        list.push_back(member.toJson());
    }
    return Reply::json(200, list);
}

// Moves the user's read position, from which roomList() works out the unread count. A request
// without an integer seq still succeeds and changes nothing.
Reply StandinIm::read(const Request& request)
{
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object() || !body->contains("room_id") || !(*body)["room_id"].is_string())
        return standinImError(400, "BAD_REQUEST", "room_id is missing");
    Room* room = roomOf(QString::fromStdString((*body)["room_id"].get<std::string>()));
    if (!room)
        return standinImError(404, "ROOM_NOT_FOUND", "no such room");
    const auto seq = body->find("seq");
    // The position moves forward and never past the last message. With readSeq 6 and lastSeq 8,
    // asking for 3 keeps 6 and asking for 20 gives 8, so a late or repeated request cannot make
    // messages unread again.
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
        return standinImError(400, "BAD_REQUEST", "no body");
    // A missing field and one that is not a string both come back empty, so the single check below
    // refuses either.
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
    // The record of this request, filled before any check so that refused recalls are noted as
    // well.
    Json entry{{"room_id", roomId.toStdString()},
               {"message_id", messageId},
               {"request_id", requestId.toStdString()}};
    // Each way out from here on goes through this, which adds the status and files the record. It
    // moves entry away, so it may be called once per request.
    const auto answer = [this, &entry](Reply reply) {
        entry["status"] = reply.status;
        m_recallRequests.append(std::move(entry));
        return reply;
    };
    if (roomId.isEmpty() || requestId.isEmpty() || requestId.size() > 128 || messageId <= 0)
        return answer(standinImError(400, "BAD_REQUEST", "room_id, message_id and request_id are required"));
    // A request id names one recall: the same id for another message is a different payload.
    if (const auto known = m_recallReplies.constFind(requestId); known != m_recallReplies.cend()) {
        // The room and message are joined into one key, such as "room-direct-zhou/12", and
        // compared with the key stored at the first recall.
        if (known->first != roomId + u'/' + QString::number(messageId))
            return answer(standinImError(409, "REQUEST_PAYLOAD_CONFLICT", "the request id was used"));
        // The stored answer is repeated with just the replayed flag changed; the message is not
        // touched and no second notice goes out.
        Json replayed = known->second;
        replayed["replayed"] = true;
        return answer(Reply::json(200, replayed));
    }
    Room* room = roomOf(roomId);
    if (!room)
        return answer(standinImError(404, "ROOM_NOT_FOUND", "no such room"));
    if (!room->members.contains(kStandinMe))
        return answer(standinImError(403, "NOT_MEMBER", "not a member of the room"));
    // Made-up history is not held, so it cannot be taken back.
    const auto found = std::find_if(room->messages.begin(), room->messages.end(),
                                    [messageId](const ImMessage& m) { return m.msgId == messageId; });
    if (found == room->messages.end())
        return answer(standinImError(404, "MESSAGE_NOT_FOUND", "no such message"));
    // Tested before the sender because a recall notice carries the user as its sender and would
    // otherwise pass the ownership test below.
    if (found->msgType == QLatin1String("system") || found->msgType == QLatin1String("management_event"))
        return answer(standinImError(409, "message_not_recallable", "this message cannot be recalled"));
    if (found->senderPrincipal != kStandinMe)
        return answer(standinImError(403, "CAPABILITY_DENIED", "only the sender may recall"));
    if (found->recalled) {
        // Taken back before under another request id: the recall stands, nothing is announced again.
        const ImMessage recalled = *found;
        // The search starts at the recalled message, since its notice was posted later and must
        // come after it. If none is found the answer reports 0, which is no real sequence number.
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

    // The same facts go into the message and its notice, so a client can match the two by
    // targetMessageId.
    const ImRecallInfo info{.targetMessageId = messageId,
                            .targetRoomSeq = found->roomSeq,
                            .actorPrincipal = kStandinMe,
                            .actorDisplay = standinDisplayName(kStandinMe),
                            .senderPrincipal = kStandinMe,
                            .senderDisplay = standinDisplayName(kStandinMe)};
    found->recalled = info;
    found->hasRecalledKey = true;
    const ImMessage recalled = *found; // `post` below may move the room's messages
    ImMessage notice{.msgType = QStringLiteral("system"), .senderPrincipal = kStandinMe};
    notice.system.recall = info;
    ImMessage& announced = post(*room, std::move(notice));
    // Set after post(), which works the role out from the sender and would have overwritten it
    // with the user's.
    announced.senderRole = QStringLiteral("system");
    const ImMessage sent = announced;
    // The notice comes from the user's own action, so the room is marked read up to it and the
    // recall adds nothing to the unread count.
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
    // Stored only after a success. A refused recall leaves no entry, so the same request id may be
    // tried again and is judged afresh.
    m_recallReplies.insert(requestId, {roomId + u'/' + QString::number(messageId), reply});
    return answer(Reply::json(200, reply));
}

// Serves three calls: one message, several as separate copies, or several as one card. All checks
// come before the first post, so a refused forward leaves the target room unchanged.
Reply StandinIm::forward(const Request& request, const QString& endpoint)
{
    const bool single = endpoint == QLatin1String("/message.forward");
    const bool bundle = endpoint == QLatin1String("/message.forward.bundle");
    if (!single && !bundle && endpoint != QLatin1String("/message.forward.batch"))
        return standinImError(404, "NOT_FOUND", "no such endpoint");
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return standinImError(400, "BAD_REQUEST", "no body");
    const auto text = [&body](const char* key) {
        const auto found = body->find(key);
        return found != body->end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                          : QString();
    };
    const QString requestId = text("request_id");
    Room* source = roomOf(text("source_room_id"));
    Room* target = roomOf(text("target_room_id"));
    // Both request forms end up in this one list: a single id gives a list of one. Entries that
    // are not integers are skipped and at most the first hundred are taken. An empty list is
    // refused below.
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
        return standinImError(400, "BAD_REQUEST", "request_id, source room and messages are required");
    if (!target || target->id == source->id)
        return standinImError(404, "TARGET_UNAVAILABLE", "no such target room");
    // Recorded after the rooms are known to exist but before the replay check, so a repeated
    // request appears again in the record.
    Json asked{{"endpoint", endpoint.toStdString()},
               {"request_id", requestId.toStdString()},
               {"source_room_id", source->id.toStdString()},
               {"source_msg_ids", Json::array()},
               {"target_room_id", target->id.toStdString()}};
    for (qint64 id : ids)
        asked["source_msg_ids"].push_back(id);
    m_forwards.append(asked);
    // A known request id gets its first answer back, marked as replayed, and nothing is posted
    // twice.
    if (const auto replayed = m_forwardReplies.constFind(requestId);
        replayed != m_forwardReplies.constEnd()) {
        Json again = *replayed;
        again["replayed"] = true;
        return Reply::json(200, again);
    }
    // Collected in the order the ids were asked, not in room order, and as copies. Made-up history
    // is not in the stored list, so its ids are not found here.
    QList<ImMessage> originals;
    for (qint64 id : std::as_const(ids)) {
        for (const ImMessage& message : std::as_const(source->messages)) {
            if (message.msgId == id && !message.recalled)
                originals.append(message);
        }
    }
    // All or nothing: one unknown or recalled message makes the counts differ and refuses the
    // whole forward. An id listed twice is found twice, so the counts still agree and it is
    // forwarded twice.
    if (originals.size() != ids.size())
        return standinImError(409, "FORWARD_INVALID", "some messages cannot be forwarded");
    Json answer;
    if (bundle) {
        ImMessage card{.msgType = QStringLiteral("forward_bundle"),
                       .senderPrincipal = kStandinMe,
                       .content = QStringLiteral("%1的聊天记录").arg(source->title)};
        for (const ImMessage& original : std::as_const(originals)) {
            // The card previews the first three messages even when it stands for more.
            if (card.bundlePreview.size() < 3)
                card.bundlePreview.append(ImBundlePreview{
                    .senderDisplayName = standinDisplayName(original.senderPrincipal.value_or(QString())),
                    .summary = original.content.value_or(QString())});
        }
        const ImMessage& posted = post(*target, std::move(card));
        broadcast(*target, posted);
        // The card's own message id doubles as the bundle id, so no separate numbering exists for
        // bundles.
        answer = ImForwardResult{.targetMessageId = *posted.msgId,
                                 .roomSeq = posted.roomSeq,
                                 .bundleId = *posted.msgId}
                     .toJson();
    } else {
        QList<qint64> made;
        qint64 firstSeq = 0;
        for (const ImMessage& original : std::as_const(originals)) {
            // Takes just the type and content. The user becomes the sender, and mentions or a
            // quoted reply of the original do not come along.
            ImMessage copy{
                .msgType = original.msgType, .senderPrincipal = kStandinMe, .content = original.content};
            const ImMessage& posted = post(*target, std::move(copy));
            broadcast(*target, posted);
            made.append(*posted.msgId);
            // Zero marks "not set yet", which works because sequence numbers start at 1. Later
            // copies follow directly, so the first number locates the whole batch.
            if (firstSeq == 0)
                firstSeq = posted.roomSeq;
        }
        answer = single ? ImForwardResult{.targetMessageId = made.first(), .roomSeq = firstSeq}.toJson()
                        : ImForwardBatchResult{.targetMessageIds = made, .firstRoomSeq = firstSeq}.toJson();
    }
    // Reached only when the forward succeeded, so a refused request id is free to be used again.
    m_forwardReplies.insert(requestId, answer);
    return Reply::json(200, answer);
}

// Lists the stored messages of one room for inspection. Made-up history is left out, recalled
// messages keep their content and are flagged, and an unknown room gives an empty array.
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

std::optional<testing::FakeWebSocketServer::Refusal>
StandinIm::admitSocket(const testing::FakeWebSocketServer::Handshake& handshake)
{
    // Returning nothing admits the socket. An outage is answered 503 before the ticket is looked
    // at, so a client can tell it from the 401 of a ticket that is malformed or names no known
    // room.
    if (m_down)
        return testing::FakeWebSocketServer::Refusal{.status = 503};
    const QString ticket = handshake.queryValue(QStringLiteral("ticket"));
    const QString prefix = QLatin1String(kTokenPrefix) + QStringLiteral("ws-");
    if (!ticket.startsWith(prefix) || !roomOf(ticket.mid(prefix.size())))
        return testing::FakeWebSocketServer::Refusal{.status = 401};
    return std::nullopt;
}

// Ties the connection to its room and sends what it missed. The room is read from the ticket
// again, because admitSocket() keeps nothing.
void StandinIm::socketOpened(int connection, const testing::FakeWebSocketServer::Handshake& handshake)
{
    const QString prefix = QLatin1String(kTokenPrefix) + QStringLiteral("ws-");
    Room* room = roomOf(handshake.queryValue(QStringLiteral("ticket")).mid(prefix.size()));
    if (!room)
        return;
    // Recorded before the backlog goes out; from here on broadcast() reaches this connection and
    // frames from it are accepted.
    m_socketRooms.insert(connection, room->id);
    // What the socket missed since the sequence number it resumes from.
    const qint64 resume = handshake.queryValue(QStringLiteral("resume_from_seq")).toLongLong();
    // Sends from the message after the resume point, but at most the latest 200. With lastSeq
    // 1000, resuming from 950 sends 951 to 1000, while resuming from 100 or giving no value sends
    // 801 to 1000. Anything older has to come from history().
    for (qint64 seq = std::max<qint64>(resume + 1, room->lastSeq() - 199); seq <= room->lastSeq(); ++seq) {
        // A negative resume value can start the loop at or below zero, where no message exists;
        // those steps are skipped.
        if (seq > 0)
            m_sockets.sendText(ImUpFrame::encode(ImDownFrame{.type = ImDownFrame::kMessageType,
                                                             .message = messageAt(*room, seq)}
                                                     .toJson()),
                               connection);
    }
}

void StandinIm::dropSockets()
{
    // Works on a copy of the keys, since dropping a socket can lead to the disconnected handler,
    // which removes entries from m_socketRooms.
    const QList<int> open = m_socketRooms.keys();
    for (int connection : open)
        m_sockets.drop(connection);
}

// Makes a message arrive from the other side on demand. The read position is left alone, so it
// counts as unread. The returned values let the caller recognise the message later.
Json StandinIm::postFromPeer()
{
    // Used without a null check, so the id must stay the same as the one seed() creates.
    Room* room = roomOf(QStringLiteral("room-direct-zhou"));
    const ImMessage& message = post(*room, ImMessage{.msgType = QStringLiteral("text"),
                                                     .senderPrincipal = kStandinZhou,
                                                     .content = QStringLiteral("样衣明天寄出，请查收")});
    broadcast(*room, message);
    return Json{{"room_id", room->id.toStdString()},
                {"msg_id", *message.msgId},
                {"room_seq", message.roomSeq},
                {"content", message.content->toStdString()}};
}

// Sends one stored message to each connected socket following the room, the sender's own included:
// that is how the sender learns the id and sequence number given to it, with corrId to match it to
// what was sent.
void StandinIm::broadcast(const Room& room, const ImMessage& message)
{
    const QString frame =
        ImUpFrame::encode(ImDownFrame{.type = ImDownFrame::kMessageType, .message = message}.toJson());
    for (auto it = m_socketRooms.cbegin(); it != m_socketRooms.cend(); ++it) {
        // An entry stays in the map until the disconnect is signalled, so a socket may already be
        // closed while still listed.
        if (it.value() == room.id && m_sockets.isConnected(it.key()))
            m_sockets.sendText(frame, it.key());
    }
}

void StandinIm::onSocketText(int connection, const QString& text)
{
    // A socket callback: nothing may be thrown back into Qt.
    try {
        // Reading a field with value() throws when it holds another type than its default, for
        // example a number as "type". Those reads come before anything is posted, so such a frame
        // is dropped without a trace in the room.
        handleSocketText(connection, text);
    } catch (const std::exception& error) {
        qWarning("standin: room frame not handled: %s", error.what());
    }
}

// Turns a "send" frame into a stored message, passes it to the room's sockets and, if the agent
// was addressed, starts its run.
void StandinIm::handleSocketText(int connection, const QString& text)
{
    const QString roomId = m_socketRooms.value(connection);
    // Membership is checked anew for each frame, so a socket still open after the user left or the
    // group was disbanded can no longer post. An unknown connection finds no room either.
    Room* room = memberRoomOf(roomId);
    const std::optional<Json> frame = parseOutsideJson(text);
    if (!room || !frame || !frame->is_object() || frame->value("type", std::string()) != "send")
        return; // acks and anything else need no answer
    // A frame without msg_type counts as text. corrId is the client's own mark and is stored
    // unchanged, so the broadcast copy carries it back.
    ImMessage message{.msgType = QString::fromStdString(frame->value("msg_type", std::string("text"))),
                      .senderPrincipal = kStandinMe,
                      .content = QString::fromStdString(frame->value("text", std::string())),
                      .corrId = QString::fromStdString(frame->value("corr_id", std::string()))};
    // The agent is called either by its name written after an @ in the text or by a structured
    // mention below; one of the two is enough.
    bool mentionsAgent = message.content->contains(QLatin1Char('@') + kStandinAgentName);
    if (const auto mentions = frame->find("mentions"); mentions != frame->end() && mentions->is_array()) {
        for (const Json& mention : *mentions) {
            if (!mention.is_object())
                continue;
            message.mentions.append(ImMention::fromJson(mention));
            mentionsAgent =
                mentionsAgent
                || (message.mentions.last().isAgent() && message.mentions.last().id == kStandinAgentId);
        }
    }
    if (const auto reply = frame->find("reply_to"); reply != frame->end() && reply->is_object())
        message.reply = ImReplyRef::fromJson(*reply);
    // Counts messages with a structured mention of the agent, once per message however many it
    // holds. A name typed only in the text starts a run but is not counted.
    if (std::any_of(message.mentions.cbegin(), message.mentions.cend(), [](const ImMention& mention) {
            return mention.isAgent() && mention.id == kStandinAgentId;
        }))
        ++m_agentMentions;
    // A copy, because the agent run started below gets it and further posts to the room may move
    // the stored one.
    const ImMessage sent = post(*room, std::move(message));
    if (sent.msgType == QLatin1String("file"))
        m_sentFiles.append(Json{{"room_id", roomId.toStdString()},
                                {"msg_type", sent.msgType.toStdString()},
                                {"content", sent.content.value_or(QString()).toStdString()}});
    broadcast(*room, sent);
    // Sending marks the room read up to the user's own message, including anything unread before
    // it.
    room->readSeq = sent.roomSeq;
    // Comes last so that the question is stored and sent out before the run begins. After the
    // agent has been removed from the room, a mention is delivered as ordinary text.
    if (mentionsAgent && room->members.contains(kStandinAgent))
        startAgentRun(*room, sent);
}

} // namespace vandrel::standin
