/*
 * Turns the metadata of a room row's file, image or voice message into sizes, labels, colours and
 * keys for its bubble. The functions depend on their arguments alone; the one thing kept between
 * calls is a constant colour table. roomMediaBodyOf gathers most of these values into one map for
 * the QML view, which also carries the metadata itself in the form roomFileMetaToVariant gives it.
 * A view can hand that map back, and roomFileMetaFromVariant rebuilds the metadata from it, so the
 * two must agree on key names and on how an absent field is shown.
 */
#include "ui/room/room_media_rules.h"
#include "ui/room/room_video_rules.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

QString mediaRowStateName(RoomRowState state)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new state; until it gets a case, it would be named "sent".
    switch (state) {
    case RoomRowState::pending:
        return QStringLiteral("pending");
    case RoomRowState::failed:
        return QStringLiteral("failed");
    case RoomRowState::sent:
        break;
    }
    return QStringLiteral("sent");
}

// A missing or negative duration counts as 0 and a longer one as 60000 ms, so the width and the
// bar count below stop growing at one minute.
qint64 mediaVoiceDuration(std::optional<qint64> durationMs)
{
    return std::clamp<qint64>(durationMs.value_or(0), 0, 60000);
}

} // namespace

// For a document with resource id "a", address "b" and size 5 this gives "doc|1:a|1:b|5". The
// lengths count UTF-16 units, as QString::size does.
QString roomFileMetaFingerprint(const ImFileMeta& meta)
{
    const QString resourceId = meta.resourceId();
    return (meta.isVod() ? QStringLiteral("vod") : QStringLiteral("doc")) + QLatin1Char('|')
           + QString::number(resourceId.size()) + QLatin1Char(':') + resourceId + QLatin1Char('|')
           + QString::number(meta.url.size()) + QLatin1Char(':') + meta.url + QLatin1Char('|')
           + QString::number(meta.size);
}

QString roomFileNameElide(const QString& name)
{
    // Counting and cutting in code points rather than UTF-16 units keeps a surrogate pair, such as
    // an emoji, from being split in half.
    const QList<uint> points = name.toUcs4();
    if (points.size() <= 22)
        return name;
    // A name of 23 points becomes 11 + 1 + 10 = 22, so the result is never longer than the limit
    // itself. The last 10 points are kept so that a short extension stays readable.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 11) + QStringLiteral("…")
           + QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + points.size() - 10),
                               10);
}

// Only the last dot counts: "a.tar.gz" gives "gz" and "a." gives nothing. A leading dot is not
// special, so ".profile" gives "profile".
QString roomFileExtOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

QString roomFileExtLabel(const QString& name)
{
    const QString ext = roomFileExtOf(name);
    if (ext.isEmpty())
        return QStringLiteral("FILE");
    return ext.left(4).toUpper();
}

QColor roomFileExtColor(const QString& name)
{
    // The table's keys are in lower case, so "PDF" and "pdf" must be brought to one form before
    // the lookup.
    const QString ext = roomFileExtOf(name).toLower();
    static const QHash<QString, QRgb> colours = {
        {QStringLiteral("pdf"), 0xFFE5533D},  {QStringLiteral("xls"), 0xFF2E9E5B},
        {QStringLiteral("xlsx"), 0xFF2E9E5B}, {QStringLiteral("csv"), 0xFF2E9E5B},
        {QStringLiteral("zip"), 0xFF8A63D2},  {QStringLiteral("rar"), 0xFF8A63D2},
        {QStringLiteral("7z"), 0xFF8A63D2},   {QStringLiteral("gz"), 0xFF8A63D2},
        {QStringLiteral("tar"), 0xFF8A63D2},  {QStringLiteral("doc"), 0xFF3B7BD9},
        {QStringLiteral("docx"), 0xFF3B7BD9}, {QStringLiteral("txt"), 0xFF3B7BD9},
        {QStringLiteral("md"), 0xFF3B7BD9},   {QStringLiteral("png"), 0xFFD9A13B},
        {QStringLiteral("jpg"), 0xFFD9A13B},  {QStringLiteral("jpeg"), 0xFFD9A13B},
        {QStringLiteral("gif"), 0xFFD9A13B},  {QStringLiteral("webp"), 0xFFD9A13B},
        {QStringLiteral("heic"), 0xFFD9A13B},
    };
    // A name without an extension looks up the empty string, which the table lacks, and so gets
    // the same grey as an unknown extension.
    return QColor::fromRgba(colours.value(ext, 0xFF767676));
}

