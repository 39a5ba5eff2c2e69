/*
 * Holds the forwarding rules that need no state: the smallest selection, the text key of a
 * forward, its request id, and the outcome shown when it is refused. A refusal that names messages
 * can offer to go on without them; any other gets a text chosen by error code first and error kind
 * second.
 */
#include "ui/room/room_forward_rules.h"

#include <QStringList>

namespace vandrel {

int roomForwardMinimum(RoomForwardKind kind) { return kind == RoomForwardKind::bundle ? 2 : 1; }

// Ids 7 and 9 to room r1 give the kind's name followed by |r1|7,9. The order of the ids counts:
// 9,7 is a different fingerprint.
QString roomForwardFingerprint(RoomForwardKind kind, const QString& targetRoomId, const QList<qint64>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return roomForwardKindName(kind) + QLatin1Char('|') + targetRoomId + QLatin1Char('|')
           + parts.join(QLatin1Char(','));
}

QString newRoomForwardRequestId(const std::function<quint8()>& nextByte)
{
    // The loop fills all 16 bytes, so none is read uninitialised. The caller supplies the source
    // of the bytes; each becomes two hex digits, 0x0a giving 0a, which makes 32 after the prefix.
    QByteArray bytes(16, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(nextByte());
    return roomforward::kRequestIdPrefix + QString::fromLatin1(bytes.toHex());
}

namespace {

QString forwardRefusalText(const ImApiException& error)
{
    // A missing code becomes an empty string, matches none of the three and leaves the choice to
    // the kind. A known code wins over the kind: too_large on a conflict still gives the size
    // text.
    const QString code = error.code().value_or(QString());
    if (code == QLatin1String("too_large"))
        return QStringLiteral("选择的消息内容过大，请减少条数后重试");
    if (code == QLatin1String("rate_limited"))
        return QStringLiteral("操作过于频繁，请稍后再试");
    if (code == QLatin1String("target_unavailable"))
        return QStringLiteral("目标会话暂时不可用");
    switch (error.kind()) {
    case ImErrorKind::rateLimited:
        return QStringLiteral("操作过于频繁，请稍后再试");
    case ImErrorKind::conflict:
        return QStringLiteral("这次转发的内容已变化，请重新选择");
    case ImErrorKind::notMember:
        return QStringLiteral("你不在目标会话中");
    case ImErrorKind::notFound:
        return QStringLiteral("消息不可转发");
    case ImErrorKind::network:
        return QStringLiteral("网络不可用，请重试");
    case ImErrorKind::sessionInvalid:
        return QStringLiteral("登录已失效，请重新登录");
    default:
        return roomforward::kFailed;
    }
}

} // namespace

RoomForwardOutcome classifyForwardFailure(const ImApiException& error, qsizetype idCount,
                                          RoomForwardKind kind)
{
    const QList<ImForwardInvalidItem>& invalid = error.invalidItems();
    if (!invalid.isEmpty()) {
        const qsizetype left = idCount - invalid.size();
        // Dropping is offered only if enough messages remain. For a bundle of 5 with 3 refused, 2
        // are left and it is; with 4 refused, 1 is left, below the minimum of 2, and it is not.
        // The single kind never gets the offer.
        const bool keep = kind != RoomForwardKind::single && left >= roomForwardMinimum(kind);
        QList<qint64> ids;
        ids.reserve(invalid.size());
        for (const ImForwardInvalidItem& item : invalid)
            ids.append(item.sourceMsgId);
        return RoomForwardOutcome{.ok = false,
                                  .message = roomforward::kPartlyRefused,
                                  .detail = roomforward::kKeptDetail,
                                  .invalidMessageIds = std::move(ids),
                                  .canDropInvalid = keep};
    }
    // No message was named, so the text describes the refusal as a whole.
    return RoomForwardOutcome{
        .ok = false, .message = forwardRefusalText(error), .detail = roomforward::kKeptDetail};
}

RoomForwardOutcome roomForwardTooFew()
{
    return RoomForwardOutcome{
        .ok = false, .message = roomforward::kTooFewMessage, .detail = roomforward::kTooFewDetail};
}

} // namespace vandrel
