#pragma once

#include "records/im/im_file_records.h"
#include "state/room/room_chat_rows.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// Dragging a room's own image into its composer: which rows offer the drag, and whether the
// image a drop names is still the one that was dragged.
namespace vandrel {

// What a dragged image carries: the room and the message's room seq (always above 0).
struct RoomImageDragRef {
    QString roomId;
    qint64 seq = 0;

    QVariantMap toVariant() const;
    // None unless both fields are there and the seq is above 0.
    static std::optional<RoomImageDragRef> fromVariant(const QVariantMap& map);

    friend bool operator==(const RoomImageDragRef&, const RoomImageDragRef&) = default;
};

// The page's side of the drag rule.
struct RoomImageDragGate {
    // The room sits in the desktop shell (not the mobile page).
    bool embedded = false;
    bool selecting = false;
    bool sending = false;
    // A dragged image is being added to the composer.
    bool dropBusy = false;
    bool fatal = false;
    bool hasFileCache = false;
};

// The row's image as a drag offers it: a sent image message with a seq, neither recalled nor
// withheld, whose metadata has a resource id, an address and an image type.
std::optional<ImFileMeta> roomDraggableImageMeta(const RoomChatRow& row);
// The drag reference of a row, or none where the page or the row does not allow it.
std::optional<RoomImageDragRef> roomImageDragRefFor(const RoomImageDragGate& gate, const QString& roomId,
                                                    const RoomChatRow& row);

} // namespace vandrel
