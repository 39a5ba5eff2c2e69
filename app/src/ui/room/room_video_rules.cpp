/*
 * Turns a chat row into what a video card needs, and decides which addresses a player may open. A
 * row yields a source (local file, remote meta or placeholder) and a send state, which
 * roomVideoBodyOf writes into a map for QML as plain names and values; the FromBody functions read
 * them back. From the state come the band over the card and its accessible label, and from the
 * meta or the player's own size the aspect ratio. The functions keep no state between calls, so
 * the names written and read must be kept in step.
 */
#include "ui/room/room_video_rules.h"

#include "records/im/im_url_allow_lists.h"
#include "ui/room/room_media_rules.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// Width divided by height, as 9 / 16 = 0.5625.
constexpr double kVideoPortraitRatio = 0.5625;

// These names are read back by roomVideoStateFromBody, which takes an unknown name as sent; a new
// state therefore has to be added in both places.
QString videoStateName(VideoMessageCardState state)
{
    switch (state) {
    case VideoMessageCardState::pending:
        return QStringLiteral("pending");
    case VideoMessageCardState::failed:
        return QStringLiteral("failed");
    case VideoMessageCardState::ambiguous:
        return QStringLiteral("ambiguous");
    case VideoMessageCardState::sent:
        break;
    }
    return QStringLiteral("sent");
}

// The counterpart is roomVideoSourceFromBody, where an unknown kind falls back to a placeholder.
QString videoSourceKindName(VideoMessageSourceKind kind)
{
    switch (kind) {
    case VideoMessageSourceKind::local:
        return QStringLiteral("local");
    case VideoMessageSourceKind::remote:
        return QStringLiteral("remote");
    case VideoMessageSourceKind::placeholder:
        break;
    }
    return QStringLiteral("placeholder");
}

bool positiveSide(const std::optional<qint64>& side) { return side && *side > 0; }

} // namespace

VideoMessageSource VideoMessageSource::local(const QString& key, const QString& path)
{
    return {VideoMessageSourceKind::local, key, path, std::nullopt};
}

VideoMessageSource VideoMessageSource::remote(const ImFileMeta& meta)
{
    // The resource id serves as the key, so a remote source's card key follows the file and not
    // the message.
    return {VideoMessageSourceKind::remote, meta.resourceId(), QString(), meta};
}

VideoMessageSource VideoMessageSource::placeholder(const QString& key)
{
    return {VideoMessageSourceKind::placeholder, key, QString(), std::nullopt};
}

// Tells whether two sources stand for the same video. For a remote one the address and the
// resource id count, with a missing meta read as empty strings; a difference in width or height
// alone does not make another video.
bool VideoMessageSource::sameAs(const VideoMessageSource& other) const
{
    if (kind != other.kind || key != other.key)
        return false;
    switch (kind) {
    case VideoMessageSourceKind::local:
        return localPath == other.localPath;
    case VideoMessageSourceKind::remote: {
        const QString url = meta ? meta->url : QString();
        const QString otherUrl = other.meta ? other.meta->url : QString();
        const QString id = meta ? meta->resourceId() : QString();
        const QString otherId = other.meta ? other.meta->resourceId() : QString();
        return url == otherUrl && id == otherId;
    }
    case VideoMessageSourceKind::placeholder:
        break;
    }
    return true;
}

QString VideoMessageSource::location() const
{
    switch (kind) {
    case VideoMessageSourceKind::local:
        return localPath;
    case VideoMessageSourceKind::remote:
        // This is the address as the meta holds it; the allow list and https checks are made in
        // roomVideoStreamAddress.
        return meta ? meta->url : QString();
    case VideoMessageSourceKind::placeholder:
        break;
    }
    return QString();
}

QString videoMessageCardKey(const QString& key)
{
    // An empty key, as in a placeholder without one, gives "room-video-placeholder".
    return QStringLiteral("room-video-") + (key.isEmpty() ? QStringLiteral("placeholder") : key);
}

