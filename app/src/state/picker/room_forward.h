#pragma once

#include "state/roomlist/im_store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// What the room screen and the room picker exchange when messages are forwarded: the mode, the
// conversations offered as targets and the outcome of one attempt, with the picker's list rule.

// One message, the selected messages one by one in room order, or the selected messages merged
// into one chat-record card.
enum class RoomForwardKind { single, separate, bundle };

// "转发", "逐条转发", "合并转发".
QString roomForwardActionLabel(RoomForwardKind kind);
// "single", "separate", "bundle".
QString roomForwardKindName(RoomForwardKind kind);

// One conversation offered as a forward target; the home page makes them from its conversation
// rows (HomeMessagingWiring::forwardTargetsFromStore).
struct RoomForwardTarget {
    QString roomId;
    QString title;
    QString preview;
    bool isGroup = false;
    QStringList avatarLabels;
    std::optional<QString> photoUrl;
    QList<ImAvatarTile> avatarTiles;

    // The tiles, or one plain person tile per avatar label when there are none.
    QList<ImAvatarTile> avatarTilesForRender() const;

    friend bool operator==(const RoomForwardTarget&, const RoomForwardTarget&) = default;
};

// The result of one forward attempt, filled by the room screen.
struct RoomForwardOutcome {
    bool ok = false;
    // The headline of a failure.
    QString message;
    // A second line; may be empty.
    QString detail;
    // The messages the service refused.
    QList<qint64> invalidMessageIds;
    // Dropping the refused messages leaves enough to forward again.
    bool canDropInvalid = false;

    friend bool operator==(const RoomForwardOutcome&, const RoomForwardOutcome&) = default;
};

// The outcome the picker shows when the submit itself failed.
RoomForwardOutcome roomForwardFailedOutcome();

// The targets the picker lists: never the source room; with a search text (trimmed,
// lower-cased) only the targets whose lower-cased title contains it; in the given order.
QList<RoomForwardTarget> visibleRoomForwardTargets(const QList<RoomForwardTarget>& targets,
                                                   const QString& sourceRoomId, const QString& search);

} // namespace vandrel
