// The stand-in IM service's rooms as the user arranges them: new direct rooms and groups, the
// user's settings of a room, the profile, voice messages, forwarded records and push.
#include "records/im/im_history.h"
#include "records/im/im_room_records.h"
#include "records/wire_rules.h"
#include "standin_directory.h"
#include "standin_im.h"
#include "standin_im_rules.h"

#include <algorithm>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// Gives three answers: true, false or JSON null. A missing key and a value that is not a boolean
// both become null, so roomSetting can tell "leave this alone" from an explicit false, and can put
// the result into its request record as it is.
Json roomsOptionalBool(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_boolean() ? *it : Json(nullptr);
}

} // namespace

// Asking twice for the same colleague gives the same room: the first call creates it and answers
// created=true, later ones find it by its members and answer created=false. The user's own
// principal is refused along with unknown ones, so no direct room has the user on both sides.
StandinIm::Reply StandinIm::directEnsure(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    const QString target = body ? standinText(*body, "target") : QString();
    if (!StandinDirectory::nameOf(target) || target == kStandinMe)
        return standinImError(400, "BAD_REQUEST", "no such colleague");
    // Recorded before the lookup, so a repeat that finds an existing room is counted too, while a
    // refused target is not.
    m_directTargets.append(target);
    for (const Room& room : std::as_const(m_rooms)) {
        // The lists are compared in order, so this matches only rooms that hold the user first and
        // the colleague second. The addRoom call below passes them in that order; swapping them
        // there would make each repeat create another room.
        if (room.type == QLatin1String("direct") && room.members == QStringList{kStandinMe, target})
            return Reply::json(200, ImDirectRoom{.roomId = room.id, .created = false}.toJson());
    }
    // The id takes what follows the first colon of the principal: "staff:1002" gives
    // "room-direct-1002".
    Room& room = addRoom(QStringLiteral("room-direct-") + target.section(u':', 1), standinDisplayName(target),
                         QStringLiteral("direct"), {kStandinMe, target});
    room.createdAt = standinIsoNow();
    return Reply::json(200, ImDirectRoom{.roomId = room.id, .created = true}.toJson());
}

// client_request_id makes a retry harmless: the first request with an id creates the group and
// later ones with that id get the same room back. The title and members of a retry are checked for
// presence or read, but change nothing.
StandinIm::Reply StandinIm::groupCreate(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    const QString title = standinText(*body, "title");
    QStringList members;
    if (const auto list = body->find("members"); list != body->end() && list->is_array()) {
        // Entries that are not strings are dropped rather than refused. A list with nothing else
        // in it ends up empty and fails the check below, just like a missing list or one that is
        // not an array.
        for (const Json& member : *list) {
            if (member.is_string())
                members.append(QString::fromStdString(member.get<std::string>()));
        }
    }
    // An empty title passes; only the request id and at least one member are demanded.
    if (requestId.isEmpty() || members.isEmpty())
        return standinImError(400, "BAD_REQUEST", "client_request_id and members are required");
    QString roomId = m_groupRequests.value(requestId);
    if (roomId.isEmpty()) {
        // The size is read before the insert, so the first group becomes "room-group-1" and the
        // second "room-group-2".
        roomId = QStringLiteral("room-group-%1").arg(m_groupRequests.size() + 1);
        m_groupRequests.insert(requestId, roomId);
        Room& room = addRoom(roomId, title, QStringLiteral("group"), QStringList{kStandinMe} + members);
        room.createdAt = standinIsoNow();
        room.owner = kStandinMe;
        // This record keeps the members as the client sent them, without the user, whereas the
        // room itself has the user put in front. It is written only on creation, so a retry adds
        // no second entry.
        Json group = Json::object();
        group["title"] = title.toStdString();
        Json principals = Json::array();
        for (const QString& member : std::as_const(members))
            principals.push_back(member.toStdString());
        group["members"] = std::move(principals);
        m_createdGroups.append(std::move(group));
    }
    // New and repeated requests both read the room back here, so a retry answers with the time of
    // the first creation and not the current one.
    const Room* room = roomOf(roomId);
    return Reply::json(
        200, ImCreatedRoom{.roomId = roomId, .phase = QStringLiteral("active"), .createdAt = room->createdAt}
                 .toJson());
}

