/*
 * Streams one artifact to a prepared write address as an HTTPS PUT. put() turns bad requests away
 * before any network object exists, putStep() gives the network a body device that pulls the
 * caller's stream in chunks, and the outcome is judged once the reply has been read. A failure
 * inside the body is stored in the device, signalled, and turned into a queued abort. After the
 * await, that stored failure is asked for before cancellation, time limits and status, because the
 * abort it caused would otherwise pass for a network failure.
 */
#include "net/artifact/io_artifact_upload_byte_transport.h"

#include "base/log/log.h"
#include "net/http/http_exchange.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace vandrel {

namespace {

const QString kArtifactPutLogTag = QStringLiteral("assistant-artifact");

ArtifactAccessException artifactPutRefusal(ArtifactTransportErrorKind kind, bool retriable)
{
    return ArtifactAccessException(kind, retriable);
}

// Aborted on the next turn: the body may ask for it from inside the network's own read.
void abortArtifactPutSoon(const QPointer<HttpExchange>& exchange)
{
    if (!exchange)
        return;
    // The exchange is also the context object, so Qt drops the queued call when the exchange is
    // destroyed first.
    QMetaObject::invokeMethod(
        exchange.data(),
        [exchange] {
            if (exchange)
                exchange->abort();
        },
        Qt::QueuedConnection);
}

} // namespace

// --- the streamed body ---------------------------------------------------------------------------

ArtifactUploadBodyDevice::ArtifactUploadBodyDevice(ArtifactUploadBytesRequest request)
    : m_request(std::move(request))
{
}

bool ArtifactUploadBodyDevice::seek(qint64 position)
{
    // The caller's stream is never rewound, so seek(0) succeeds only while nothing has been read;
    // a body already partly read cannot be replayed from the start.
    if (position != pos())
        return false;
    return QIODevice::seek(position);
}

void ArtifactUploadBodyDevice::fail(ArtifactAccessException failure)
{
    // The first failure is kept and failed() goes out at most once, so a later consequence cannot
    // hide the cause.
    if (m_failure)
        return;
    // Stored before the signal, so a slot that asks failure() already finds it.
    m_failure = std::move(failure);
    Q_EMIT failed();
}

bool ArtifactUploadBodyDevice::pullChunk()
{
    if (m_request.cancellation && m_request.cancellation->isCancelled()) {
        fail(artifactPutRefusal(ArtifactTransportErrorKind::unavailable, true));
        return false;
    }
    // read() gives an empty array at the end and on a read error alike, so both end as a conflict
    // that is not retriable.
    QByteArray chunk = m_request.stream ? m_request.stream->read(kChunkBytes) : QByteArray();
    if (chunk.isEmpty()) {
        // The stream ended before the declared size.
        fail(artifactPutRefusal(ArtifactTransportErrorKind::conflict, false));
        return false;
    }
    m_sent += chunk.size();
    // Tested before the chunk becomes pending, so no byte of a chunk that crosses the size reaches
    // the network. With a size of 100000, a first chunk of 65536 leaves 34464; a second one of
    // 34465 makes 100001 and fails.
    if (m_sent > m_request.size || m_sent > kArtifactMaxBytes) {
        fail(artifactPutRefusal(ArtifactTransportErrorKind::oversize, false));
        return false;
    }
    // The network stops asking at the declared size, so a stream that runs on is caught here.
    if (m_sent == m_request.size && !m_request.stream->read(1).isEmpty()) {
        // With a size of 65536 and a stream of 65537 bytes, a full first chunk passes the test
        // above; only this one-byte probe finds the surplus.
        m_sent += 1;
        fail(artifactPutRefusal(ArtifactTransportErrorKind::oversize, false));
        return false;
    }
    // Progress counts bytes taken from the stream, which is before the network has been handed
    // them.
    if (m_request.onProgress)
        m_request.onProgress(m_sent, m_request.size);
    m_pending = std::move(chunk);
    return true;
}

qint64 ArtifactUploadBodyDevice::readData(char* data, qint64 maxSize)
{
    if (m_failure)
        return -1;
    if (maxSize <= 0)
        return 0;
    if (m_pending.isEmpty()) {
        if (m_sent >= m_request.size)
            return 0;
        if (!pullChunk())
            return -1;
    }
    // The network may ask for less than a chunk: reads of 16384 drain a chunk of 65536 in four
    // turns, and only then is the stream asked again.
    const qint64 count = std::min<qint64>(maxSize, m_pending.size());
    std::memcpy(data, m_pending.constData(), size_t(count));
    m_pending.remove(0, count);
    return count;
}

// --- the PUT ---------------------------------------------------------------------------------------

IoArtifactUploadByteTransport::IoArtifactUploadByteTransport(std::optional<QSslConfiguration> tls)
    : m_tls(std::move(tls))
{
}

