// File sends of an open room: a checked file becomes a file echo, waits for one of the room's
// upload slots, uploads through the media router under an outer time-out, and goes out as a
// file frame carrying its metadata. Every step shows in the echo's phase, progress and text.

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/attachment_rules.h"
#include "records/im/im_errors.h"
#include "state/room/room_chat_controller.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

const QString kFilesLogTag = QStringLiteral("im.room");
const QString kFileUnavailableText = QStringLiteral("文件已不可用，可重发");
const QString kFileGoneText = QStringLiteral("文件已不可用，无法重发");
const QString kFileFrameFailedText = QStringLiteral("发送失败，可重发");
const QString kUploadStalledText = QStringLiteral("上传中断，可重发");

// An empty optional compares unequal to both phases, so an echo without a file phase counts as not
// uploading.
bool isUploadPhase(const std::optional<ImFileSendPhase>& phase)
{
    return phase == ImFileSendPhase::uploading || phase == ImFileSendPhase::resolving;
}

// Both storage routes report a cancel under their own code; runUpload drops the echo for either
// instead of showing a failure.
bool isCancelledUploadCode(const QString& code)
{
    return code == QLatin1String("doc_upload_cancelled") || code == QLatin1String("vod_upload_cancelled");
}

} // namespace

// Builds the text of the file frame from what the upload returned. Each branch fills one resource
// id, vodFileId or docId, and the encoded form is refused if that id is blank. A metadata text
// that is too long surfaces as its own exception type, which runUpload treats as permanent.
QString buildMediaFileMetaEncoded(const LocalFile& file, const ImFileUploadResult& result)
{
    ImFileMeta meta;
    meta.url = result.url;
    meta.name = file.name;
    // The size comes from the upload result, not from the local file, so the metadata describes
    // the bytes that were actually stored.
    meta.size = result.uploadedBytes;
    if (result.storage == ImFileStorage::vod) {
        if (file.isVoice())
            throw StateError(QStringLiteral("voice file meta requires a doc upload result"));
        // The route is worked out again from the file because it yields the mime to publish: a vod
        // file carries the routed video mime, while a doc file keeps file.mime.
        const ImMediaRoute routing = routeImLocalFile(file);
        if (routing.route != ImUploadRoute::vod || !routing.videoMime)
            throw StateError(QStringLiteral("vod file meta requires a canonical video mime"));
        meta.vodFileId = result.resourceId;
        meta.mime = *routing.videoMime;
    } else {
        meta.docId = result.resourceId;
        meta.mime = file.mime;
        // Kind and duration are written for voice files alone; other doc files leave both unset.
        if (file.isVoice()) {
            meta.kind = file.kind;
            meta.durationMs = file.durationMs;
        }
    }
    // Trimming makes an id of nothing but spaces count as missing.
    if (meta.resourceId().trimmed().isEmpty())
        throw StateError(QStringLiteral("file metadata requires exactly one resource id"));
    try {
        return meta.encode();
    } catch (const std::logic_error&) {
        // The resource id was checked above: only the size rule is left to refuse it.
        throw ImFileMetaTooLongException();
    }
}

// Returns the first reason to refuse the file, or nullopt when it may be queued. Each rejection
// pairs the text shown to the user with a detail that goes to the log alone.
std::optional<RoomFileRejection> roomFilePreflight(const LocalFile& file)
{
    // A file of exactly kImFileSizeLimit passes; one byte more is refused. Zero and negative sizes
    // fall to the next check.
    if (file.size > kImFileSizeLimit)
        return RoomFileRejection{kImFileTooLargeText, QStringLiteral(" size=") + QString::number(file.size)};
    if (file.size <= 0)
        return RoomFileRejection{kImFileEmptyText, QStringLiteral(" reason=empty")};
    if (std::optional<QString> text = imFileNamePreflightError(file))
        return RoomFileRejection{std::move(*text), QStringLiteral(" reason=invalid_name")};
    if (file.kind) {
        if (std::optional<QString> text = imVoicePreflightError(file))
            return RoomFileRejection{std::move(*text), QStringLiteral(" reason=invalid_voice")};
    }
    const ImMediaRoute route = routeImLocalFile(file);
    if (route.route == ImUploadRoute::unsupportedVideo)
        return RoomFileRejection{route.rejectionText.value_or(kImUnsupportedVideoText),
                                 QStringLiteral(" reason=unsupported_video")};
    // The doc service has format rules of its own, so the name is checked against them once the
    // route is known to be doc.
    if (route.route == ImUploadRoute::doc) {
        if (std::optional<QString> text = docServiceUploadPreflightError(file.name))
            return RoomFileRejection{std::move(*text), QStringLiteral(" reason=doc_service_format")};
    }
    return std::nullopt;
}

