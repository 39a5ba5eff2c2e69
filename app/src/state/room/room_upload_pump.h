#pragma once

#include "base/clock.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_upload.h"
#include "records/im/local_file.h"
#include "state/room/inline_segments.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vandrel {

// How an open room uploads what it sends: images inside composer text go to the document
// service, picked and recorded files go through the media upload router (documents to the
// document service, videos to the video service). The room holds the upload clients as plain
// functions, so the session can bind the real clients and tests scripted ones.
struct RoomUploadLegs {
    // Bytes sent and bytes in all, as the upload goes.
    using Progress = std::function<void(qint64 sent, qint64 total)>;
    // The document service: file path, file name, MIME type, progress, cancel token.
    using DocUpload = std::function<QCoro::Task<InlineImageUpload>(
        QString filePath, QString fileName, QString mime, Progress onProgress,
        std::optional<ImUploadCancelToken> cancelToken)>;
    // The media router: file path, file name, MIME type, the size the file had when it was
    // picked, progress, cancel token.
    using MediaUpload = std::function<QCoro::Task<ImFileUploadResult>(
        QString filePath, QString fileName, QString mime, qint64 expectedSize, Progress onProgress,
        std::optional<ImUploadCancelToken> cancelToken)>;
    // The text the user sees for a failure of one of the services' own clients; none for an
    // error the client does not know.
    using FailureText = std::function<std::optional<QString>(const std::exception& error)>;

    DocUpload docUpload;
    MediaUpload mediaUpload;
    FailureText serviceFailureText;
};

// Encoded file metadata past 4096 UTF-8 bytes: receivers refuse such a message.
class ImFileMetaTooLongException : public std::exception {
public:
    const char* what() const noexcept override { return "ImFileMetaTooLongException"; }
};

inline const QString kRoomUploadAmbiguousText =
    QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");
inline const QString kRoomUploadFailedText = QStringLiteral("上传失败，请稍后重试");
inline const QString kRoomFileNameTooLongText = QStringLiteral("文件名过长，无法发送");

// How one upload ended within its outer time-out: a value, a failure, or neither in time.
template <typename T> struct RoomUploadOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool timedOut = false;
};

namespace detail {

// Whichever of an upload and its time-out ends first wakes the waiting room.
class RoomUploadRace : public QObject {
    Q_OBJECT
public:
    bool uploadEnded = false;
    bool limitPassed = false;
    std::exception_ptr error;

Q_SIGNALS:
    void ended();
};

QCoro::Task<> awaitRoomUploadRace(std::shared_ptr<RoomUploadRace> race, std::chrono::milliseconds limit);

template <typename T>
QCoro::Task<> runRoomUpload(QCoro::Task<T> upload, std::shared_ptr<RoomUploadRace> race,
                            std::shared_ptr<std::optional<T>> value)
{
    try {
        *value = co_await std::move(upload);
    } catch (...) {
        race->error = std::current_exception();
    }
    race->uploadEnded = true;
    if (!race->limitPassed)
        Q_EMIT race->ended();
}

} // namespace detail

// The upload legs of one room, each upload bounded by an outer time-out of the room's own
// (the clients have their own limits; this one holds even when theirs do not). An upload that
// outlives its time-out is left to end by itself: its token is cancelled and what it reports
// afterwards is dropped, because by then nobody can tell whether the service kept the file.
class RoomUploadPump {
public:
    explicit RoomUploadPump(RoomUploadLegs legs = {});

    void setLegs(RoomUploadLegs legs) { m_legs = std::move(legs); }
    const RoomUploadLegs& legs() const { return m_legs; }

    // One image to the document service.
    QCoro::Task<RoomUploadOutcome<InlineImageUpload>> uploadImage(LocalFile file, ImUploadCancelToken token,
                                                                  std::chrono::milliseconds limit) const;
    // One file through the media router.
    QCoro::Task<RoomUploadOutcome<ImFileUploadResult>> uploadFile(LocalFile file, ImUploadCancelToken token,
                                                                  RoomUploadLegs::Progress onProgress,
                                                                  std::chrono::milliseconds limit) const;

    // The user text of a failed upload: the router's own refusals by code, the video service's
    // texts by its failure, the other services' texts through the bound clients, the "unknown
    // outcome" text for a failure that may have reached the service, and a general text for
    // anything else.
    QString failureText(const std::exception& error) const;
    QString failureText(std::exception_ptr error) const;

    // Waits for `upload` at most `limit`; when the limit passes first, cancels `token` and
    // answers a time-out. Nothing of the room is held, so a room closed meanwhile leaves the
    // running upload whole.
    template <typename T>
    static QCoro::Task<RoomUploadOutcome<T>> within(QCoro::Task<T> upload, ImUploadCancelToken token,
                                                    std::chrono::milliseconds limit);

private:
    RoomUploadLegs m_legs;
};

// Why a room refuses to queue a file: the text the user sees and the detail of the log line.
struct RoomFileRejection {
    QString text;
    QString logDetail;

    friend bool operator==(const RoomFileRejection&, const RoomFileRejection&) = default;
};

// The first rule `file` breaks, in this order: the 100 MiB limit, emptiness, the name, a voice
// recording that is not one, a video type that cannot be sent, and a document type the
// document service refuses. None when the file may be queued; nothing here reads the disk.
std::optional<RoomFileRejection> roomFilePreflight(const LocalFile& file);

// The content of a file message for a finished upload: the document id (with the length of a
// voice recording) or the video file id with the canonical video type. Throws StateError for a
// result that cannot describe the file (a voice recording on the video service, a video type
// the video service does not know), and ImFileMetaTooLongException past 4096 UTF-8 bytes.
QString buildMediaFileMetaEncoded(const LocalFile& file, const ImFileUploadResult& result);

// The user text of a refusal of the media router, by its code.
QString imMediaRouteFailureText(const QString& code);

template <typename T>
QCoro::Task<RoomUploadOutcome<T>> RoomUploadPump::within(QCoro::Task<T> upload, ImUploadCancelToken token,
                                                         std::chrono::milliseconds limit)
{
    auto race = std::make_shared<detail::RoomUploadRace>();
    auto value = std::make_shared<std::optional<T>>();
    guardedStart(detail::runRoomUpload<T>(std::move(upload), race, value), "im.room.upload");
    co_await detail::awaitRoomUploadRace(race, limit);
    RoomUploadOutcome<T> outcome;
    if (race->limitPassed) {
        token.cancel();
        outcome.timedOut = true;
        co_return outcome;
    }
    outcome.value = std::move(*value);
    outcome.error = race->error;
    co_return outcome;
}

} // namespace vandrel
