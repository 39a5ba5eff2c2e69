/*
 * Runs a video upload as a chain of coroutines: preflight checks, signature, apply, PUT and
 * commit, each step using what the earlier ones returned. upload packs the client's dependencies
 * into a shared VodFlow, runLoggedVodUpload logs the ending, and runVodUpload drives the steps. A
 * networked step pairs a plan (limit, error codes, ambiguity) with an attempt function, and
 * runVodStep adds the timer, the abort, the retries and the translation of exceptions. The flow's
 * start time has to be set before the first step, because the deadline is counted from it.
 */
#include "net/upload/vod_upload_client.h"

#include "base/activity/activity_registry.h"
#include "base/clock.h"
#include "base/log/log.h"
#include "net/http/network_reply.h"
#include "records/im/attachment_rules.h"
#include "records/im/vod_records.h"

#include <QFileInfo>

#include <QCoroSignal>

#include <algorithm>
#include <exception>
#include <utility>

namespace vandrel {

// Named rather than anonymous: the coroutine frames below hold these types.
namespace vod_upload_flow {

const QString kVodLogTag = QStringLiteral("vod");

// Everything one upload needs, copied out of the client so that the upload outlives it.
struct VodFlow {
    // Becomes null if the registry is destroyed; the upload then runs without an activity lease.
    QPointer<ActivityRegistry> registry;
    // Not owned: the cache has to live until the upload ends, since a rejected signature sends the
    // flow back to it.
    VodSignCache* signCache = nullptr;
    std::shared_ptr<VodHttpTransport> transport;
    VodUploadTimeouts timeouts;
    VodUploadClient::TimeSources time;
    std::optional<ImUploadCancelToken> cancelToken;
    qint64 startedMs = 0;

    bool cancelled() const { return cancelToken && cancelToken->isCancelled(); }
    // Zero or negative once the deadline has passed. With a flow limit of 60000, a start at 1000
    // and a clock at 21000, 40000 ms are left.
    qint64 remainingMs() const { return timeouts.flow.count() - (time.elapsedMs() - startedMs); }
};

// What runVodStep needs to know about a step besides how to perform it. `ambiguous` goes only into
// the timeout and failure errors, not into the unreachable one. The codes point at string
// literals, so copies of a plan in coroutine frames stay valid.
struct VodStepPlan {
    QString stage;
    std::chrono::milliseconds timeout{0};
    bool ambiguous = false;
    const char* timeoutCode;
    const char* failedCode;
    const char* unreachableCode;
};

// Where the step runner keeps the abort function of the running attempt's request.
struct VodAttemptHandle {
    // Empty until an abort function comes in through the hook; abortRequest does nothing before
    // that.
    std::function<void()> abort;
    // Set by the step's own timer, so that runVodStep can tell its own abort from a request that
    // failed by itself.
    bool timedOut = false;