QString roomFileCardKey(const QString& resourceId) { return QStringLiteral("room-file-card:") + resourceId; }

QString roomFileCancelKey(const QString& clientMsgId)
{
    return QStringLiteral("room-file-cancel-") + clientMsgId;
}

QColor roomFileStatusColor(RoomFileStatusTone tone)
{
    switch (tone) {
    case RoomFileStatusTone::openable:
        return QColor::fromRgba(0xFF1F9E54);
    case RoomFileStatusTone::failed:
        return QColor::fromRgba(0xFFFF5F57);
    case RoomFileStatusTone::unknown:
        return QColor::fromRgba(0xFF9A7B1E);
    case RoomFileStatusTone::idle:
        break;
    }
    return QColor::fromRgba(0xFF9A9A9A);
}

// The order of the tests decides which state wins when several hold. The upload states apply to
// own messages only; for the messages of others the first possible answer is the download. An own
// file that is sent, not downloading and without a local copy ends at the last line.
RoomFileCardStatus roomFileCardStatus(bool uploadUnknown, bool downloading, bool hasLocalCopy, bool mine,
                                      std::optional<int> percent, RoomRowState state)
{
    // With 42 percent the text reads "上传中 42%"; without a percentage it stands alone.
    const auto withPercent = [&percent](const QString& text) {
        return percent ? text + QLatin1Char(' ') + QString::number(*percent) + QLatin1Char('%') : text;
    };
    // This comes before the row's state: an upload with an unknown outcome must not be shown as
    // running or failed, whatever the row says.
    if (mine && uploadUnknown)
        return {RoomFileStatusTone::unknown, QStringLiteral("上传结果未知")};
    if (mine && state == RoomRowState::pending)
        return {RoomFileStatusTone::idle, withPercent(QStringLiteral("上传中"))};
    if (mine && state == RoomRowState::failed)
        return {RoomFileStatusTone::failed, QStringLiteral("上传失败")};
    // A running download is told before a local copy, so the card does not offer to open the file
    // while it is still being fetched.
    if (downloading)
        return {RoomFileStatusTone::idle, withPercent(QStringLiteral("下载中"))};
    if (hasLocalCopy)
        return {RoomFileStatusTone::openable, QStringLiteral("点击打开")};
    if (!mine)
        return {RoomFileStatusTone::idle, QStringLiteral("点击下载")};
    return {RoomFileStatusTone::openable, QStringLiteral("已发送")};
}

std::optional<ImFileMeta> roomFileMenuMeta(const RoomChatRow& row)
{
    if (row.recall || row.restricted || row.msgType != QLatin1String("file") || !row.fileMeta)
        return std::nullopt;
    if (row.fileMeta->resourceId().isEmpty() || row.fileMeta->url.isEmpty())
        return std::nullopt;
    return row.fileMeta;
}

std::optional<int> roomFileUploadPercent(const RoomChatRow& row)
{
    if (row.filePhase != ImFileSendPhase::uploading && row.filePhase != ImFileSendPhase::resolving)
        return std::nullopt;
    // The progress is a fraction: 0.456 becomes 45.6 and then 46. Clamping first keeps values
    // outside 0 to 1 within 0 and 100, and rounding lets 0.996 already show as 100.
    return int(std::lround(std::clamp(row.progress * 100, 0.0, 100.0)));
}

