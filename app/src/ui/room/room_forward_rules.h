#pragma once

#include "records/im/im_errors.h"
#include "state/room/room_chat_rows.h"

#include <QList>
#include <QString>

#include <functional>

// What forwarding messages out of a room decides without any view: which rows may go, how a
// forward is fingerprinted and its request id minted, and how the service's refusal reads.
namespace vandrel {

// How the selected messages travel: one message, each message on its own in room order, or
// all of them merged into one chat-record card.
enum class RoomForwardKind { single, separate, bundle };

// "single", "separate", "bundle": the names the fingerprint carries.
QString roomForwardKindName(RoomForwardKind kind);
// The picker's action label: "转发", "逐条转发", "合并转发".
QString roomForwardKindLabel(RoomForwardKind kind);
// Fewest messages the kind forwards: 2 for a bundle, else 1.
int roomForwardMinimum(RoomForwardKind kind);

// The answer of one submit to the picker.
struct RoomForwardOutcome {
    bool ok = false;
    QString message;
    QString detail;
    QList<ImForwardInvalidItem> invalidItems;
    // Enough would be left after dropping the refused messages to try again.
    bool keepSelection = false;

    QList<qint64> invalidMessageIds() const;

    friend bool operator==(const RoomForwardOutcome&, const RoomForwardOutcome&) = default;
};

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

// A row can be selected and forwarded: sent, not restricted, not recalled, with a message id
// and a room seq, and a text, file or agent message.
bool canForwardRow(const RoomChatRow& row);

// "kind|target|id,id,…", ids in the order given: a retry of the very same forward matches.
QString roomForwardFingerprint(RoomForwardKind kind, const QString& targetRoomId, const QList<qint64>& ids);

// "mobile-forward-" and 32 lower-case hex digits of 16 bytes from `nextByte`.
QString newRoomForwardRequestId(const std::function<quint8()>& nextByte);

// The outcome of a forward the service refused. With refused items, `keepSelection` tells
// whether enough of `idCount` ids remain to retry without them (never for a single message).
RoomForwardOutcome classifyForwardFailure(const ImApiException& error, qsizetype idCount,
                                          RoomForwardKind kind);

// The outcome of a submit whose id source gave fewer ids than the kind needs, and of any
// failure that is not the service's answer.
RoomForwardOutcome roomForwardTooFew();
RoomForwardOutcome roomForwardFailed();

} // namespace vandrel
