#pragma once

#include "base/clock.h"
#include "base/json.h"
#include "net/im/im_room_api.h"
#include "net/im/im_room_channel.h"
#include "records/im/im_live_frames.h"
#include "records/im/im_upload.h"
#include "records/im/local_file.h"
#include "state/room/inline_segments.h"
#include "state/room/room_upload_pump.h"
#include "test_wait.h"

#include <QList>
#include <QString>

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// Scripted upload services for the room's send tests: every upload waits until the test ends
// it (or its token is cancelled), so tests decide the order in which uploads finish.
namespace vandrel::testing {

// An upload failure as the upload clients raise them.
class SendsUploadFailure : public std::runtime_error, public ImUploadFailure {
public:
    explicit SendsUploadFailure(QString code, bool ambiguous = false)
        : std::runtime_error("upload failed")
        , m_code(std::move(code))
        , m_ambiguous(ambiguous)
    {
    }
    QString code() const override { return m_code; }
    std::optional<QString> stage() const override { return std::nullopt; }
    bool ambiguous() const override { return m_ambiguous; }
    QString safeDiagnostic() const override { return QStringLiteral("code=") + m_code; }

private:
    QString m_code;
    bool m_ambiguous;
};

// One upload the room started, held until the test settles it.
struct SendsUploadCall {
    QString filePath;
    QString fileName;
    QString mime;
    qint64 expectedSize = 0;
    RoomUploadLegs::Progress onProgress;
    std::optional<ImUploadCancelToken> token;
    // The service whose "cancelled" code a cancelled token gives.
    QString cancelCode = QStringLiteral("doc_upload_cancelled");

    std::optional<ImFileUploadResult> media;
    std::optional<InlineImageUpload> doc;
    std::exception_ptr error;
    bool settled = false;

    // The test ends the upload; the room has taken the outcome when these return.
    void succeedMedia(ImFileUploadResult result)
    {
        media = std::move(result);
        settle();
        drainEvents();
    }
    void succeedDoc(InlineImageUpload result)
    {
        doc = std::move(result);
        settle();
        drainEvents();
    }
    void fail(std::exception_ptr failure)
    {
        error = std::move(failure);
        settle();
        drainEvents();
    }
    // The upload ends on its own (its token was cancelled).
    void failQuietly(std::exception_ptr failure)
    {
        error = std::move(failure);
        settle();
    }
    void settle()
    {
        if (settled)
            return;
        settled = true;
        Q_EMIT gate->ended();
    }

    // Wakes the waiting upload (a signal object of the room's own upload race).
    std::unique_ptr<vandrel::detail::RoomUploadRace> gate =
        std::make_unique<vandrel::detail::RoomUploadRace>();
};

// Every upload of one scripted service, in the order they started.
struct SendsUploadScript {
    QList<std::shared_ptr<SendsUploadCall>> calls;
    // A token's cancel is not heard: the upload only ends when the test ends it.
    bool deafToCancel = false;

