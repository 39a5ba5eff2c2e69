#pragma once

#include "records/im/im_file_records.h"
#include "state/room/room_chat_rows.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The rules of a room's video card, without state: where its video comes from, what its send
// band, duration and label read, its shape, and whether it may open the player.
namespace vandrel {

enum class VideoMessageSourceKind { local, remote, placeholder };

// Where a card's video comes from: my pending video's local file, a sent video on the video
// service, or nothing known.
struct VideoMessageSource {
    VideoMessageSourceKind kind = VideoMessageSourceKind::placeholder;
    QString key;
    QString localPath;
    std::optional<ImFileMeta> meta;

    static VideoMessageSource local(const QString& key, const QString& path);
    static VideoMessageSource remote(const ImFileMeta& meta);
    static VideoMessageSource placeholder(const QString& key);

    // The same video: a card keeps its preview player over such a change.
    bool sameAs(const VideoMessageSource& other) const;
    // The file path or address the preview opens; empty when there is none.
    QString location() const;
};

enum class VideoMessageCardState { pending, failed, ambiguous, sent };

// "room-video-" and the key, "placeholder" for an empty one.
QString videoMessageCardKey(const QString& key);
// 1:05 below an hour, 1:02:05 from one; negative counts as 0.
QString formatVideoDuration(qint64 seconds);
QString videoCardSemanticsLabel(VideoMessageCardState state, bool playAllowed);

// The band over the bottom of a card that is not sent.
enum class VideoBandIcon { none, progress, error, question };
struct VideoSendBand {
    VideoBandIcon icon = VideoBandIcon::none;
    // The spinner runs without a value (progress 0) or shows `progress` (0..1).
    bool indeterminate = false;
    double progress = 0;
    QString text;

    friend bool operator==(const VideoSendBand&, const VideoSendBand&) = default;
};
VideoSendBand videoSendBand(VideoMessageCardState state, double uploadProgress,
                            const std::optional<QString>& statusText);

// Width / height: the metadata's, else the player's, else 9:16.
double videoPreviewAspectRatio(const std::optional<ImFileMeta>& meta, std::optional<int> playerWidth,
                               std::optional<int> playerHeight);

// The card of a row: its source (my pending video's file, else the video service's, else a
// placeholder), its state, and whether the sent video may be played.
VideoMessageSource roomVideoSourceOf(const RoomChatRow& row);
VideoMessageCardState roomVideoStateOf(const RoomChatRow& row);
bool roomVideoCanOpen(const RoomChatRow& row);
// The address a player may stream: the metadata's, only where the file rules allow it (the
// video service's playback domain, or a document domain), every one https.
std::optional<QString> roomVideoStreamAddress(const ImFileMeta& meta);
// The allow-list that address passed, for the stream to check every redirect hop against: the
// video service's playback domain for a video of the service, else the document domains.
std::function<bool(const QString& url)> roomVideoStreamAllowed(const ImFileMeta& meta);

// What the card's view reads of a row (added to its media body).
QVariantMap roomVideoBodyOf(const RoomChatRow& row);
// Back from that map.
VideoMessageSource roomVideoSourceFromBody(const QVariantMap& body);
VideoMessageCardState roomVideoStateFromBody(const QVariantMap& body);

} // namespace vandrel
