// The room, history and room-state operations of ImClient.
#include "net/im/im_client.h"

#include "base/errors.h"
#include "net/im/im_argument_checks.h"
#include "records/im/im_errors.h"
#include "records/im/im_history.h"
#include "records/im/im_member_records.h"
#include "records/im/im_room_records.h"

namespace vandrel {

namespace {

const QString kObservedLastSeq = QStringLiteral("observedLastSeq");

// Runs before anything is sent, and the order of the checks decides which error a caller sees.
// With hidden unset and observedLastSeq -1 the message is "must be non-negative"; with 5 it is "is
// only valid when hidden=true". hidden=true with 0 passes.
void checkRoomSetting(const ImRoomSettingChange& change)
{
    // An absent hidden counts as false, so a change that leaves hiding alone may not carry
    // observedLastSeq either.
    const bool hiding = change.hidden.value_or(false);
    if (hiding && !change.observedLastSeq)
        throw ArgumentError(kObservedLastSeq, QStringLiteral("is required when hidden=true"));
    if (change.observedLastSeq && *change.observedLastSeq < 0)
        throw ArgumentError(kObservedLastSeq, QStringLiteral("must be non-negative"),
                            QString::number(*change.observedLastSeq));
    if (change.observedLastSeq && !hiding)
        throw ArgumentError(kObservedLastSeq, QStringLiteral("is only valid when hidden=true"),
                            QString::number(*change.observedLastSeq));
}

// The trimmed members, first occurrence kept, in the order given.
Json uniqueMembers(const QStringList& members)
{
    QStringList unique;
    for (const QString& member : members) {
        // Trimming comes before the comparison, so " a ", "b", "a" gives "a", "b". The comparison
        // is case-sensitive.
        const QString trimmed = ImArgumentChecks::requireNonEmpty(member, QStringLiteral("member"));
        if (!unique.contains(trimmed))
            unique.append(trimmed);
    }
    // Each pass of the loop either throws or leaves at least one entry, so this can be true only
    // when the caller gave no members.
    if (unique.isEmpty())
        throw ArgumentError(QStringLiteral("members"), QStringLiteral("must not be empty"));
    Json json = Json::array();
    for (const QString& member : unique)
        json.push_back(utf8Of(member));
    return json;
}

} // namespace

// Hands back the pipeline's task without being a coroutine itself. The decoder captures nothing,
// so it can run on a pool thread without touching this client. A reply that is not an object is
// decoded as {}.
QCoro::Task<ImRoomListV2> ImClient::roomListV2()
{
    // Ten thousand rooms take tens of milliseconds to decode: that happens off the UI thread.
    return ImRequestPipeline::getDecodedInPool<ImRoomListV2>(
        m_pipeline, QStringLiteral("/room.list.v2"),
        [](const Json& reply) { return ImRoomListV2::fromJson(reply.is_object() ? reply : Json::object()); });
}

QCoro::Task<ImHistoryPage> ImClient::historyPaginate(QString roomId, qint64 limit,
                                                     std::optional<qint64> beforeSeq)
{
    ImRequestPipeline::Query query = queryWith(QStringLiteral("room_id"), roomId);
    // Tests for presence, not value: a beforeSeq of 0 is still sent, and leaving it out drops the
    // parameter altogether.
    if (beforeSeq)
        query.append({QStringLiteral("before_seq"), QString::number(*beforeSeq)});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    // A page of messages is parsed and decoded off the UI thread: a room paged through deep
    // history would otherwise stall the window at every page.
    return ImRequestPipeline::getDecodedInPool<ImHistoryPage>(
        m_pipeline, QStringLiteral("/history.paginate"),
        [](const Json& reply) { return ImHistoryPage::fromJson(reply.is_object() ? reply : Json::object()); },
        std::move(query));
}

QCoro::Task<QList<ImMember>> ImClient::memberList(QString roomId)
{
    const std::optional<Json> reply =
        co_await get(QStringLiteral("/member.list"), queryWith(QStringLiteral("room_id"), roomId));
    // The pointer refers to the local reply, which stays in the coroutine frame until decoding is
    // done. An absent reply goes on as nullptr.
    co_return ImRoomSummary::decodeList(reply ? &*reply : nullptr, &ImMember::fromJson);
}

QCoro::Task<ImBundleDetail> ImClient::bundleDetail(qint64 messageId)
{
    const std::optional<Json> reply =
        co_await get(QStringLiteral("/message.forward.bundle.detail"),
                     queryWith(QStringLiteral("message_id"), QString::number(messageId)));
    co_return ImBundleDetail::fromJson(asObject(reply));
}

QCoro::Task<ImDirectRoom> ImClient::directEnsure(QString target)
{
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/direct.ensure"), jsonWith("target", utf8Of(target)));
    co_return ImDirectRoom::fromJson(asObject(reply));
}

// Both the request id and the members are checked before the post, so bad arguments send nothing;
// the ArgumentError surfaces when the task is awaited. The title goes out as given.
QCoro::Task<ImCreatedRoom> ImClient::roomCreateHumanGroup(QString clientRequestId, QStringList members,
                                                          QString title)
{
    const QString requestId =
        ImArgumentChecks::requireNonEmpty(clientRequestId, QStringLiteral("clientRequestId"));
    Json body = Json::object();
    body["title"] = utf8Of(title);
    body["members"] = uniqueMembers(members);
    body["client_request_id"] = utf8Of(requestId);
    const std::optional<Json> reply = co_await post(QStringLiteral("/group.create"), std::move(body));
    ImCreatedRoom room = ImCreatedRoom::fromJson(asObject(reply));
    // The HTTP exchange has succeeded by now, so the error carries no status. Throwing does not
    // undo what the service did with the request.
    if (room.phase != QLatin1String("active"))
        throw ImApiException(ImErrorKind::unknown, std::nullopt, QStringLiteral("unexpected group phase"));
    co_return room;
}

QCoro::Task<ImRoomReadResult> ImClient::roomRead(QString roomId, qint64 seq)
{
    Json body = Json::object();
    body["room_id"] = utf8Of(roomId);
    body["seq"] = seq;
    const std::optional<Json> reply = co_await post(QStringLiteral("/room.read"), std::move(body));
    // The room and seq asked for go to the decoder along with the reply, so roomId must be copied
    // into the body above, not moved.
    co_return ImRoomReadResult::fromJson(asObject(reply), roomId, seq);
}

// Sends just the fields the change holds, since absent and false differ: pinned=false goes out as
// false, while an unset pinned is left out. Hiding with observedLastSeq 42 sends room_id,
// hidden=true and observed_last_seq=42.
QCoro::Task<ImRoomSetting> ImClient::roomSetting(QString roomId, ImRoomSettingChange change)
{
    checkRoomSetting(change);
    Json body = Json::object();
    body["room_id"] = utf8Of(roomId);
    if (change.pinned)
        body["pinned"] = *change.pinned;
    if (change.muted)
        body["muted"] = *change.muted;
    if (change.hidden)
        body["hidden"] = *change.hidden;
    if (change.observedLastSeq)
        body["observed_last_seq"] = *change.observedLastSeq;
    const std::optional<Json> reply = co_await post(QStringLiteral("/room.setting"), std::move(body));
    co_return ImRoomSetting::fromJson(asObject(reply));
}

} // namespace vandrel
