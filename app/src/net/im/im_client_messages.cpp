// The message operations of ImClient: forwarding, recall and voice messages.
#include "net/im/im_client.h"

#include "net/im/im_argument_checks.h"
#include "records/im/im_errors.h"
#include "records/im/im_history.h"
#include "records/im/im_message.h"

namespace vandrel {

namespace {

// The body of a batch or bundle forward, after its checks in their order.
Json forwardManyBody(const QString& requestId, const QList<qint64>& sourceMsgIds, const QString& sourceRoomId,
                     const QString& targetRoomId, qsizetype minimumIds)
{
    // The order of these checks decides which error a caller sees: source room, message ids,
    // target room, request id. The strings returned by the checks are the ones put into the body.
    const QString source = ImArgumentChecks::requireNonEmpty(sourceRoomId, "sourceRoomId");
    // The minimum comes from the caller, since a batch may hold one message but a bundle needs
    // two.
    ImArgumentChecks::requireMsgIds(sourceMsgIds, minimumIds);
    const QString target = ImArgumentChecks::requireNonEmpty(targetRoomId, "targetRoomId");
    const QString request = ImArgumentChecks::requireNonEmpty(requestId, "requestId");
    // Filled in list order, so the service receives the ids in the sequence the caller gave.
    Json ids = Json::array();
    for (qint64 id : sourceMsgIds)
        ids.push_back(id);
    Json body = Json::object();
    body["source_room_id"] = utf8Of(source);
    body["source_msg_ids"] = std::move(ids);
    body["target_room_id"] = utf8Of(target);
    body["request_id"] = utf8Of(request);
    return body;
}

} // namespace

// Sends one id under source_msg_id, where the batch and bundle bodies carry an array under
// source_msg_ids. It therefore builds its own body instead of using forwardManyBody.
QCoro::Task<ImForwardResult> ImClient::forwardMessage(QString requestId, qint64 sourceMsgId,
                                                      QString sourceRoomId, QString targetRoomId)
{
    const QString source = ImArgumentChecks::requireNonEmpty(sourceRoomId, "sourceRoomId");
    const QString target = ImArgumentChecks::requireNonEmpty(targetRoomId, "targetRoomId");
    const QString request = ImArgumentChecks::requireNonEmpty(requestId, "requestId");
    Json body = Json::object();
    body["source_room_id"] = utf8Of(source);
    body["source_msg_id"] = sourceMsgId;
    body["target_room_id"] = utf8Of(target);
    body["request_id"] = utf8Of(request);
    const std::optional<Json> reply = co_await post(QStringLiteral("/message.forward"), std::move(body));
    co_return ImForwardResult::fromJson(asObject(reply));
}

// One id is enough here; an empty list is refused before anything is posted.
QCoro::Task<ImForwardBatchResult> ImClient::forwardBatch(QString requestId, QList<qint64> sourceMsgIds,
                                                         QString sourceRoomId, QString targetRoomId)
{
    Json body = forwardManyBody(requestId, sourceMsgIds, sourceRoomId, targetRoomId, 1);
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/message.forward.batch"), std::move(body));
    co_return ImForwardBatchResult::fromJson(asObject(reply));
}

// Needs at least two ids: a list holding only 41 is refused, while 41 and 42 pass. The answer
// decodes to the same type as a single forward, not to the batch result.
QCoro::Task<ImForwardResult> ImClient::forwardBundle(QString requestId, QList<qint64> sourceMsgIds,
                                                     QString sourceRoomId, QString targetRoomId)
{
    Json body = forwardManyBody(requestId, sourceMsgIds, sourceRoomId, targetRoomId, 2);
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/message.forward.bundle"), std::move(body));
    co_return ImForwardResult::fromJson(asObject(reply));
}

// The message id is checked before the room and the request id, so it is the first to be reported
// when several are bad.
QCoro::Task<ImMessageRecallResult> ImClient::recallMessage(qint64 messageId, QString requestId,
                                                           QString roomId)
{
    ImArgumentChecks::requirePositive(messageId, QStringLiteral("messageId"));
    const QString room = ImArgumentChecks::requireNonEmpty(roomId, "roomId");
    const QString request = ImArgumentChecks::requireNonEmpty(requestId, "requestId");
    Json body = Json::object();
    body["room_id"] = utf8Of(room);
    body["message_id"] = messageId;
    body["request_id"] = utf8Of(request);
    const std::optional<Json> reply = co_await post(QStringLiteral("/message.recall"), std::move(body));
    co_return ImMessageRecallResult::fromJson(asObject(reply));
}

// Returns a transcript or throws; callers never get an empty result to test for.
QCoro::Task<ImVoiceTranscript> ImClient::voiceTranscript(qint64 messageId)
{
    ImArgumentChecks::requirePositive(messageId, QStringLiteral("messageId"));
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/message.transcript"), jsonWith("msg_id", messageId));
    std::optional<ImVoiceTranscript> transcript = ImVoiceTranscript::tryFromProjection(asObject(reply));
    // The request itself succeeded, but its answer holds no usable transcript. The exception
    // therefore has kind unknown and no status, which sets it apart from a failure thrown by post.
    if (!transcript)
        throw ImApiException(ImErrorKind::unknown, std::nullopt,
                             QStringLiteral("invalid voice transcript response"));
    // Dereferencing the optional gives an lvalue, so without the move the transcript would be
    // copied into the task.
    co_return std::move(*transcript);
}

// The result is read from the "listened" field, so a call can succeed and still return false.
// Failures of the request itself arrive as exceptions, not as false.
QCoro::Task<bool> ImClient::markVoiceListened(qint64 messageId)
{
    ImArgumentChecks::requirePositive(messageId, QStringLiteral("messageId"));
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/message.listen"), jsonWith("msg_id", messageId));
    co_return trueOnly(asObject(reply), "listened");
}

} // namespace vandrel
