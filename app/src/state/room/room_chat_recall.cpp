// Recalling messages of an open room, and the drafts that let the user write a recalled text of
// their own again.

#include "base/log/log.h"
#include "state/room/room_chat_controller.h"

#include <QPointer>

#include <exception>

namespace vandrel {

namespace {

const QString kRecallLogTag = QStringLiteral("im.room");
const QString kRecallRequestPrefix = QStringLiteral("mobile-recall-");

// Messages of these types are the room's own bookkeeping, never anybody's to take back.
bool recallableMsgType(const QString& msgType)
{
    return msgType != QLatin1String("system") && msgType != QLatin1String("management_event")
           && msgType != QLatin1String("restricted");
}

} // namespace

// Turns an error kind into the text shown for a failed recall.
QString roomRecallErrorText(ImErrorKind kind)
{
    switch (kind) {
    case ImErrorKind::sessionInvalid:
        return QStringLiteral("登录已失效，请重新登录");
    case ImErrorKind::notMember:
        return QStringLiteral("你已不在这个房间");
    case ImErrorKind::capabilityDenied:
        return QStringLiteral("你没有撤回这条消息的权限");
    case ImErrorKind::notFound:
        return QStringLiteral("消息不存在或已不可见");
    case ImErrorKind::messageNotRecallable:
        return QStringLiteral("该消息不支持撤回");
    case ImErrorKind::roomUnavailable:
        return QStringLiteral("会话不可用，无法撤回");
    case ImErrorKind::conflict:
        return QStringLiteral("这次撤回的目标已变化，请重新操作");
    case ImErrorKind::rateLimited:
        return QStringLiteral("操作过于频繁，请稍后再试");
    case ImErrorKind::network:
        return QStringLiteral("网络不可用，请重试");
    // Also takes ImErrorKind::unknown, which recallMessage() passes for failures that are not an
    // ImApiException.
    default:
        return QStringLiteral("撤回失败，请重试");
    }
}

// Recalls one message and reports whether it is recalled. Failures do not leave as exceptions:
// they end in m_recallError and false. One request per message runs at a time, while different
// messages can be recalled side by side.
QCoro::Task<bool> RoomChatController::recallMessage(qint64 messageId)
{
    if (m_disposed || messageId <= 0 || !m_recallApi)
        co_return false;
    // False here says only that this call did nothing; the request already under way may still
    // succeed.
    if (m_recallsInFlight.contains(messageId))
        co_return false;
    // Already recorded as recalled, so the wish is fulfilled without asking the service.
    if (m_recalls.contains(messageId))
        co_return true;

    // Copied before the wait, since the stored message can change or go away during it. It is
    // empty when the message is not loaded; the recall is still sent then.
    const std::optional<ImMessage> message = messageByMsgId(messageId);
    // The request id is kept per message across attempts. After a lost connection, the next try
    // sends the same id and so repeats the request instead of making a new one.
    QString requestId = m_recallRequestIds.value(messageId);
    if (requestId.isEmpty()) {
        requestId = mintRoomRequestId(kRecallRequestPrefix);
        m_recallRequestIds.insert(messageId, requestId);
    }
    // Entered before the wait, so that a second tap meets the check above.
    m_recallsInFlight.insert(messageId);
    m_recallError.reset();
    notify();

    QPointer<RoomChatController> self(this);
    std::shared_ptr<ImMessageRecallApi> api = m_recallApi;
    std::optional<ImMessageRecallResult> result;
    std::optional<ImApiException> refusal;
    QString otherFailure;
    try {
        result = co_await api->recallMessage(messageId, requestId, m_roomId);
    } catch (const ImApiException& error) {
        refusal = error;
    } catch (...) {
        otherFailure = errorTypeName(std::current_exception());
    }
    // Nothing is tidied up on this path, as the state belongs to a controller that is gone or
    // disposed.
    if (!self || m_disposed)
        co_return false;

    if (result) {
        // The draft and the recall are both recorded before the single publish() below. The draft
        // is taken from the copy made before the request, so it does not depend on what is stored
        // by now.
        captureReEditDraft(message);
        applyRecall(recallInfoFromResult(*result, message), true);
        m_recallRequestIds.remove(messageId);
        publish();
        m_recallsInFlight.remove(messageId);
        notify();
        co_return true;
    }
    if (refusal) {
        m_recallError = roomRecallErrorText(refusal->kind());
        // A request the service refused for good is not the one to repeat.
        if (!refusal->isRetriable())
            m_recallRequestIds.remove(messageId);
        Log::w(
            kRecallLogTag,
            QStringLiteral("recall failed room=%1 kind=%2").arg(m_roomId, imErrorKindText(refusal->kind())));
    } else {
        // The user gets the general text; the type of the failure goes only to the log.
        m_recallError = roomRecallErrorText(ImErrorKind::unknown);
        Log::w(kRecallLogTag, QStringLiteral("recall failed room=%1 err=%2").arg(m_roomId, otherFailure));
    }
    // Both kinds of failure release the message, or it could not be tried again.
    m_recallsInFlight.remove(messageId);
    notify();
    co_return false;
}

void RoomChatController::clearRecallError()
{
    if (m_disposed || !m_recallError)
        return;
    m_recallError.reset();
    notify();
}

// Decides whether a row offers the recall. It does not look at requests under way; recallMessage()
// turns those away itself.
bool RoomChatController::canRecallRow(const RoomChatRow& row) const
{
    if (m_disposed || m_fatalKind)
        return false;
    if (row.state != RoomRowState::sent || row.clientMsgId)
        return false;
    // A row built before the recall was recorded does not carry it, so m_recalls is asked as well.
    if (!row.msgId || *row.msgId <= 0 || row.recall || m_recalls.contains(*row.msgId))
        return false;
    if (row.isManagementEvent() || row.isOpaqueManagementFrame())
        return false;
    if (!recallableMsgType(row.msgType))
        return false;
    // No time limit here: the service answers messageNotRecallable once it no longer allows it.
    return row.mine || canRecallOthers();
}

// False until the governance view is loaded, and false again after a refresh that failed to get
// it: an unknown right counts as none.
bool RoomChatController::canRecallOthers() const
{
    return m_groupViewLoaded && m_groupView && m_groupView->capabilities.canRecallOthers;
}

void RoomChatController::clearReEditDraft(qint64 messageId)
{
    if (m_disposed)
        return;
    if (m_reEditDrafts.remove(messageId) > 0) {
        markRowsStale();
        publish();
    }
}

// Unlike the removal of a single draft, this only marks the rows stale; publishing them is left to
// the caller.
void RoomChatController::clearReEditDrafts()
{
    if (m_reEditDrafts.isEmpty())
        return;
    m_reEditDrafts.clear();
    markRowsStale();
}

// Keeps the text of the user's own recalled message; anything that does not qualify leaves the
// drafts as they are.
void RoomChatController::captureReEditDraft(const std::optional<ImMessage>& message)
{
    if (!message || !message->msgId || *message->msgId <= 0 || !isMineMessage(*message)
        || message->restricted)
        return;
    // A draft holds nothing but the content string, so a reply target or mentions would be lost on
    // writing it again.
    if (message->msgType != QLatin1String("text") || message->reply || !message->mentions.isEmpty())
        return;
    // An agent's envelope or a file is not a text the user typed; only plain content is kept,
    // exactly as it was written.
    if (!message->content || message->content->trimmed().isEmpty())
        return;
    m_reEditDrafts.insert(*message->msgId, *message->content);
    markRowsStale();
}

// Either sign is enough: the seq covers messages whose sender, or the user's own principal, is not
// known.
bool RoomChatController::isMineMessage(const ImMessage& message) const
{
    return m_mySeqs.contains(message.roomSeq)
           || (m_myPrincipal && message.senderPrincipal && *message.senderPrincipal == *m_myPrincipal);
}

// The messages are ordered by room seq and not by message id, so this walks through them until the
// id matches.
std::optional<ImMessage> RoomChatController::messageByMsgId(qint64 messageId) const
{
    for (const auto& [seq, message] : m_messages) {
        if (message.msgId && *message.msgId == messageId)
            return message;
    }
    return std::nullopt;
}

// Prefers the ids the service returned and fills gaps from the stored message: a result with
// messageId 0 and a message with id 41 gives 41. With neither, the field keeps its default.
ImRecallInfo RoomChatController::recallInfoFromResult(const ImMessageRecallResult& result,
                                                      const std::optional<ImMessage>& message) const
{
    ImRecallInfo info;
    if (result.messageId >= 1)
        info.targetMessageId = result.messageId;
    else if (message && message->msgId)
        info.targetMessageId = *message->msgId;
    if (result.roomSeq >= 1)
        info.targetRoomSeq = result.roomSeq;
    else if (message)
        info.targetRoomSeq = message->roomSeq;
    info.actorPrincipal = m_myPrincipal.value_or(QString());
    // Without a known sender the user counts as the sender, as if the message had been their own.
    info.senderPrincipal =
        message && message->senderPrincipal ? *message->senderPrincipal : info.actorPrincipal;
    return info;
}

} // namespace vandrel