    void abortRequest() const
    {
        if (abort)
            abort();
    }
};

VodUploadException vodCancelled()
{
    return VodUploadException(QStringLiteral("vod_upload_cancelled"), std::nullopt);
}

// Carries the plan's ambiguity flag, unlike the cancel, deadline and unreachable errors, which are
// built without one.
VodUploadException vodStepFailure(const char* code, const VodStepPlan& plan)
{
    return VodUploadException(QString::fromLatin1(code), plan.stage, std::nullopt, std::nullopt,
                              plan.ambiguous);
}

bool isVodSuccessStatus(int status) { return status >= 200 && status <= 299; }

// Waits `delay` on the application clock; a cancel cuts the wait short.
QCoro::Task<> vodWaitUnlessCancelled(std::chrono::milliseconds delay,
                                     std::optional<ImUploadCancelToken> cancelToken)
{
    // The code after the wait can run inside this timer's own timeout signal, hence the deferred
    // deletion.
    std::unique_ptr<Timer, DeleteLater> timer(Clock::instance().createTimer().release());
    ImUploadCancelToken::Remover removeListener;
    if (cancelToken) {
        QPointer<Timer> guard(timer.get());
        removeListener = cancelToken->addListener([guard] {
            // From the event loop, not from inside whoever cancelled.
            QMetaObject::invokeMethod(
                guard.data(),
                [guard] {
                    // The wait may have ended between the cancel and this queued call, so the
                    // timer is checked again.
                    if (guard) {
                        guard->stop();
                        // Emitting the signal by hand resumes the co_await below just as a real
                        // expiry would. The caller tells the two apart by asking the token.
                        Q_EMIT guard->timeout();
                    }
                },
                Qt::QueuedConnection);
        });
    }
    timer->start(delay);
    // Covers a token cancelled before the listener was added, without counting on that listener
    // being called.
    if (!(cancelToken && cancelToken->isCancelled()))
        co_await qCoro(timer.get(), &Timer::timeout);
    // Reached after an expiry, a cancel or no wait at all; the timer and the listener are both
    // retired here.
    timer->stop();
    if (removeListener)
        removeListener();
}

// How one attempt of a step ended.
enum class VodAttemptEnding { value, passOn, notEstablished, timedOut, other };

// Runs one step: up to four attempts, each within the smaller of the step's limit and what is
// left of the upload's deadline. Only an attempt that could not connect is tried again.
template <typename T>
QCoro::Task<T> runVodStep(std::shared_ptr<VodFlow> flow, VodStepPlan plan,
                          std::function<QCoro::Task<T>(VodAbortHook)> attempt)
{
    // One attempt more than there are delays: three delays make four attempts.
    const qsizetype attempts = qsizetype(flow->timeouts.retryDelays.size()) + 1;
    for (qsizetype number = 0; number < attempts; ++number) {
        if (flow->cancelled())
            throw vodCancelled();
        // Worked out anew for each attempt, because earlier attempts and waits have used up part
        // of the deadline.
        const qint64 remaining = flow->remainingMs();
        if (remaining <= 0)
            throw VodUploadException(QStringLiteral("vod_flow_deadline_exceeded"), plan.stage);

        // Shared by this frame, the timer and the hook, so it stays valid for whichever of them
        // lets go last.
        auto handle = std::make_shared<VodAttemptHandle>();
        std::unique_ptr<Timer, DeleteLater> limit(Clock::instance().createTimer().release());
        QObject::connect(limit.get(), &Timer::timeout, limit.get(), [handle] {
            handle->timedOut = true;
            handle->abortRequest();
        });
        // With 20000 ms for the step and 5000 ms left of the upload, the timer fires after 5000.
        // Either way the error is the step's timeout code; the deadline code comes only from the
        // check before an attempt.
        limit->start(std::min(plan.timeout, std::chrono::milliseconds(remaining)));

        VodAttemptEnding ending = VodAttemptEnding::other;
        std::optional<T> value;
        std::exception_ptr passOn;
        // The attempt passes this hook on to the transport. An abort function given to it lands in
        // the handle, where the timer finds it.
        const VodAbortHook keepAbort = [handle](std::function<void()> abort) {
            handle->abort = std::move(abort);
        };
        // The handlers only record the ending. A co_await is not allowed inside a catch block, so
        // the wait before a retry has to happen further down, and the timer is stopped in one
        // place for every ending.
        try {
            value.emplace(co_await attempt(keepAbort));
            ending = VodAttemptEnding::value;
        } catch (const VodUploadException&) {
            ending = VodAttemptEnding::passOn;
            passOn = std::current_exception();
        } catch (const VodRequestNotEstablished&) {
            ending = VodAttemptEnding::notEstablished;
        } catch (const VodTransportTimeout&) {
            ending = VodAttemptEnding::timedOut;
        } catch (const std::exception&) {
            ending = VodAttemptEnding::other;
        }
        limit->stop();
        // Drops the timer's connection, and with it the timer's share of the handle.
        QObject::disconnect(limit.get(), nullptr, nullptr, nullptr);

        // Tested before the timer's flag, so a value that arrived counts even if the limit ran out
        // meanwhile.
        if (ending == VodAttemptEnding::value)
            co_return std::move(*value);
        // The step's own limit ends the attempt whatever the request then reported.
        if (handle->timedOut)
            ending = VodAttemptEnding::timedOut;
        // An expired step limit has replaced any other ending by now, so such an attempt is not
        // retried even when the request reported that it never connected.
        switch (ending) {
        // A value has already been returned above and is listed only to keep the switch complete.
        case VodAttemptEnding::value:
        case VodAttemptEnding::passOn:
            std::rethrow_exception(passOn);
        case VodAttemptEnding::timedOut:
            // The transport may have reported a timeout of its own, in which case the step's timer
            // has not called the abort function.
            handle->abortRequest();
            throw vodStepFailure(plan.timeoutCode, plan);
        case VodAttemptEnding::other:
            handle->abortRequest();
            throw vodStepFailure(plan.failedCode, plan);
        case VodAttemptEnding::notEstablished:
            break;
        }
        // Nothing reached the service: try again after the delay, unless the deadline comes first.
        const VodUploadException unreachable(QString::fromLatin1(plan.unreachableCode), plan.stage);
        if (number + 1 >= attempts)
            throw unreachable;
        const std::chrono::milliseconds delay = flow->timeouts.retryDelays[size_t(number)];
        // A delay of 4000 ms with 4000 ms or less remaining gives up at once, since the next
        // attempt could only meet the deadline. The caller then sees the unreachable code, not the
        // deadline one.
        if (delay.count() >= flow->remainingMs())
            throw unreachable;
        // The wait returns in the same way after a cancel as after the full delay, so the token
        // has to be asked next.
        co_await vodWaitUnlessCancelled(delay, flow->cancelToken);
        if (flow->cancelled())
            throw vodCancelled();
    }
    // The last round of the loop returns or throws, so this only gives the function an end on
    // every path.
    throw VodUploadException(QString::fromLatin1(plan.unreachableCode), plan.stage);
}

// Not ambiguous: asking for a signature sends nothing of the video, so a failure leaves no doubt
// about whether it was stored.
VodStepPlan vodSignPlan(const VodUploadTimeouts& timeouts)
{
    return {QStringLiteral("sign"), timeouts.control,  false,
            "vod_sign_timeout",     "vod_sign_failed", "vod_sign_unreachable"};
}

// Not ambiguous either, as the file's bytes are sent only by the PUT that follows.
VodStepPlan vodApplyPlan(const VodUploadTimeouts& timeouts)
{
    return {QStringLiteral("apply"), timeouts.control,   false,
            "vod_apply_timeout",     "vod_apply_failed", "vod_apply_unreachable"};
}

// Ambiguous, because the storage may have taken the whole file although its answer was lost. It
// has a limit of its own, apart from the control requests.
VodStepPlan vodPutPlan(const VodUploadTimeouts& timeouts)
{
    return {QStringLiteral("put"), timeouts.put,     true,
            "vod_put_timeout",     "vod_put_failed", "vod_put_unreachable"};
}

// Ambiguous, because the service may have carried out the commit although the reply did not
// arrive.
VodStepPlan vodCommitPlan(const VodUploadTimeouts& timeouts)
{
    return {QStringLiteral("commit"), timeouts.control,    true,
            "vod_commit_timeout",     "vod_commit_failed", "vod_commit_unreachable"};
}

// --- the attempts ---------------------------------------------------------------------------

QCoro::Task<QString> vodSignAttempt(std::shared_ptr<VodHttpTransport> transport, QString url,
                                    VodAbortHook hook)
{
    const VodControlReply reply = co_await transport->get(std::move(url), std::move(hook));
    // Thrown as a VodUploadException, which runVodStep passes on unchanged and without another
    // attempt.
    if (!isVodSuccessStatus(reply.status))
        throw VodUploadException(QStringLiteral("vod_sign_http_error"), QStringLiteral("sign"), reply.status);
    co_return parseVodSignResponse(reply.body);
}

QCoro::Task<VodApplyOutcome> vodApplyAttempt(std::shared_ptr<VodHttpTransport> transport, QByteArray body,
                                             VodAbortHook hook)
{
    const VodControlReply reply =
        co_await transport->postJson(vodApplyUrl(), std::move(body), std::move(hook));
    if (!isVodSuccessStatus(reply.status))
        throw VodUploadException(QStringLiteral("vod_apply_http_error"), QStringLiteral("apply"),
                                 reply.status);
    co_return parseVodApplyResponse(reply.body);
}

QCoro::Task<VodCommitOutcome> vodCommitAttempt(std::shared_ptr<VodHttpTransport> transport, QByteArray body,
                                               VodAbortHook hook)
{
    const VodControlReply reply =
        co_await transport->postJson(vodCommitUrl(), std::move(body), std::move(hook));
    // A status such as 403 is a plain refusal, while one of 500 or more may follow work already
    // done, so only the latter is marked ambiguous.
    if (!isVodSuccessStatus(reply.status))
        throw VodUploadException(QStringLiteral("vod_commit_http_error"), QStringLiteral("commit"),
                                 reply.status, std::nullopt, reply.status >= 500);
    co_return parseVodCommitResponse(reply.body);
}

// Captured by value in the attempt's closure, so each retry starts from the same data.
struct VodPutPlan {
    QString filePath;
    QString mime;
    qint64 bytes = 0;
    VodApplyOutcome apply;
    VodUploadClient::Progress onProgress;
};

QCoro::Task<bool> vodPutAttempt(std::shared_ptr<VodFlow> flow, VodPutPlan plan, VodAbortHook hook)
{
    // The body is given as a function that opens the file, not as an open stream, so every call
    // yields a new VodPutBody. A null result says that the file could not be opened.
    VodPutRequest request{
        .url = plan.apply.putUri(),
        .contentType = plan.mime,
        .bytes = plan.bytes,
        // Signed anew for every attempt, at the second it starts.
        .authorization = plan.apply.authorizationAt(flow->time.wallSeconds()),
        .securityToken = plan.apply.token,
        .openBody = [path = plan.filePath, bytes = plan.bytes, progress = plan.onProgress,
                     token = flow->cancelToken]() -> std::unique_ptr<VodPutBody> {
            auto body = std::make_unique<VodPutBody>(path, bytes, progress, token);
            if (!body->openBody())
                return nullptr;
            return body;
        },
        .cancelToken = flow->cancelToken,
    };
    const int status = co_await flow->transport->putStream(std::move(request), std::move(hook));
    // The same split as for the commit: only a status of 500 or more leaves open whether the file
    // was stored.
    if (!isVodSuccessStatus(status))
        throw VodUploadException(QStringLiteral("vod_put_http_error"), QStringLiteral("put"), status,
                                 std::nullopt, status >= 500);
    // There is nothing to hand back; the bool exists because runVodStep keeps the result in an
    // optional<T>, which cannot hold void.
    co_return true;
}

// --- the steps ------------------------------------------------------------------------------

QCoro::Task<QString> runVodSignStep(std::shared_ptr<VodFlow> flow, QString url)
{
    // The transport and the plan are read before the call that moves `flow` away, since the order
    // in which arguments are evaluated is not fixed.
    std::shared_ptr<VodHttpTransport> transport = flow->transport;
    const VodStepPlan plan = vodSignPlan(flow->timeouts);
    // The lambda is not a coroutine itself. It calls one that takes its arguments by value, so no
    // coroutine frame refers back to the captures.
    return runVodStep<QString>(std::move(flow), plan, [transport, url](VodAbortHook hook) {
        return vodSignAttempt(transport, url, std::move(hook));
    });
}

QCoro::Task<VodApplyOutcome> runVodApplyStep(std::shared_ptr<VodFlow> flow, QByteArray body)
{
    std::shared_ptr<VodHttpTransport> transport = flow->transport;
    const VodStepPlan plan = vodApplyPlan(flow->timeouts);
    return runVodStep<VodApplyOutcome>(std::move(flow), plan, [transport, body](VodAbortHook hook) {
        return vodApplyAttempt(transport, body, std::move(hook));
    });
}

QCoro::Task<bool> runVodPutStep(std::shared_ptr<VodFlow> flow, VodPutPlan plan)
{
    const VodStepPlan step = vodPutPlan(flow->timeouts);
    // `flow` is copied here, not moved, because the attempt also needs its clock and cancel token.
    return runVodStep<bool>(
        flow, step, [flow, plan](VodAbortHook hook) { return vodPutAttempt(flow, plan, std::move(hook)); });
}

QCoro::Task<VodCommitOutcome> runVodCommitStep(std::shared_ptr<VodFlow> flow, QByteArray body)
{
    std::shared_ptr<VodHttpTransport> transport = flow->transport;
    const VodStepPlan plan = vodCommitPlan(flow->timeouts);
    return runVodStep<VodCommitOutcome>(std::move(flow), plan, [transport, body](VodAbortHook hook) {
        return vodCommitAttempt(transport, body, std::move(hook));
    });
}

QCoro::Task<VodSignLease> vodSignLease(std::shared_ptr<VodFlow> flow, QString url)
{
    VodSignCache* cache = flow->signCache;
    // The fetch runs on the flow of the upload that started it. An upload that joins it waits
    // under the starter's deadline and cancel token, not its own.
    return cache->get([flow, url] { return runVodSignStep(flow, url); });
}

// Throws on the first rule broken and fills `length` once the file is known to exist.
void checkVodPreflight(const QString& filePath, const QString& mime, qint64 expectedSize, qint64* length)
{
    const QString stage = QStringLiteral("preflight");
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        throw VodUploadException(QStringLiteral("vod_missing_file"), stage);
    *length = info.size();
    if (*length < 1)
        throw VodUploadException(QStringLiteral("vod_empty_file"), stage);
    // Refuses a file that changed after the caller measured it, say from 1000 to 1200 bytes. It
    // comes before the size limit, so a file that has grown past that limit is reported as drift.
    if (*length != expectedSize)
        throw VodUploadException(QStringLiteral("vod_length_drift"), stage);
    // A file of exactly 104857600 bytes still passes.
    if (*length > VodUploadClient::kMaxVideoBytes)
        throw VodUploadException(QStringLiteral("vod_too_large"), stage);
    if (!isCanonicalImVideoMime(mime))
        throw VodUploadException(QStringLiteral("vod_mime_untrusted"), stage);
}

QCoro::Task<ImFileUploadResult> runVodUpload(std::shared_ptr<VodFlow> flow, QString filePath,
                                             QString fileName, QString mime, qint64 expectedSize,
                                             VodUploadClient::Progress onProgress)
{
    if (flow->cancelled())
        throw vodCancelled();
    // The deadline starts here, so the preflight and any wait for a shared signature count towards
    // it.
    flow->startedMs = flow->time.elapsedMs();
    // A local of the coroutine, so it is held across every step until the upload returns or
    // throws.
    ActivityLease activity;
    if (flow->registry)
        activity = flow->registry->acquire(ActivitySite::vodUpload);

    qint64 length = 0;
    checkVodPreflight(filePath, mime, expectedSize, &length);

    if (flow->cancelled())
        throw vodCancelled();
    // The address, type and name are settled before the first request, so a bad one fails with
    // nothing sent.
    const std::optional<QString> signUrl = resolveVodSignUrl();
    if (!signUrl)
        throw VodUploadException(QStringLiteral("vod_sign_url_untrusted"), QStringLiteral("preflight"));
    const std::optional<QString> videoType = vodVideoTypeOf(fileName);
    if (!videoType)
        throw VodUploadException(QStringLiteral("vod_video_type_undetermined"), QStringLiteral("preflight"));
    const QString videoName = vodVideoName(fileName);

    VodSignLease sign = co_await vodSignLease(flow, *signUrl);
    // A cached signature involves no step, and a shared fetch watches another upload's token, so
    // this upload asks its own here.
    if (flow->cancelled())
        throw vodCancelled();

    std::optional<VodApplyOutcome> apply;
    bool signRejected = false;
    try {
        apply = co_await runVodApplyStep(flow, vodApplyRequestBody(sign.signature, videoName, *videoType));
    } catch (const VodUploadException& error) {
        // A cached signature the service no longer takes earns one fresh signature; anything
        // else, or a fresh signature refused, is the answer.
        if (error.code() != QLatin1String("vod_apply_sign_rejected") || !sign.fromCache)
            throw;
        // Only noted here, because the second try needs co_await, which a catch block does not
        // allow.
        signRejected = true;
    }
    if (signRejected) {
        // Without this the next call to get could return the very signature that was just refused.
        flow->signCache->invalidate();
        if (flow->cancelled())
            throw vodCancelled();
        // Replaces the whole lease, as the commit below must use the signature that the apply went
        // through with. This second apply stands outside the try, so another rejection ends the
        // upload.
        sign = co_await vodSignLease(flow, *signUrl);
        apply = co_await runVodApplyStep(flow, vodApplyRequestBody(sign.signature, videoName, *videoType));
    }

    VodPutPlan plan{
        .filePath = filePath, .mime = mime, .bytes = length, .apply = *apply, .onProgress = onProgress};
    // The result is ignored, since a failed PUT arrives as an exception and the commit is then not
    // reached.
    co_await runVodPutStep(flow, plan);
    const VodCommitOutcome commit =
        co_await runVodCommitStep(flow, vodCommitRequestBody(sign.signature, apply->vodSessionKey));

    co_return ImFileUploadResult::vod(commit.fileId, length, commit.url);
}

// Logs how the upload ended, by its diagnostic only.
QCoro::Task<ImFileUploadResult> runLoggedVodUpload(std::shared_ptr<VodFlow> flow, QString filePath,
                                                   QString fileName, QString mime, qint64 expectedSize,
                                                   VodUploadClient::Progress onProgress)
{
    // Only a VodUploadException is logged; it is then rethrown as the same object, so the caller
    // sees its code and flags unchanged.
    try {
        ImFileUploadResult result =
            co_await runVodUpload(flow, std::move(filePath), std::move(fileName), std::move(mime),
                                  expectedSize, std::move(onProgress));
        Log::i(kVodLogTag, QStringLiteral("upload done: ") + result.toString());
        co_return result;
    } catch (const VodUploadException& error) {
        Log::w(kVodLogTag, QStringLiteral("upload failed: ") + error.safeDiagnostic());
        throw;
    }
}

} // namespace vod_upload_flow

using namespace vod_upload_flow;

VodUploadClient::VodUploadClient(ActivityRegistry& registry, VodSignCache& signCache,
                                 std::shared_ptr<VodHttpTransport> transport, VodUploadTimeouts timeouts,
                                 TimeSources timeSources)
    : m_registry(&registry)
    , m_signCache(&signCache)
    , m_transport(std::move(transport))
    , m_timeouts(timeouts)
    , m_timeSources(std::move(timeSources))
{
    // Missing clocks are filled in here, so the flow can call both without checking them.
    if (!m_timeSources.elapsedMs)
        m_timeSources.elapsedMs = [] { return Clock::instance().nowMs(); };
    // The integer division drops the milliseconds: 1700000000999 gives 1700000000.
    if (!m_timeSources.wallSeconds)
        m_timeSources.wallSeconds = [] { return Clock::instance().nowMs() / 1000; };
}

std::unique_ptr<VodUploadClient> VodUploadClient::production(ActivityRegistry& registry,
                                                             VodUploadTimeouts timeouts)
{
    return std::make_unique<VodUploadClient>(registry, defaultVodSignCache(),
                                             std::make_shared<QtVodHttpTransport>(timeouts), timeouts);
}

QCoro::Task<ImFileUploadResult> VodUploadClient::upload(QString filePath, QString fileName, QString mime,
                                                        qint64 expectedSize, Progress onProgress,
                                                        std::optional<ImUploadCancelToken> cancelToken) const
{
    // Everything the upload needs is copied into the flow before the coroutine is called, so
    // nothing in it refers to this client.
    auto flow = std::make_shared<VodFlow>(VodFlow{
        .registry = m_registry,
        .signCache = m_signCache,
        .transport = m_transport,
        .timeouts = m_timeouts,
        .time = m_timeSources,
        .cancelToken = std::move(cancelToken),
        .startedMs = 0,
    });
    return runLoggedVodUpload(std::move(flow), std::move(filePath), std::move(fileName), std::move(mime),
                              expectedSize, std::move(onProgress));
}

} // namespace vandrel
