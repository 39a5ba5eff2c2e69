/*
 * Decides whether a message row can be dragged as an image and converts the drag's reference to
 * and from a variant map. roomImageDragRefFor checks the page first, then the row.
 */
#include "ui/room/room_image_drag.h"

#include "ui/room/room_media_rules.h"

namespace vandrel {

QVariantMap RoomImageDragRef::toVariant() const
{
    return QVariantMap{{QStringLiteral("roomId"), roomId}, {QStringLiteral("seq"), seq}};
}

std::optional<RoomImageDragRef> RoomImageDragRef::fromVariant(const QVariantMap& map)
{
    const QString roomId = map.value(QStringLiteral("roomId")).toString();
    // A missing or non-numeric seq leaves `ok` false, so it is told apart from a real number.
    bool ok = false;
    const qint64 seq = map.value(QStringLiteral("seq")).toLongLong(&ok);
    if (roomId.isEmpty() || !ok || seq < 1)
        return std::nullopt;
    return RoomImageDragRef{roomId, seq};
}

std::optional<ImFileMeta> roomDraggableImageMeta(const RoomChatRow& row)
{
    if (row.state != RoomRowState::sent || !row.seq || *row.seq < 1
        || row.mediaKind != ImMediaPresentationKind::image)
        return std::nullopt;
    std::optional<ImFileMeta> meta = roomFileMenuMeta(row);
    if (!meta || !meta->mime.startsWith(QLatin1String("image/")))
        return std::nullopt;
    return meta;
}

std::optional<RoomImageDragRef> roomImageDragRefFor(const RoomImageDragGate& gate, const QString& roomId,
                                                    const RoomChatRow& row)
{
    if (!gate.embedded || gate.selecting || gate.sending || gate.dropBusy || gate.fatal || !gate.hasFileCache
        || roomId.isEmpty())
        return std::nullopt;
    // This check also guarantees that the row has a seq of at least 1, which the dereference below
    // relies on.
    if (!roomDraggableImageMeta(row))
        return std::nullopt;
    return RoomImageDragRef{roomId, *row.seq};
}

} // namespace vandrel