QString formatVideoDuration(qint64 seconds)
{
    // Negative input counts as zero and gives "0:00". For example, 65 gives "1:05" and 3725 gives
    // "1:02:05": minutes are padded to two digits only when hours are shown.
    const qint64 total = std::max<qint64>(0, seconds);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 rest = total % 60;
    const QString secondsText = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QString::number(minutes) + QLatin1Char(':') + secondsText;
    return QString::number(hours) + QLatin1Char(':')
           + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')) + QLatin1Char(':') + secondsText;
}

QString videoCardSemanticsLabel(VideoMessageCardState state, bool playAllowed)
{
    switch (state) {
    case VideoMessageCardState::pending:
        return QStringLiteral("视频发送中");
    case VideoMessageCardState::failed:
        return QStringLiteral("视频发送失败");
    case VideoMessageCardState::ambiguous:
        return QStringLiteral("视频上传结果未知");
    case VideoMessageCardState::sent:
        break;
    }
    // Whether playing is allowed matters only for a sent video; the other states have returned
    // their own label by now.
    return playAllowed ? QStringLiteral("打开视频预览") : QStringLiteral("视频暂时无法播放");
}

VideoSendBand videoSendBand(VideoMessageCardState state, double uploadProgress,
                            const std::optional<QString>& statusText)
{
    // NaN and infinity have to be caught before the clamp, since clamping NaN does not give a
    // usable number.
    const double progress = std::isfinite(uploadProgress) ? std::clamp(uploadProgress, 0.0, 1.0) : 0.0;
    switch (state) {
    case VideoMessageCardState::pending:
        // Progress above zero shows a measured bar, so 0.426 reads 43%. At exactly zero the bar is
        // indeterminate and the text names no percentage.
        if (progress > 0)
            return {VideoBandIcon::progress, false, progress,
                    QStringLiteral("上传中 ") + QString::number(std::lround(progress * 100))
                        + QLatin1Char('%')};
        return {VideoBandIcon::progress, true, 0, QStringLiteral("发送中")};
    case VideoMessageCardState::failed:
        // A given status text replaces the default even when it is empty; only an absent one falls
        // back.
        return {VideoBandIcon::error, false, progress, statusText.value_or(QStringLiteral("发送失败"))};
    case VideoMessageCardState::ambiguous:
        return {VideoBandIcon::question, false, progress,
                statusText.value_or(QStringLiteral("上传结果未知"))};
    case VideoMessageCardState::sent:
        break;
    }
    return {};
}

double videoPreviewAspectRatio(const std::optional<ImFileMeta>& meta, std::optional<int> playerWidth,
                               std::optional<int> playerHeight)
{
    // The meta comes first, so the card can have its final shape before a player knows the size.
    // Both sides must be positive, which also rules out a division by zero, and the conversion to
    // double keeps 1920 by 1080 at about 1.78 instead of 1.
    if (meta && positiveSide(meta->width) && positiveSide(meta->height))
        return double(*meta->width) / double(*meta->height);
    if (playerWidth && playerHeight && *playerWidth > 0 && *playerHeight > 0)
        return double(*playerWidth) / double(*playerHeight);
    return kVideoPortraitRatio;
}

VideoMessageSource roomVideoSourceOf(const RoomChatRow& row)
{
    const QString clientId = row.clientMsgId.value_or(QString());
    const QString localPath = row.localVideoPath.value_or(QString());
    // The local file wins even when the row already has a remote meta, so the key stays the client
    // id for as long as the row carries both values.
    if (!clientId.isEmpty() && !localPath.isEmpty())
        return VideoMessageSource::local(clientId, localPath);
    if (row.fileMeta && row.fileMeta->isVod())
        return VideoMessageSource::remote(*row.fileMeta);
    if (!clientId.isEmpty())
        return VideoMessageSource::placeholder(clientId);
    // Without a client id the key is built from the message id, then the sequence number, then 0:
    // message id 42 gives "message-42".
    const qint64 number = row.msgId ? *row.msgId : row.seq.value_or(0);
    return VideoMessageSource::placeholder(QStringLiteral("message-") + QString::number(number));
}