// Serves one bundle, the one whose message id is m_bundleMessageId. The ok flag is needed because
// toLongLong gives 0 for a missing or malformed number, which must not be taken for an id.
StandinIm::Reply StandinIm::bundleDetail(const Request& request) const
{
    bool ok = false;
    const qint64 messageId = request.queryValue(QStringLiteral("message_id")).toLongLong(&ok);
    if (!ok || messageId != m_bundleMessageId)
        return standinImError(404, "not_found", "no such bundle");
    // Fixed dates across two days, so the viewer shows two date separators.
    const auto item = [](qint64 ordinal, const char* sender, const char* sentAt, const QString& text) {
        return ImBundleItem{.ordinal = ordinal,
                            .senderDisplayName = QString::fromUtf8(sender),
                            .sentAt = QString::fromLatin1(sentAt),
                            .renderType = QStringLiteral("text"),
                            .text = text};
    };
    // The count is written by hand next to the items, so adding or removing an item means changing
    // it too.
    const ImBundleDetail detail{
        .title = QStringLiteral("聊天记录"),
        .count = 4,
        .items = {item(1, "陈刚", "2025-03-07T03:10:00Z", QStringLiteral("春季面料样品已寄出")),
                  item(2, "周敏", "2025-03-07T03:12:00Z", QStringLiteral("收到，周五前确认颜色")),
                  item(3, "陈刚", "2025-03-08T02:05:00Z", QStringLiteral("藏青和米白各要三百米")),
                  item(4, "周敏", "2025-03-08T02:20:00Z", QStringLiteral("好的，已下单"))}};
    return Reply::json(200, detail.toJson());
}

// The key has to be present as a string, because standinText would turn a missing one into empty
// text and a malformed request would then pass for an empty signature. The reply carries the
// normalized text, or null when normalizing leaves none, so the client sees what was stored.
StandinIm::Reply StandinIm::setSignature(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body || !body->is_object() || !body->contains("signature") || !body->at("signature").is_string())
        return standinImError(400, "BAD_REQUEST", "signature is required");
    m_signature = normalizeImSignature(standinText(*body, "signature"));
    return Reply::json(200,
                       Json{{"signature", m_signature ? Json(m_signature->toStdString()) : Json(nullptr)}});
}

StandinIm::Reply StandinIm::setProfileAvatar(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    // Trimmed before the check, so surrounding spaces neither cause a refusal nor get stored. A
    // missing body gives an empty address, which fails the prefix check below; that check is
    // case-sensitive.
    const QString url = body ? standinText(*body, "avatar_url").trimmed() : QString();
    if (!url.startsWith(QLatin1String("https://")))
        return standinImError(400, "BAD_REQUEST", "an https avatar_url is required");
    m_profileAvatar = url;
    return Reply::json(200, Json{{"avatar_url", url.toStdString()}});
}

// The service's rules of a room setting: hiding names the newest message the user saw and
// needs it; a room is hidden until something newer than that arrives.
StandinIm::Reply StandinIm::roomSetting(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    // What the client asked for, kept apart from what the room becomes. Settings that were not
    // sent stand as null.
    Json asked{{"room_id", standinText(*body, "room_id").toStdString()},
               {"pinned", roomsOptionalBool(*body, "pinned")},
               {"muted", roomsOptionalBool(*body, "muted")},
               {"hidden", roomsOptionalBool(*body, "hidden")}};
    // Adds the status to the record and stores it before passing the reply on. Each return below
    // goes through it, so refused requests are recorded as well; a new return has to do the same.
    // A request without a readable body is answered earlier and leaves no record.
    const auto answer = [&](Reply reply) {
        asked["status"] = reply.status;
        m_settingRequests.append(asked);
        return reply;
    };
    // A room that ended for the user stays in the list and is shown or hidden like any other.
    Room* room = listedRoomOf(standinText(*body, "room_id"));
    if (!room)
        return answer(standinImError(404, "ROOM_NOT_FOUND", "no such room"));
    const Json hidden = roomsOptionalBool(*body, "hidden");
    const std::optional<qint64> observed = standinInteger(*body, "observed_last_seq");
    // Checked before anything is changed, so a refused request leaves the pin and mute as they
    // were. hidden=true with 12 passes; hidden=true with -1 or with no number is refused, and so
    // is any number sent with hidden=false or without hidden.
    if ((hidden == Json(true) && (!observed || *observed < 0)) || (hidden != Json(true) && observed))
        return answer(standinImError(400, "BAD_REQUEST", "observed_last_seq goes with hidden=true only"));
    // Null leaves the pin alone and false clears it. Pinning a room that is already pinned gives
    // it a new time.
    if (const Json pinned = roomsOptionalBool(*body, "pinned"); pinned.is_boolean())
        room->pinnedAt = pinned.get<bool>() ? std::optional<QString>(standinIsoNow()) : std::nullopt;
    if (const Json muted = roomsOptionalBool(*body, "muted"); muted.is_boolean())
        room->muted = muted.get<bool>();
    // With a last seq of 12, having seen 12 hides the room, while having seen 11 leaves it shown
    // even though hiding was asked for; the reply tells the resulting state. observed is read only
    // when hidden is true, and the check above has made sure it is there then.
    if (hidden.is_boolean()) {
        // Something newer than what the user saw shows the room again at once.
        room->hidden = hidden.get<bool>() && *observed >= room->lastSeq();
    }
    return answer(Reply::json(200, ImRoomSetting{.roomId = room->id,
                                                 .pinnedAt = room->pinnedAt,
                                                 .muted = room->muted,
                                                 .hidden = room->hidden}
                                       .toJson()));
}