std::optional<QSizeF> roomImageBubbleSize(std::optional<qint64> width, std::optional<qint64> height)
{
    // A size below 1 counts as unknown, which also keeps the divisions below from dividing by
    // zero.
    if (!width || !height || *width < 1 || *height < 1)
        return std::nullopt;
    const qreal w = qreal(*width);
    const qreal h = qreal(*height);
    // The smaller of the two ratios makes both sides fit and keeps the proportions. For 380 × 260
    // they are 0.5 and 1, which gives 190 × 130; for 19 × 13 they are 10 and 20, which gives 190 ×
    // 130 as well.
    const qreal scale = std::min(kRoomImageBubbleWidth / w, kRoomImageBubbleHeight / h);
    return QSizeF(w * scale, h * scale);
}

int roomImageDecodeWidth(qreal devicePixelRatio)
{
    // Ratios below 1 count as 1, so the width is at least 190; a ratio of 1.5 gives 285.
    return int(std::lround(std::max<qreal>(devicePixelRatio, 1) * kRoomImageBubbleWidth));
}

QString roomImageBubbleKey(const QString& resourceId)
{
    return QStringLiteral("room-image-bubble:") + resourceId;
}

QString roomImageRetryKey(const QString& resourceId)
{
    return QStringLiteral("room-image-retry:") + resourceId;
}

// Unlike the width and the bars, the label is not capped at a minute: 75000 ms reads 75″. Just
// below and at a half second, 1499 ms gives 1″ and 1500 ms gives 2″, while 200 ms is raised to 1″.
QString roomVoiceDurationLabel(std::optional<qint64> durationMs)
{
    if (!durationMs || *durationMs <= 0)
        return QStringLiteral("语音");
    // Halves away from zero, and never below one second.
    const qint64 seconds = std::max<qint64>(1, (*durationMs + 500) / 1000);
    return QString::number(seconds) + QChar(0x2033);
}

QString roomVoiceCompactLabel(std::optional<qint64> durationMs)
{
    const QString label = roomVoiceDurationLabel(durationMs);
    // The label for an unknown duration is recognised by its text, so this literal must stay the
    // same as the one in roomVoiceDurationLabel; otherwise the word would appear twice.
    return label == QStringLiteral("语音") ? QStringLiteral("[语音]") : QStringLiteral("[语音] ") + label;
}

qreal roomVoiceBubbleWidth(std::optional<qint64> durationMs)
{
    // The width grows linearly from 126 to 232: 30 seconds give 126 + 53 = 179.
    return std::clamp(126 + 106 * qreal(mediaVoiceDuration(durationMs)) / 60000, 126.0, 232.0);
}

int roomVoiceWaveBarCount(std::optional<qint64> durationMs)
{
    // From 6 bars for no duration to 26 for a minute; 30 seconds give 6 + 10 = 16.
    return std::clamp(6 + int(std::lround(20 * qreal(mediaVoiceDuration(durationMs)) / 60000)), 6, 26);
}

std::optional<qint64> roomVoiceTranscriptKey(const RoomChatRow& row)
{
    if (row.msgId && *row.msgId >= 1)
        return row.msgId;
    // The minus sign keeps the two number ranges apart: seq 7 becomes -7 and cannot be taken for
    // message id 7 in a set that holds both kinds of key.
    if (row.seq && *row.seq >= 1)
        return -*row.seq;
    return std::nullopt;
}

bool roomIsReadyVoiceRow(const RoomChatRow& row)
{
    return row.state == RoomRowState::sent && !row.restricted && !row.recall
           && row.msgType == QLatin1String("file") && row.fileMeta && row.fileMeta->isVoice();
}

QVariantMap roomFileMetaToVariant(const ImFileMeta& meta)
{
    QVariantMap map{
        {QStringLiteral("docId"), meta.docId}, {QStringLiteral("url"), meta.url},
        {QStringLiteral("name"), meta.name},   {QStringLiteral("size"), meta.size},
        {QStringLiteral("mime"), meta.mime},
    };
    // Optional fields are entered only when they are set, so the way back can tell a missing value
    // from a zero or an empty text.
    if (meta.vodFileId)
        map.insert(QStringLiteral("vodFileId"), *meta.vodFileId);
    if (meta.width)
        map.insert(QStringLiteral("w"), *meta.width);
    if (meta.height)
        map.insert(QStringLiteral("h"), *meta.height);
    if (meta.kind)
        map.insert(QStringLiteral("kind"), *meta.kind);
    if (meta.durationMs)
        map.insert(QStringLiteral("durationMs"), *meta.durationMs);
    return map;
}

