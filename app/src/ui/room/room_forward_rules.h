#pragma once

#include "records/im/im_errors.h"
#include "state/picker/room_forward.h"

#include <QList>
#include <QString>

#include <functional>

// What forwarding messages out of a room decides without any view: how a forward is
// fingerprinted and its request id minted, and how the service's refusal reads.
namespace vandrel {

// Fewest messages a kind forwards: 2 for a bundle, else 1.
int roomForwardMinimum(RoomForwardKind kind);

namespace roomforward {
// The most rows one selection holds: the service takes at most 100 ids per forward.
inline constexpr int kSelectionLimit = 100;
inline const QString kLimitNotice = QStringLiteral("最多选择 100 条消息");
inline const QString kDoneNotice = QStringLiteral("已转发");
inline const QString kKeptDetail = QStringLiteral("已保留当前选择和目标会话。");
inline const QString kTooFewMessage = QStringLiteral("可转发的消息不足");
inline const QString kTooFewDetail = QStringLiteral("请退出多选后重新选择。");
inline const QString kPartlyRefused = QStringLiteral("部分消息不可转发");
inline const QString kFailed = QStringLiteral("转发失败，请重试");
inline const QString kRequestIdPrefix = QStringLiteral("mobile-forward-");
} // namespace roomforward

// "kind|target|id,id,…", ids in the order given: a retry of the very same forward matches.
QString roomForwardFingerprint(RoomForwardKind kind, const QString& targetRoomId, const QList<qint64>& ids);

// "mobile-forward-" and 32 lower-case hex digits of 16 bytes from `nextByte`.
QString newRoomForwardRequestId(const std::function<quint8()>& nextByte);

// The outcome of a forward the service refused. With refused items, `canDropInvalid` tells
// whether enough of `idCount` ids remain to retry without them (never for a single message).
RoomForwardOutcome classifyForwardFailure(const ImApiException& error, qsizetype idCount,
                                          RoomForwardKind kind);

// The outcome of a submit whose id source gave fewer ids than the kind needs (any failure that
// is not the service's answer is `roomForwardFailedOutcome`).
RoomForwardOutcome roomForwardTooFew();

} // namespace vandrel