// Answers each voice message with the same fixed text and keeps it on the message, so the room's
// own copy carries the transcript afterwards. Without a usable msg_id no message matches and the
// search ends in the 404.
StandinIm::Reply StandinIm::voiceTranscript(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    const std::optional<qint64> id = body ? standinInteger(*body, "msg_id") : std::nullopt;
    for (Room& room : m_rooms) {
        // Rooms the user is not a member of are passed over, so a message there gets the same
        // answer as an unknown id.
        if (!room.members.contains(kStandinMe))
            continue;
        for (ImMessage& message : room.messages) {
            if (!id || message.msgId != *id)
                continue;
            // The content is searched as text, not parsed, so the kind must be written without a
            // space after the colon: "kind":"voice" is found, "kind": "voice" is not.
            if (message.msgType != QLatin1String("file") || !message.content
                || !message.content->contains(QStringLiteral("\"kind\":\"voice\"")))
                return standinImError(409, "NOT_VOICE", "not a voice message");
            message.voiceTranscript = ImVoiceTranscript{.status = QStringLiteral("ok"),
                                                        .text = QStringLiteral("样衣明天到，请安排打版")};
            return Reply::json(200, message.voiceTranscript->toJson());
        }
    }
    return standinImError(404, "MESSAGE_NOT_FOUND", "no such message");
}

// Finds the message as voiceTranscript does, within the user's rooms only. Marking it again
// changes nothing and gives the same answer.
StandinIm::Reply StandinIm::voiceListened(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    const std::optional<qint64> id = body ? standinInteger(*body, "msg_id") : std::nullopt;
    for (Room& room : m_rooms) {
        if (!room.members.contains(kStandinMe))
            continue;
        for (ImMessage& message : room.messages) {
            if (id && message.msgId == *id) {
                message.listened = true;
                return Reply::json(200, Json{{"listened", true}});
            }
        }
    }
    return standinImError(404, "MESSAGE_NOT_FOUND", "no such message");
}

// Push installations are taken and revoked; a revoke with the lease needs no token, since it
// may come after the identity that registered the installation signed out.
StandinIm::Reply StandinIm::pushInstallation(const Request& request, const QString& endpoint)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString instance = standinText(*body, "app_instance_id");
    if (endpoint == QLatin1String("/push.installation.upsert")) {
        if (instance.isEmpty() || standinText(*body, "revoke_lease").isEmpty())
            return standinImError(400, "BAD_REQUEST", "app_instance_id and revoke_lease are required");
        // A second upsert of the same instance replaces its lease, so the earlier lease no longer
        // revokes it. The installation number below still goes up each time.
        m_pushLeases.insert(instance, standinText(*body, "revoke_lease"));
        return Reply::json(200, Json{{"installation_id", ++m_pushInstallations}, {"provider_ready", false}});
    }
    if (endpoint == QLatin1String("/push.installation.revoke.lease")) {
        // contains is needed: value gives empty text for an unknown instance and standinText gives
        // the same for a missing lease, so the two would otherwise match.
        const bool known = m_pushLeases.contains(instance)
                           && m_pushLeases.value(instance) == standinText(*body, "revoke_lease");
        if (!known)
            return standinImError(403, "CAPABILITY_DENIED", "no installation with that lease");
        m_pushLeases.remove(instance);
        return Reply::json(200, Json{{"revoked", true}});
    }
    // Here the instance id alone decides. Revoking one that is unknown or already gone still
    // answers 200, with revoked=false.
    if (endpoint == QLatin1String("/push.installation.revoke"))
        return Reply::json(200, Json{{"revoked", m_pushLeases.remove(instance) > 0}});
    return standinImError(404, "NOT_FOUND", "this stand-in does not serve it");
}

} // namespace vandrel::standin