QCoro::Task<void> IoArtifactUploadByteTransport::put(ArtifactUploadBytesRequest request)
{
    const bool refused = m_closed || request.size <= 0 || request.size > request.prepared.maxBytes
                         || request.size > kArtifactMaxBytes || !isArtifactSha256(request.sha256);
    // Thrown inside a coroutine, so the refusal arrives through the awaited task like later
    // failures. The flag is a parameter and not a capture, because the captures of a temporary
    // lambda are gone once the full expression ends, while parameters live in the coroutine frame.
    if (refused) {
        // Nothing has been sent; the checks of the caller should have caught all of these.
        return [](bool closed) -> QCoro::Task<void> {
            throw ArtifactAccessException(closed ? ArtifactTransportErrorKind::unavailable
                                                 : ArtifactTransportErrorKind::oversize,
                                          false);
            co_return;
        }(m_closed);
    }
    // putStep() is static and gets its own copy of the TLS settings, so a running put does not
    // depend on this object staying alive.
    return putStep(std::move(request), m_tls);
}

QCoro::Task<void> IoArtifactUploadByteTransport::putStep(ArtifactUploadBytesRequest request,
                                                         std::optional<QSslConfiguration> tls)
{
    // The address comes from the hub; bytes go out encrypted or not at all.
    if (request.prepared.writeUrl.scheme() != QLatin1String("https")
        || request.prepared.writeUrl.host().isEmpty())
        throw ArtifactAccessException(ArtifactTransportErrorKind::conflict, false);
    // A stream that is already open is read from its current position; a closed one is opened
    // here.
    if (!request.stream || (!request.stream->isOpen() && !request.stream->open(QIODevice::ReadOnly)))
        throw ArtifactAccessException(ArtifactTransportErrorKind::conflict, false);

    QNetworkRequest http(request.prepared.writeUrl);
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    http.setRawHeader("content-type", request.contentType.toUtf8());
    http.setRawHeader("X-Artifact-SHA256", request.sha256.toLatin1());
    if (tls)
        http.setSslConfiguration(*tls);

    // Both are taken out first, since the request is moved into the body device next.
    const qint64 size = request.size;
    const std::shared_ptr<ArtifactCancellationSignal> cancellation = request.cancellation;
    auto* bodyDevice = new ArtifactUploadBodyDevice(std::move(request));
    bodyDevice->open(QIODevice::ReadOnly);
    // The device becomes a child of the reply below and may be deleted with it during the await,
    // hence a guarded pointer.
    const QPointer<ArtifactUploadBodyDevice> body(bodyDevice);

    const std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    const HttpExchange::Ptr exchange =
        HttpExchange::start(network, "PUT", std::move(http), bodyDevice, size,
                            HttpLimits::transfer(kConnectLimit, kHeadLimit, kStallLimit, kMaxReplyBytes));
    // Owned by the reply, which the network may still hold when this step ends.
    bodyDevice->setParent(exchange->reply());
    const QPointer<HttpExchange> guarded(exchange.get());

    bool cancelled = false;
    QObject::connect(bodyDevice, &ArtifactUploadBodyDevice::failed, exchange.get(),
                     [guarded] { abortArtifactPutSoon(guarded); });
    QMetaObject::Connection cancelListener;
    if (cancellation) {
        cancelListener = QObject::connect(cancellation.get(), &ArtifactCancellationSignal::cancelled,
                                          exchange.get(), [&cancelled, guarded] {
                                              cancelled = true;
                                              abortArtifactPutSoon(guarded);
                                          });
        // Asked after connecting: a cancellation raised before the connection existed emits no
        // further signal for this listener.
        cancelled = cancellation->isCancelled();
        if (cancelled)
            abortArtifactPutSoon(guarded);
    }

    // Awaited for the end of the exchange; only the status matters, not the content.
    QByteArray replyBody = co_await exchange->readAll();
    Q_UNUSED(replyBody);
    // The listener writes to a local of this coroutine, so it must be gone before the frame is.
    if (cancelListener)
        QObject::disconnect(cancelListener);
    if (!body)
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
    QObject::disconnect(body.data(), nullptr, exchange.get(), nullptr);

    if (const auto& failure = body->failure())
        throw *failure;
    if (cancelled)
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
    // Comes before the status, so an exchange that ran out of time fails even if a status had
    // already arrived.
    if (const std::optional<HttpExchange::Limit> expired = exchange->expired()) {
        Log::w(kArtifactPutLogTag, QStringLiteral("artifact put ended by its ")
                                       + QLatin1String(HttpExchange::limitName(*expired))
                                       + QStringLiteral(" limit"));
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
    }

    const std::optional<int> status = exchange->status();
    if (!status) {
        Log::w(kArtifactPutLogTag, QStringLiteral("artifact put failed: ") + exchange->failureName());
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
    }
    const int code = *status;
    if (code == 204) {
        // A 204 that arrives before the whole body was pulled from the stream does not count as
        // stored.
        if (body->sentBytes() != size)
            throw ArtifactAccessException(ArtifactTransportErrorKind::conflict, false);
        co_return;
    }
    Log::w(kArtifactPutLogTag, QStringLiteral("artifact put answered status %1").arg(code));
    // A 503 is unavailable and may be retried; a 403, but also a 200 or a 302, is a conflict that
    // may not.
    throw ArtifactAccessException(code >= 500 ? ArtifactTransportErrorKind::unavailable
                                              : ArtifactTransportErrorKind::conflict,
                                  code >= 500);
}

} // namespace vandrel