// A missing optional key comes back as no value, while a missing required key becomes an empty
// text or a size of 0. A value that is present but cannot be read as a number becomes 0, not
// absent.
ImFileMeta roomFileMetaFromVariant(const QVariantMap& map)
{
    const auto optionalNumber = [&map](const QString& key) -> std::optional<qint64> {
        const auto found = map.constFind(key);
        return found == map.cend() ? std::nullopt : std::optional<qint64>(found->toLongLong());
    };
    const auto optionalText = [&map](const QString& key) -> std::optional<QString> {
        const auto found = map.constFind(key);
        return found == map.cend() ? std::nullopt : std::optional<QString>(found->toString());
    };
    return ImFileMeta{.docId = map.value(QStringLiteral("docId")).toString(),
                      .vodFileId = optionalText(QStringLiteral("vodFileId")),
                      .url = map.value(QStringLiteral("url")).toString(),
                      .name = map.value(QStringLiteral("name")).toString(),
                      .size = map.value(QStringLiteral("size")).toLongLong(),
                      .mime = map.value(QStringLiteral("mime")).toString(),
                      .width = optionalNumber(QStringLiteral("w")),
                      .height = optionalNumber(QStringLiteral("h")),
                      .kind = optionalText(QStringLiteral("kind")),
                      .durationMs = optionalNumber(QStringLiteral("durationMs"))};
}

QVariantMap roomMediaBodyOf(const RoomChatRow& row)
{
    const bool video = row.mediaKind == ImMediaPresentationKind::video;
    // A video row can have a body before it has file metadata, so it is asked for separately here.
    if (!row.fileMeta)
        return video ? roomVideoBodyOf(row) : QVariantMap();
    const ImFileMeta& meta = *row.fileMeta;
    const std::optional<QSizeF> shown = roomImageBubbleSize(meta.width, meta.height);
    const std::optional<int> percent = roomFileUploadPercent(row);
    // QML gets plain values in place of the optionals: -1 for no upload percentage, 0 for an
    // unknown display size, message id or seq. The status text has its own flag, since an empty
    // text alone would not tell whether one was set.
    QVariantMap body{
        {QStringLiteral("meta"), roomFileMetaToVariant(meta)},
        {QStringLiteral("resourceId"), meta.resourceId()},
        {QStringLiteral("url"), meta.url},
        {QStringLiteral("name"), meta.name},
        {QStringLiteral("elidedName"), roomFileNameElide(meta.name)},
        {QStringLiteral("sizeLabel"), meta.sizeLabel()},
        {QStringLiteral("extLabel"), roomFileExtLabel(meta.name)},
        {QStringLiteral("extColor"), roomFileExtColor(meta.name)},
        {QStringLiteral("mine"), row.mine},
        {QStringLiteral("rowState"), mediaRowStateName(row.state)},
        {QStringLiteral("ambiguous"), row.filePhase == ImFileSendPhase::ambiguous},
        {QStringLiteral("uploadPercent"), percent.value_or(-1)},
        {QStringLiteral("hasStatusText"), row.failureText.has_value()},
        {QStringLiteral("statusText"), row.failureText.value_or(QString())},
        {QStringLiteral("displayWidth"), shown ? shown->width() : 0.0},
        {QStringLiteral("displayHeight"), shown ? shown->height() : 0.0},
        {QStringLiteral("durationLabel"), roomVoiceDurationLabel(meta.durationMs)},
        {QStringLiteral("voiceWidth"), roomVoiceBubbleWidth(meta.durationMs)},
        {QStringLiteral("barCount"), roomVoiceWaveBarCount(meta.durationMs)},
        {QStringLiteral("msgId"), row.msgId.value_or(0)},
        {QStringLiteral("seq"), row.seq.value_or(0)},
    };
    // The video's fields go in last because inserting a map replaces the values of keys that are
    // already there: where both name a key, the video's value wins.
    if (video)
        body.insert(roomVideoBodyOf(row));
    return body;
}

} // namespace vandrel