// True means the file was queued, not that it was sent: upload and frame follow asynchronously and
// report through the echo. A refused file is retired here because no echo will hold it, and its
// reason stays in m_fileError until a later file is accepted.
bool RoomChatController::sendFile(LocalFile file)
{
    if (m_disposed) {
        retireOwnedSource(file);
        return false;
    }
    // A stopped room could never send the file's frame: refused before anything is uploaded.
    std::optional<RoomFileRejection> rejection;
    if (m_fatalKind)
        rejection = RoomFileRejection{roomErrorText(*m_fatalKind), QStringLiteral(" reason=room_stopped")};
    else
        rejection = roomFilePreflight(file);
    if (rejection) {
        retireOwnedSource(file);
        m_fileError = rejection->text;
        Log::w(kFilesLogTag, QStringLiteral("file rejected room=") + m_roomId + rejection->logDetail);
        notify();
        return false;
    }
    m_fileError.reset();
    QPointer<RoomChatController> self(this);
    notifyOutgoingMessageIntent();
    // The notification runs outside code that may delete or dispose this controller, so members
    // are touched again only after this check.
    if (!self || m_disposed)
        return false;
    enqueueFile(std::move(file));
    return true;
}

// Shared by sendFile and retryFile. The echo joins at the end of the list under a fresh id, and
// the first queued echo found from the front uploads next.
void RoomChatController::enqueueFile(LocalFile file)
{
    PendingEcho echo;
    echo.clientMsgId = mintClientMsgId();
    echo.createdAt = Clock::instance().now();
    echo.msgType = QStringLiteral("file");
    // Must be read before the next line moves the file away.
    echo.mediaKind = file.presentationKind();
    echo.localFile = std::move(file);
    echo.filePhase = ImFileSendPhase::queued;
    m_pendingEchoes.push_back(std::move(echo));
    // Pumping before publishing lets a free slot be taken at once, so the final publish shows the
    // echo's phase after that attempt.
    pumpUploads();
    publish();
}

// Fills free slots from the front of the echo list. It runs when a file is queued and again
// whenever an upload gives its slot back.
void RoomChatController::pumpUploads()
{
    if (m_disposed)
        return;
    sweepStalledUploads();
    while (m_uploadSlots.size() < maxConcurrentUploads) {
        // The search restarts on each pass because runUpload publishes and may change the list,
        // which would leave an older iterator dangling. The loop advances because the started echo
        // is no longer queued: it is either uploading or failed.
        const auto next =
            std::find_if(m_pendingEchoes.cbegin(), m_pendingEchoes.cend(), [&](const PendingEcho& echo) {
                return echo.filePhase == ImFileSendPhase::queued && !m_uploadSlots.contains(echo.clientMsgId);
            });
        if (next == m_pendingEchoes.cend())
            return;
        // Takes its slot before it first waits; an echo that cannot even start leaves the queue
        // failed, without a slot, and the walk moves on.
        guardedStart(runUpload(next->clientMsgId), "im.room.upload");
        if (m_disposed)
            return;
    }
}

