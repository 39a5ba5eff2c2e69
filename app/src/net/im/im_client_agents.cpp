// The agent operations of ImClient.
#include "net/im/im_client.h"

#include "base/errors.h"
#include "net/im/im_argument_checks.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_room_records.h"

namespace vandrel {

// Turns agent requests into JSON bodies, posts them and decodes the replies into typed records.
// The argument checks run before post is reached, so a refused call sends nothing; since these are
// coroutines, the exception is held in the task and surfaces when the caller awaits it. Parameters
// are taken by value so that they stay valid in the coroutine frame while post is suspended.
// Absent optional input, such as an empty query or cursor, is left out of the body instead of
// being sent empty.
QCoro::Task<ImAgentPage> ImClient::agentList(std::optional<QString> cursor, qint64 limit, QString query)
{
    Json body = Json::object();
    if (!query.isEmpty())
        body["query"] = utf8Of(query);
    if (cursor && !cursor->isEmpty())
        body["cursor"] = utf8Of(*cursor);
    body["limit"] = limit;
    const std::optional<Json> reply = co_await post(QStringLiteral("/agent.list"), std::move(body));
    co_return ImAgentPage::fromJson(asObject(reply));
}

// The body carries the value the check returns, not the raw argument.
QCoro::Task<ImAgentDirectResult> ImClient::agentDirectEnsure(QString agentId)
{
    Json body = Json::object();
    body["agent_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(agentId, "agentId"));
    const std::optional<Json> reply = co_await post(QStringLiteral("/agent.direct.ensure"), std::move(body));
    co_return ImAgentDirectResult::fromJson(asObject(reply));
}

// The room is checked first, then the agent, then the request id, so with several bad arguments
// the room is the one reported.
QCoro::Task<ImAgentRoomAddResult> ImClient::agentRoomAdd(QString agentId, QString clientRequestId,
                                                         QString roomId)
{
    Json body = Json::object();
    body["room_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(roomId, "roomId"));
    body["agent_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(agentId, "agentId"));
    body["client_request_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(clientRequestId, "clientRequestId"));
    const std::optional<Json> reply = co_await post(QStringLiteral("/agent.room.add"), std::move(body));
    co_return ImAgentRoomAddResult::fromJson(asObject(reply));
}

// The epoch goes out with the request as the membership state the caller believes in. It is
// checked ahead of both ids.
QCoro::Task<ImAgentRoomRemoveResult> ImClient::agentRoomRemove(QString agentId,
                                                               qint64 expectedMembershipEpoch, QString roomId)
{
    ImArgumentChecks::requirePositive(expectedMembershipEpoch, QStringLiteral("expectedMembershipEpoch"));
    Json body = Json::object();
    body["room_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(roomId, "roomId"));
    body["agent_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(agentId, "agentId"));
    body["expected_membership_epoch"] = expectedMembershipEpoch;
    const std::optional<Json> reply = co_await post(QStringLiteral("/agent.room.remove"), std::move(body));
    co_return ImAgentRoomRemoveResult::fromJson(asObject(reply));
}

// Mode and URL have to agree: "custom" needs a URL, "default" must not have one. That pairing is
// settled before the three ids are looked at.
QCoro::Task<ImAgentRoomAvatarResult>
ImClient::agentRoomAvatarSet(QString agentId, std::optional<QString> avatarUrl, QString clientRequestId,
                             qint64 expectedVersion, QString mode, QString roomId)
{
    const bool custom = mode == QLatin1String("custom");
    // The mode comparison is exact, so "Custom" is refused. Version 0 passes here, unlike the
    // epoch and attempt arguments elsewhere, which must be positive; -1 is refused.
    if (expectedVersion < 0 || (!custom && mode != QLatin1String("default")))
        throw ArgumentError(QString(), QStringLiteral("invalid Agent avatar request"));
    // Trimming comes before both emptiness tests, so a URL made only of spaces counts as empty:
    // refused for "custom", accepted for "default".
    if (avatarUrl)
        avatarUrl = imTrimmed(*avatarUrl);
    const QString avatarName = QStringLiteral("avatarUrl");
    if (custom && (!avatarUrl || avatarUrl->isEmpty()))
        throw ArgumentError(avatarName, QStringLiteral("must not be empty"), avatarUrl.value_or(QString()));
    if (!custom && avatarUrl && !avatarUrl->isEmpty())
        throw ArgumentError(avatarName, QStringLiteral("must be absent"), *avatarUrl);
    const QString room = ImArgumentChecks::requireNonEmpty(roomId, "roomId");
    const QString agent = ImArgumentChecks::requireNonEmpty(agentId, "agentId");
    const QString requestId = ImArgumentChecks::requireNonEmpty(clientRequestId, "clientRequestId");

    Json body = Json::object();
    body["room_id"] = utf8Of(room);
    body["agent_id"] = utf8Of(agent);
    body["mode"] = utf8Of(mode);
    // The dereference relies on the check above, which has already refused a custom request
    // without a URL. In default mode the key is left out altogether, even if an empty URL was
    // passed.
    if (custom)
        body["avatar_url"] = utf8Of(*avatarUrl);
    body["expected_version"] = expectedVersion;
    body["client_request_id"] = utf8Of(requestId);
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/agent.room.avatar.set"), std::move(body));
    co_return ImAgentRoomAvatarResult::fromJson(asObject(reply));
}

// Needs at least one message id; the ids go out in the caller's order.
QCoro::Task<QList<ImAgentInvocation>> ImClient::agentInvocationStatus(QString roomId,
                                                                      QList<qint64> triggerMsgIds)
{
    ImArgumentChecks::requireMsgIds(triggerMsgIds, 1, QStringLiteral("triggerMsgIds"));
    Json body = Json::object();
    body["room_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(roomId, "roomId"));
    Json ids = Json::array();
    for (qint64 id : triggerMsgIds)
        ids.push_back(id);
    body["trigger_msg_ids"] = std::move(ids);
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/agent.invocation.status"), std::move(body));
    // The object needs a name of its own because imField returns a pointer into it, which
    // decodeList still reads on the next line.
    const Json object = asObject(reply);
    co_return ImRoomSummary::decodeList(imField(object, "invocations"), &ImAgentInvocation::fromJson);
}

// The attempt number must be positive, so 0 is refused before anything is sent.
QCoro::Task<ImAgentInvocationRetryResult> ImClient::agentInvocationRetry(qint64 expectedAttempt,
                                                                         QString invocationId)
{
    ImArgumentChecks::requirePositive(expectedAttempt, QStringLiteral("expectedAttempt"));
    Json body = Json::object();
    body["invocation_id"] = utf8Of(ImArgumentChecks::requireNonEmpty(invocationId, "invocationId"));
    body["expected_attempt"] = expectedAttempt;
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/agent.invocation.retry"), std::move(body));
    co_return ImAgentInvocationRetryResult::fromJson(asObject(reply));
}

} // namespace vandrel
