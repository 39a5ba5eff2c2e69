#pragma once

#include "records/im/im_file_records.h"
#include "state/room/room_chat_rows.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

// The rules of the media bodies of a room's rows, without state: the file card (its badge,
// name, status and keys), the image bubble (its size and decode width), and the voice bubble
// (its width, bars, labels and when it counts as unheard).
namespace vandrel {

// The identity of a message file: "doc" or "vod", then the resource id and the address each
// with its length, then the size. The lengths keep two different pairs from giving one text.
QString roomFileMetaFingerprint(const ImFileMeta& meta);
// At most 22 code points: longer names keep their first 11 and last 10 around "…".
QString roomFileNameElide(const QString& name);
// The text after the last "."; empty when there is none or the name ends with it.
QString roomFileExtOf(const QString& name);
// "FILE", or the extension in upper case cut to 4 characters.
QString roomFileExtLabel(const QString& name);
QColor roomFileExtColor(const QString& name);
QString roomFileCardKey(const QString& resourceId);
QString roomFileCancelKey(const QString& clientMsgId);

enum class RoomFileStatusTone { openable, idle, failed, unknown };
struct RoomFileCardStatus {
    RoomFileStatusTone tone = RoomFileStatusTone::idle;
    QString text;

    friend bool operator==(const RoomFileCardStatus&, const RoomFileCardStatus&) = default;
};
QColor roomFileStatusColor(RoomFileStatusTone tone);
// The status line of a card; `percent` is the download's while downloading, else the upload's.
RoomFileCardStatus roomFileCardStatus(bool uploadUnknown, bool downloading, bool hasLocalCopy, bool mine,
                                      std::optional<int> percent, RoomRowState state);
// The metadata of a file message that menus may open or save: not recalled, not withheld, with
// a resource id and an address.
std::optional<ImFileMeta> roomFileMenuMeta(const RoomChatRow& row);
// The upload in whole percent, only while it uploads or resolves.
std::optional<int> roomFileUploadPercent(const RoomChatRow& row);

// The image bubble: at most 190 × 260, the metadata's size fitted in (small images grow too).
inline constexpr qreal kRoomImageBubbleWidth = 190;
inline constexpr qreal kRoomImageBubbleHeight = 260;
std::optional<QSizeF> roomImageBubbleSize(std::optional<qint64> width, std::optional<qint64> height);
// Device pixel ratio × 190, rounded.
int roomImageDecodeWidth(qreal devicePixelRatio);
QString roomImageBubbleKey(const QString& resourceId);
QString roomImageRetryKey(const QString& resourceId);

// The voice bubble.
QString roomVoiceDurationLabel(std::optional<qint64> durationMs);
QString roomVoiceCompactLabel(std::optional<qint64> durationMs);
qreal roomVoiceBubbleWidth(std::optional<qint64> durationMs);
int roomVoiceWaveBarCount(std::optional<qint64> durationMs);
// The message id when at least 1, else the negated seq when at least 1.
std::optional<qint64> roomVoiceTranscriptKey(const RoomChatRow& row);
// Sent, neither withheld nor recalled, a "file" message whose metadata is a voice file.
bool roomIsReadyVoiceRow(const RoomChatRow& row);

// What a row's media body shows, as its QML view reads it: the file's fields and the
// per-kind values above. Empty for a row without file metadata.
QVariantMap roomMediaBodyOf(const RoomChatRow& row);
// The metadata the media views hand back to their states.
QVariantMap roomFileMetaToVariant(const ImFileMeta& meta);
ImFileMeta roomFileMetaFromVariant(const QVariantMap& map);

} // namespace vandrel