// Carries one echo from its slot to a written frame or a settled failure. The id is taken by
// value, since the echo it was read from may vanish while the coroutine is suspended.
QCoro::Task<> RoomChatController::runUpload(QString clientMsgId)
{
    PendingEcho* echo = findEcho(clientMsgId);
    if (!echo)
        co_return;
    if (!echo->localFile) {
        settleFileFailure(*echo, ImFileSendPhase::failed, kFileUnavailableText);
        co_return;
    }
    // The slot is taken before the phase changes; an echo in an upload phase without a slot is
    // what sweepStalledUploads reclaims.
    m_uploadSlots.insert(clientMsgId);
    const ImUploadCancelToken token;
    // cancelFileSend reaches the running upload through this copy of the token.
    echo->cancelToken = token;
    echo->filePhase = ImFileSendPhase::uploading;
    echo->progress = 0;
    // Copied because a cancel may remove the echo while the upload still needs the file, and the
    // metadata is built from it afterwards.
    const LocalFile file = *echo->localFile;
    publish();

    QPointer<RoomChatController> self(this);
    const std::chrono::milliseconds limit =
        routeImLocalFile(file).route == ImUploadRoute::vod ? vodOuterTimeout : docOuterTimeout;
    // The callback may fire after the controller is gone, so it holds a guarded pointer and the id
    // instead of a pointer to the echo.
    RoomUploadLegs::Progress onProgress = [self, clientMsgId](qint64 sent, qint64 total) {
        if (self)
            self->onUploadProgress(clientMsgId, sent, total);
    };
    // A local copy keeps the pump alive across the wait even if the controller, and m_uploads with
    // it, is destroyed.
    const RoomUploadPump pump = m_uploads;
    const RoomUploadOutcome<ImFileUploadResult> outcome =
        co_await pump.uploadFile(file, token, std::move(onProgress), limit);
    if (!self)
        co_return;

    // Only an echo still uploading takes the outcome: one the room failed meanwhile (it stopped)
    // keeps what it shows, and a cancelled one is gone.
    echo = m_disposed ? nullptr : findEcho(clientMsgId);
    if (echo && !isUploadPhase(echo->filePhase))
        echo = nullptr;
    if (echo) {
        if (outcome.value) {
            // Recorded together with the encoded text below, this lets retryFile resend the frame
            // without uploading again.
            echo->uploadedResourceId = outcome.value->resourceId;
            std::optional<QString> encoded;
            bool tooLong = false;
            QString failureText;
            try {
                encoded = buildMediaFileMetaEncoded(file, *outcome.value);
            } catch (const ImFileMetaTooLongException&) {
                tooLong = true;
            } catch (const std::exception& error) {
                failureText = pump.failureText(error);
            }
            if (encoded) {
                echo->text = *encoded;
                dispatchFileFrame(*echo);
            } else if (tooLong) {
                // Permanent, because a retry would build the same overlong metadata from the same
                // name.
                settleFileFailure(*echo, ImFileSendPhase::failed, kRoomFileNameTooLongText, true);
            } else {
                settleFileFailure(*echo, ImFileSendPhase::failed, failureText);
            }
        } else if (outcome.timedOut) {
            // The service may have the file: the user must look before sending it again.
            Log::w(kFilesLogTag, QStringLiteral("file upload timed out room=%1").arg(m_roomId));
            settleFileFailure(*echo, ImFileSendPhase::ambiguous, kRoomUploadAmbiguousText);
        } else {
            const ImUploadFailure* failure = nullptr;
            std::optional<QString> failureCode;
            bool ambiguous = false;
            QString text = kRoomUploadFailedText;
            // Rethrowing is how the stored exception's type is recovered. With no stored error
            // nothing is thrown, and the general failure text stays.
            try {
                if (outcome.error)
                    std::rethrow_exception(outcome.error);
            } catch (const std::exception& error) {
                failure = ImUploadFailure::of(error);
                if (failure) {
                    failureCode = failure->code();
                    ambiguous = failure->ambiguous();
                    if (!isCancelledUploadCode(*failureCode))
                        Log::w(kFilesLogTag,
                               QStringLiteral("file upload failed ") + failure->safeDiagnostic());
                }
                text = pump.failureText(error);
            } catch (...) {
                text = pump.failureText(std::current_exception());
            }
            if (failureCode && isCancelledUploadCode(*failureCode))
                dropEcho(clientMsgId);
            else
                settleFileFailure(*echo, ambiguous ? ImFileSendPhase::ambiguous : ImFileSendPhase::failed,
                                  text);
        }
    }

    // Settling or dispatching publishes, and a listener may have deleted the controller by now.
    if (!self)
        co_return;
    // The slot is released here whatever the outcome, even for an echo cancelled or failed
    // meanwhile, so a cancelled upload counts against the limit until its call returns.
    m_uploadSlots.remove(clientMsgId);
    if (!m_disposed)
        pumpUploads();
}

void RoomChatController::onUploadProgress(const QString& clientMsgId, qint64 sent, qint64 total)
{
    if (m_disposed || total <= 0)
        return;
    PendingEcho* echo = findEcho(clientMsgId);
    if (!echo || !isUploadPhase(echo->filePhase))
        return;
    // Clamped because sent may exceed total: 300 of 200 gives 1.0, not 1.5.
    const double fraction = std::clamp(double(sent) / double(total), 0.0, 1.0);
    // All bytes sent does not mean finished: the echo shows resolving until the upload call
    // returns its result.
    const ImFileSendPhase phase = fraction >= 1.0 ? ImFileSendPhase::resolving : ImFileSendPhase::uploading;
    // Publishes on a new whole percent or a phase change. With 1000 bytes in total, going from 251
    // to 259 stays at 25 and is silent; reaching 265 gives 26 and publishes.
    const bool visible =
        int(std::floor(fraction * 100)) != int(std::floor(echo->progress * 100)) || phase != *echo->filePhase;
    echo->progress = fraction;
    echo->filePhase = phase;
    if (visible)
        publish();
}