VideoMessageCardState roomVideoStateOf(const RoomChatRow& row)
{
    // The ambiguous phase is tested before the row's state because it overrides it: a row marked
    // failed whose upload result is unknown is shown as ambiguous.
    if (row.filePhase == ImFileSendPhase::ambiguous)
        return VideoMessageCardState::ambiguous;
    switch (row.state) {
    case RoomRowState::pending:
        return VideoMessageCardState::pending;
    case RoomRowState::failed:
        return VideoMessageCardState::failed;
    case RoomRowState::sent:
        break;
    }
    return VideoMessageCardState::sent;
}

bool roomVideoCanOpen(const RoomChatRow& row)
{
    // Opening needs a sent row with a VOD file whose type begins with "video/", in lower case,
    // such as "video/mp4".
    return row.state == RoomRowState::sent && row.fileMeta && row.fileMeta->isVod()
           && row.fileMeta->mime.startsWith(QLatin1String("video/"));
}

std::function<bool(const QString& url)> roomVideoStreamAllowed(const ImFileMeta& meta)
{
    // The kind of file is settled here and the lambdas capture nothing, so the returned function
    // may outlive the meta.
    if (meta.isVod())
        return [](const QString& url) { return isImVodUrlAllowed(url); };
    return [](const QString& url) { return isImFileUrlAllowed(url); };
}

std::optional<QString> roomVideoStreamAddress(const ImFileMeta& meta)
{
    // The allow list sees the address exactly as the meta holds it; parsing and the https test
    // come after. Failing any of these steps gives no address, which the player dialog shows as a
    // failure.
    const bool allowed = roomVideoStreamAllowed(meta)(meta.url);
    if (!allowed)
        return std::nullopt;
    const QUrl url = parseImFileUrl(meta.url);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

QVariantMap roomVideoBodyOf(const RoomChatRow& row)
{
    const VideoMessageSource source = roomVideoSourceOf(row);
    // The map holds no "meta" entry, and roomVideoSourceFromBody needs one beside these to rebuild
    // a remote source. The separate hasStatusText flag keeps an absent text apart from an empty
    // one.
    return QVariantMap{
        {QStringLiteral("videoSourceKind"), videoSourceKindName(source.kind)},
        {QStringLiteral("videoKey"), source.key},
        {QStringLiteral("videoCardKey"), videoMessageCardKey(source.key)},
        {QStringLiteral("localVideoPath"), source.localPath},
        {QStringLiteral("videoState"), videoStateName(roomVideoStateOf(row))},
        {QStringLiteral("canOpenVideo"), roomVideoCanOpen(row)},
        {QStringLiteral("uploadProgress"), row.progress},
        {QStringLiteral("hasStatusText"), row.failureText.has_value()},
        {QStringLiteral("statusText"), row.failureText.value_or(QString())},
    };
}

VideoMessageSource roomVideoSourceFromBody(const QVariantMap& body)
{
    const QString kind = body.value(QStringLiteral("videoSourceKind")).toString();
    const QString key = body.value(QStringLiteral("videoKey")).toString();
    if (kind == QLatin1String("local"))
        return VideoMessageSource::local(key, body.value(QStringLiteral("localVideoPath")).toString());
    // A remote body without a meta has nothing to play, so it becomes a placeholder under the same
    // key.
    if (kind == QLatin1String("remote") && body.contains(QStringLiteral("meta")))
        return VideoMessageSource::remote(
            roomFileMetaFromVariant(body.value(QStringLiteral("meta")).toMap()));
    return VideoMessageSource::placeholder(key);
}

VideoMessageCardState roomVideoStateFromBody(const QVariantMap& body)
{
    const QString state = body.value(QStringLiteral("videoState")).toString();
    if (state == QLatin1String("pending"))
        return VideoMessageCardState::pending;
    if (state == QLatin1String("failed"))
        return VideoMessageCardState::failed;
    if (state == QLatin1String("ambiguous"))
        return VideoMessageCardState::ambiguous;
    // A missing or unknown state counts as sent, for which videoSendBand returns an empty band.
    return VideoMessageCardState::sent;
}

} // namespace vandrel
