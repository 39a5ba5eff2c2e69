/*
 * Runs a room's uploads against an outer time limit and turns their failures into text for the
 * user. Both upload methods start their bound leg, catch what it throws while starting, and hand
 * the task to `within`, which waits in the race until the upload ends or the limit passes. The
 * race object is the state both sides share: the upload sets uploadEnded, the timer sets
 * limitPassed, and the first to finish emits the signal that wakes the waiter. Failures travel
 * inside the outcome as exception pointers, which failureText can then word.
 */
#include "state/room/room_upload_pump.h"

#include "base/log/log.h"
#include "records/im/im_errors.h"
#include "records/im/vod_records.h"

#include <QHash>

#include <QCoroSignal>

#include <utility>

namespace vandrel {

namespace {

const QString kRoomUploadLogTag = QStringLiteral("im-upload");

// An upload leg the session never bound: the send fails like any failed upload.
class RoomUploadLegMissing : public std::logic_error {
public:
    RoomUploadLegMissing()
        : std::logic_error("upload leg not bound")
    {
    }
};

QCoro::Task<InlineImageUpload> failMissingDocLeg()
{
    throw RoomUploadLegMissing();
    // Never reached, but it makes this function a coroutine: the throw is kept in the task and
    // surfaces when that is awaited, just as for an upload that failed midway.
    co_return InlineImageUpload{};
}

QCoro::Task<ImFileUploadResult> failMissingMediaLeg()
{
    throw RoomUploadLegMissing();
    co_return ImFileUploadResult{};
}

} // namespace

namespace detail {

// A timer of the room's clock, let go once the event loop is back (it may be the one firing).
struct RoomUploadTimerDeleteLater {
    void operator()(Timer* timer) const
    {
        if (timer)
            timer->deleteLater();
    }
};

QCoro::Task<> awaitRoomUploadRace(std::shared_ptr<RoomUploadRace> race, std::chrono::milliseconds limit)
{
    // An upload that ended before this call emitted ended() with nobody listening. Waiting now
    // would never finish, because the timer also stays silent once uploadEnded is set.
    if (race->uploadEnded)
        co_return;
    RoomUploadRace* watched = race.get();
    std::unique_ptr<Timer, RoomUploadTimerDeleteLater> timer(Clock::instance().createTimer().release());
    timer->setSingleShot(true);
    // The raw pointer stays valid during the wait because the coroutine holds `race`; as the
    // connection's context object, it also ends the connection when it is destroyed.
    QObject::connect(timer.get(), &Timer::timeout, watched, [watched] {
        if (watched->uploadEnded)
            return;
        // Set before the signal, because `within` reads it after waking to tell a time-out from a
        // result. It also keeps runRoomUpload from emitting when the upload ends late.
        watched->limitPassed = true;
        Q_EMIT watched->ended();
    });
    timer->start(limit);
    co_await qCoro(watched, &RoomUploadRace::ended);
    timer->stop();
}

} // namespace detail

RoomUploadPump::RoomUploadPump(RoomUploadLegs legs)
    : m_legs(std::move(legs))
{
}

QCoro::Task<RoomUploadOutcome<InlineImageUpload>>
RoomUploadPump::uploadImage(LocalFile file, ImUploadCancelToken token, std::chrono::milliseconds limit) const
{
    // The task starts before anything waits, so every value it needs is passed in by copy.
    std::optional<QCoro::Task<InlineImageUpload>> upload;
    std::exception_ptr refused;
    // A leg is a plain function and can throw before it returns a task. Catching that here gives
    // the caller an outcome with an error, the same shape as a failure during the upload.
    try {
        // The empty argument is the progress callback: an image upload reports none.
        upload.emplace(m_legs.docUpload ? m_legs.docUpload(file.path, file.name, file.mime, {}, token)
                                        : failMissingDocLeg());
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused)
        co_return RoomUploadOutcome<InlineImageUpload>{.error = refused};
    co_return co_await within(std::move(*upload), token, limit);
}

QCoro::Task<RoomUploadOutcome<ImFileUploadResult>>
RoomUploadPump::uploadFile(LocalFile file, ImUploadCancelToken token, RoomUploadLegs::Progress onProgress,
                           std::chrono::milliseconds limit) const
{
    std::optional<QCoro::Task<ImFileUploadResult>> upload;
    std::exception_ptr refused;
    try {
        upload.emplace(m_legs.mediaUpload ? m_legs.mediaUpload(file.path, file.name, file.mime, file.size,
                                                               std::move(onProgress), token)
                                          : failMissingMediaLeg());
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused)
        co_return RoomUploadOutcome<ImFileUploadResult>{.error = refused};
    co_return co_await within(std::move(*upload), token, limit);
}

QString RoomUploadPump::failureText(const std::exception& error) const
{
    const ImUploadFailure* failure = ImUploadFailure::of(error);
    // This prefix settles the wording even for an ambiguous failure: a code absent from the table
    // gets the general text and does not reach the checks below.
    if (failure && failure->code().startsWith(QLatin1String("im_media_")))
        return imMediaRouteFailureText(failure->code());
    // The video service's failures carry their own reasons; no bound client words them.
    if (const auto* video = dynamic_cast<const VodUploadException*>(&error))
        return vodUploadFailureText(*video);
    if (m_legs.serviceFailureText) {
        std::optional<QString> text;
        // A throw from the bound function counts as no text, so wording one failure cannot raise
        // another.
        try {
            text = m_legs.serviceFailureText(error);
        } catch (...) {
            text.reset();
        }
        if (text)
            return *text;
    }
    // Whatever service it came from, a failure that may have stored the file must not invite
    // the user to send it again at once.
    if (failure && failure->ambiguous())
        return kRoomUploadAmbiguousText;
    Log::w(kRoomUploadLogTag,
           QStringLiteral("unexpected failure ")
               + (failure ? QStringLiteral("code=") + failure->code() : imUploadUnknownFailureTag(error)));
    return kRoomUploadFailedText;
}

QString RoomUploadPump::failureText(std::exception_ptr error) const
{
    // Rethrowing recovers the typed exception for the overload above. A null pointer, or a thrown
    // type outside std::exception, falls through to the log line and the general text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return failureText(caught);
    } catch (...) {
    }
    Log::w(kRoomUploadLogTag, QStringLiteral("unexpected failure ") + imUploadUnknownFailureTag(error));
    return kRoomUploadFailedText;
}

QString imMediaRouteFailureText(const QString& code)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("im_media_unsupported_video"), QStringLiteral("暂不支持该视频格式")},
        {QStringLiteral("im_media_name_empty"), QStringLiteral("文件名为空，无法发送")},
        {QStringLiteral("im_media_name_too_long"), QStringLiteral("文件名过长，请重命名后重试")},
        {QStringLiteral("im_media_missing_file"), QStringLiteral("本机文件无法读取，请重新选择")},
        {QStringLiteral("im_media_empty"), QStringLiteral("文件为空，无法发送")},
        {QStringLiteral("im_media_size_drift"), QStringLiteral("文件在发送前被修改，请重新选择")},
        {QStringLiteral("im_media_too_large"), QStringLiteral("文件超过 100MB 限制")},
        {QStringLiteral("im_media_vod_not_wired"), QStringLiteral("视频上传未正确配置，请联系管理员")},
    };
    // An unlisted code yields the general text, never an empty string.
    return texts.value(code, kRoomUploadFailedText);
}

} // namespace vandrel