// Sends the metadata already held in echo.text, for a first send and for a resend alike. Any
// earlier failure is cleared first, so the row returns to pending.
void RoomChatController::dispatchFileFrame(PendingEcho& echo)
{
    cancelEchoTimer(echo);
    echo.filePhase = ImFileSendPhase::sending;
    echo.state = RoomRowState::pending;
    echo.failureText.reset();
    echo.createdAt = Clock::instance().now();
    const std::optional<qint64> replyTo =
        echo.replyDraft ? std::optional<qint64>(echo.replyDraft->messageId) : std::optional<qint64>();
    // A missing channel and a refused send end the same way: the echo fails but keeps its text, so
    // a retry needs no new upload.
    const bool written =
        m_channel
        && m_channel->send(echo.text, echo.clientMsgId, echo.mentions, QStringLiteral("file"), replyTo);
    if (written) {
        // The timer runs only for a written frame; a dropped one has no answer to wait for.
        startEchoTimer(echo);
    } else {
        echo.state = RoomRowState::failed;
        echo.filePhase = ImFileSendPhase::failed;
        echo.failureText = kFileFrameFailedText;
        Log::w(kFilesLogTag, QStringLiteral("file frame dropped room=%1 (no live channel)").arg(m_roomId));
    }
    publish();
}

// Common end of a failed file send. The permanent flag can be set here but not cleared, so a later
// non-permanent failure does not make the echo retriable again.
void RoomChatController::settleFileFailure(PendingEcho& echo, ImFileSendPhase phase, const QString& text,
                                           bool permanent)
{
    cancelEchoTimer(echo);
    echo.filePhase = phase;
    echo.state = RoomRowState::failed;
    echo.failureText = text;
    echo.permanent = echo.permanent || permanent;
    // No retry will need the file again.
    if (echo.permanent || phase == ImFileSendPhase::ambiguous)
        retireOwnedSource(echo.localFile);
    Log::w(kFilesLogTag,
           QStringLiteral("file send settled room=%1 phase=%2").arg(m_roomId, imFileSendPhaseName(phase)));
    publish();
}

// The index must be valid in m_pendingEchoes. An echo that already has its metadata resends just
// the frame; otherwise the file is queued again as a new echo.
void RoomChatController::retryFile(std::size_t index)
{
    PendingEcho& echo = m_pendingEchoes[index];
    // An upload whose outcome is unknown may have reached the service: sending it again could
    // post the file twice, so only the user's cancel takes it away.
    if (echo.filePhase == ImFileSendPhase::ambiguous || echo.permanent
        || m_uploadSlots.contains(echo.clientMsgId))
        return;
    cancelEchoTimer(echo);
    // Text alone is not enough: it needs a recorded resource id or must decode as file metadata.
    const bool uploaded = !echo.text.isEmpty()
                          && ((echo.uploadedResourceId && !echo.uploadedResourceId->isEmpty())
                              || ImFileMeta::fromContent(echo.text).has_value());
    const QString clientMsgId = echo.clientMsgId;
    QPointer<RoomChatController> self(this);
    if (uploaded) {
        notifyOutgoingMessageIntent();
        if (!self || m_disposed)
            return;
        // Looked up again by id, because the notification may have changed the list and left the
        // earlier reference dangling.
        if (PendingEcho* again = findEcho(clientMsgId))
            dispatchFileFrame(*again);
        return;
    }
    if (!echo.localFile) {
        settleFileFailure(echo, ImFileSendPhase::failed, kFileGoneText);
        return;
    }
    LocalFile file = *echo.localFile;
    // Erasing invalidates the echo reference, so the file is copied out first. The replacement
    // gets a new id and a place at the end.
    m_pendingEchoes.erase(m_pendingEchoes.begin() + std::ptrdiff_t(index));
    notifyOutgoingMessageIntent();
    if (!self || m_disposed)
        return;
    enqueueFile(std::move(file));
}

void RoomChatController::cancelFileSend(const QString& clientMsgId)
{
    if (m_disposed)
        return;
    PendingEcho* echo = findEcho(clientMsgId);
    if (!echo || !echo->isFile())
        return;
    // Copied before dropEcho destroys the echo that holds it.
    std::optional<ImUploadCancelToken> token = echo->cancelToken;
    dropEcho(clientMsgId);
    // Cancelled after the echo is gone, so the upload's own "cancelled" failure finds nothing.
    if (token)
        token->cancel();
    Log::d(kFilesLogTag, QStringLiteral("file cancelled room=%1").arg(m_roomId));
}

// An upload phase without a slot means no coroutine is left to finish the echo, so it would show
// progress forever. It is failed in a way that leaves it open to retryFile.
void RoomChatController::sweepStalledUploads()
{
    if (m_disposed)
        return;
    bool changed = false;
    for (PendingEcho& echo : m_pendingEchoes) {
        if (!isUploadPhase(echo.filePhase) || m_uploadSlots.contains(echo.clientMsgId))
            continue;
        cancelEchoTimer(echo);
        echo.state = RoomRowState::failed;
        echo.filePhase = ImFileSendPhase::failed;
        echo.failureText = kUploadStalledText;
        Log::w(kFilesLogTag, QStringLiteral("upload zombie reclaimed room=%1").arg(m_roomId));
        changed = true;
    }
    // One publish after the walk, so listeners cannot alter m_pendingEchoes while it is being
    // iterated.
    if (changed)
        publish();
}

} // namespace vandrel
