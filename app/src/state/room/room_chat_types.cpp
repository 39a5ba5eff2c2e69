/*
 * Plain conversions for an open room: error kinds and send phases to strings, a terminal receipt
 * to the room's end state, a pending echo to the metadata its row shows. The functions do not call
 * each other, keep no state and leave their input unchanged. Only the request id draws on anything
 * outside its arguments, namely the clock and the global random generator.
 */
#include "state/room/room_chat_types.h"

#include "records/im/im_system_records.h"

#include <QRandomGenerator>

namespace vandrel {

QString roomErrorText(ImErrorKind kind)
{
    switch (kind) {
    case ImErrorKind::sessionInvalid:
        return QStringLiteral("登录已失效，请重新登录");
    case ImErrorKind::notMember:
        return QStringLiteral("你已不在这个房间");
    case ImErrorKind::capabilityDenied:
        return QStringLiteral("当前账号无权执行此操作");
    case ImErrorKind::authUnavailable:
        return QStringLiteral("服务暂时不可用，稍后再试");
    case ImErrorKind::rateLimited:
        return QStringLiteral("连接太频繁了，稍后再试");
    case ImErrorKind::notFound:
        return QStringLiteral("房间不存在或已关闭");
    case ImErrorKind::network:
        return QStringLiteral("网络不可用，请检查网络");
    case ImErrorKind::messageNotRecallable:
        return QStringLiteral("该消息不支持撤回");
    case ImErrorKind::roomUnavailable:
        return QStringLiteral("会话不可用，无法完成操作");
    // Any kind without its own case gets the general retry text, so a newly added kind lands here
    // without a compiler warning.
    default:
        return QStringLiteral("消息加载失败，可重试");
    }
}

// At 1700000000123 ms with a drawn 42, "mobile-recall-" becomes
// "mobile-recall-1700000000123000-42".
QString mintRoomRequestId(const QString& prefix)
{
    // The clock keeps milliseconds: the microseconds are those scaled.
    return prefix + QString::number(Clock::instance().nowMs() * 1000) + QLatin1Char('-')
           + QString::number(QRandomGenerator::global()->bounded(9999));
}

RoomTerminalState RoomTerminalState::fromReceipt(const ImTerminalReceipt& receipt)
{
    RoomTerminalState state;
    state.kind = receipt.kind;
    state.terminalEventId = receipt.terminalEventId;
    if (!receipt.actor.principal.isEmpty())
        state.actor = receipt.actor;
    state.membershipEpoch = receipt.membershipEpoch;
    if (receipt.leaveSeq > 0)
        state.leaveSeq = receipt.leaveSeq;
    state.occurredAt = receipt.occurredAt;
    state.acknowledged = receipt.ackedAt.has_value();
    return state;
}

std::optional<ImFileMeta> PendingEcho::fileMeta() const
{
    if (!isFile())
        return std::nullopt;
    // Content wins over the local file: once text is set, its parse result is final, and
    // unreadable content gives none rather than falling back to localFile. Echoes from
    // sendInlineSegments depend on this, as they carry encoded metadata and no local file.
    if (!text.isEmpty())
        return ImFileMeta::fromContent(text);
    if (!localFile)
        return std::nullopt;
    return ImFileMeta{.name = localFile->name,
                      .size = localFile->size,
                      .mime = localFile->mime,
                      .kind = localFile->kind,
                      .durationMs = localFile->durationMs};
}

QString imFileSendPhaseName(ImFileSendPhase phase)
{
    switch (phase) {
    case ImFileSendPhase::queued:
        return QStringLiteral("queued");
    case ImFileSendPhase::uploading:
        return QStringLiteral("uploading");
    case ImFileSendPhase::resolving:
        return QStringLiteral("resolving");
    case ImFileSendPhase::sending:
        return QStringLiteral("sending");
    case ImFileSendPhase::sent:
        return QStringLiteral("sent");
    case ImFileSendPhase::failed:
        return QStringLiteral("failed");
    case ImFileSendPhase::ambiguous:
        return QStringLiteral("ambiguous");
    case ImFileSendPhase::cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enumerators; with no default above, compilers can warn
    // when a new phase lacks a name.
    return QStringLiteral("unknown");
}

} // namespace vandrel