    int running() const
    {
        int count = 0;
        for (const auto& call : calls)
            count += call->settled ? 0 : 1;
        return count;
    }
    std::shared_ptr<SendsUploadCall> callFor(const QString& fileName) const
    {
        for (const auto& call : calls) {
            if (call->fileName == fileName)
                return call;
        }
        return nullptr;
    }
};

inline QCoro::Task<> waitForSendsCall(std::shared_ptr<SendsUploadCall> call)
{
    if (!call->settled)
        co_await qCoro(call->gate.get(), &vandrel::detail::RoomUploadRace::ended);
}

inline QCoro::Task<ImFileUploadResult> scriptedMediaUpload(std::shared_ptr<SendsUploadCall> call)
{
    co_await waitForSendsCall(call);
    if (call->error)
        std::rethrow_exception(call->error);
    co_return *call->media;
}

inline QCoro::Task<InlineImageUpload> scriptedDocUpload(std::shared_ptr<SendsUploadCall> call)
{
    co_await waitForSendsCall(call);
    if (call->error)
        std::rethrow_exception(call->error);
    co_return *call->doc;
}

inline std::shared_ptr<SendsUploadCall> startSendsCall(SendsUploadScript* script, QString filePath,
                                                       QString fileName, QString mime, qint64 expectedSize,
                                                       RoomUploadLegs::Progress onProgress,
                                                       std::optional<ImUploadCancelToken> token,
                                                       QString cancelCode)
{
    auto call = std::make_shared<SendsUploadCall>();
    call->filePath = std::move(filePath);
    call->fileName = std::move(fileName);
    call->mime = std::move(mime);
    call->expectedSize = expectedSize;
    call->onProgress = std::move(onProgress);
    call->token = token;
    call->cancelCode = std::move(cancelCode);
    script->calls.append(call);
    if (token && !script->deafToCancel) {
        std::weak_ptr<SendsUploadCall> weak = call;
        token->addListener([weak] {
            if (const auto held = weak.lock())
                held->failQuietly(std::make_exception_ptr(SendsUploadFailure(held->cancelCode)));
        });
    }
    return call;
}

// The media router leg over `script` (which must outlive the room's uploads).
inline RoomUploadLegs::MediaUpload sendsMediaLeg(SendsUploadScript* script)
{
    return [script](QString filePath, QString fileName, QString mime, qint64 expectedSize,
                    RoomUploadLegs::Progress onProgress, std::optional<ImUploadCancelToken> token) {
        const bool video = mime.startsWith(QLatin1String("video/"));
        return scriptedMediaUpload(startSendsCall(script, std::move(filePath), std::move(fileName),
                                                  std::move(mime), expectedSize, std::move(onProgress), token,
                                                  video ? QStringLiteral("vod_upload_cancelled")
                                                        : QStringLiteral("doc_upload_cancelled")));
    };
}

// The document service leg over `script`.
inline RoomUploadLegs::DocUpload sendsDocLeg(SendsUploadScript* script)
{
    return [script](QString filePath, QString fileName, QString mime, RoomUploadLegs::Progress onProgress,
                    std::optional<ImUploadCancelToken> token) {
        return scriptedDocUpload(startSendsCall(script, std::move(filePath), std::move(fileName),
                                                std::move(mime), 0, std::move(onProgress), token,
                                                QStringLiteral("doc_upload_cancelled")));
    };
}

// Compares two JSON values, and shows both when they differ.
inline bool sendsJsonEqual(const Json& actual, const Json& expected)
{
    if (actual == expected)
        return true;
    qWarning("actual:   %s\nexpected: %s", actual.dump().c_str(), expected.dump().c_str());
    return false;
}

// The JSON of a frame the room wrote.
inline Json sendsFrameJson(const QString& text) { return Json::parse(text.toStdString()); }

} // namespace vandrel::testing

namespace vandrel::testing {

// What a recording live channel was told.
struct SendsChannelLog {
    QList<Json> frames;
    ImApi::MessageHandler onMessage;
    ImApi::FatalHandler onFatal;
    bool connected = true;
};

// A live channel that writes every send frame into its log while connected.
class SendsRecordingChannel final : public ImRoomChannel {
public:
    explicit SendsRecordingChannel(std::shared_ptr<SendsChannelLog> log)
        : m_log(std::move(log))
    {
    }
    bool connected() const override { return m_log->connected; }
    bool send(const QString& text, const QString& corrId, const QList<ImMention>& mentions,
              const std::optional<QString>& msgType, std::optional<qint64> replyToMsgId) override
    {
        if (!m_log->connected)
            return false;
        m_log->frames.append(ImUpFrame::send(text, corrId, mentions, msgType, replyToMsgId));
        return true;
    }
    bool ack(qint64) override { return m_log->connected; }
    QCoro::Task<> close() override { co_return; }

private:
    std::shared_ptr<SendsChannelLog> m_log;
};

inline LocalFile sendsFile(const QString& name, qint64 size, const QString& mime,
                           std::optional<QString> kind = std::nullopt,
                           std::optional<qint64> durationMs = std::nullopt)
{
    return LocalFile{.path = QStringLiteral("/nonexistent/") + name,
                     .name = name,
                     .size = size,
                     .mime = mime,
                     .kind = std::move(kind),
                     .durationMs = durationMs};
}

} // namespace vandrel::testing
