/*
 * Fetches artifact bytes over HTTP, whole or from a given offset, and hands the body out in
 * pieces. get() builds the request, starts an exchange and waits for the response head; then the
 * network and the exchange move into a response object that owns them until release() or its
 * destruction. The reader calls nextChunk() until it gives nothing, which means a complete body,
 * since a broken one raises an error. Cancelling is wired to the exchange only while the head is
 * awaited; afterwards the reader has to call abort().
 */
#include "net/artifact/io_artifact_content_transport.h"

#include "base/log/log.h"
#include "net/http/http_exchange.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <utility>

namespace vandrel {

namespace {

const QString kArtifactContentLogTag = QStringLiteral("assistant-artifact");
// Bounds what Qt reads ahead of the part file's writes.
constexpr qint64 kArtifactContentReadBuffer = 1024 * 1024;

// A transfer without a signal counts as one that is never cancelled.
bool isArtifactContentCancelled(const ArtifactCancellationSignal* cancellation)
{
    return cancellation != nullptr && cancellation->isCancelled();
}

// The head is copied out at construction, so status, length and range can still be read after
// release() has dropped the connection.
class QtArtifactContentResponse final : public ArtifactContentResponse {
public:
    QtArtifactContentResponse(std::shared_ptr<HttpNetwork> network, HttpExchange::Ptr exchange)
        : m_network(std::move(network))
        , m_exchange(std::move(exchange))
    {
        QNetworkReply* reply = m_exchange->reply();
        m_status = m_exchange->status().value_or(0);
        // A missing header gives an invalid QVariant and an unreadable one fails the conversion.
        // Both leave the length unknown, while a declared 0 is kept as a real length.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 declared = length.toLongLong(&ok);
        if (length.isValid() && ok && declared >= 0)
            m_contentLength = declared;
        m_range = ArtifactContentRange::parse(QString::fromLatin1(reply->rawHeader("content-range")));
    }

    int status() const override { return m_status; }
    std::optional<qint64> contentLength() const override { return m_contentLength; }
    ArtifactContentRange range() const override { return m_range; }

    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        HttpExchange* exchange = m_exchange.get();
        if (!exchange)
            throw ArtifactContentIoError(QStringLiteral("released"));
        std::optional<QByteArray> chunk = co_await exchange->nextChunk(kArtifactContentReadBuffer);
        // release() may have run while this coroutine was suspended, so the member is looked at
        // again before use. The response object itself must outlive the await, because its members
        // are read here.
        if (!m_exchange)
            throw ArtifactContentIoError(QStringLiteral("released"));
        if (chunk)
            co_return chunk;
        // No chunk can mean an expired limit, a network error or the true end. The limit is asked
        // first, so a timeout is logged and raised under its own name.
        if (const std::optional<HttpExchange::Limit> expired = m_exchange->expired()) {
            // A body that stopped coming is a broken connection: what is on disk may be resumed.
            Log::w(kArtifactContentLogTag, QStringLiteral("artifact content ended by its ")
                                               + QLatin1String(HttpExchange::limitName(*expired))
                                               + QStringLiteral(" limit"));
            throw ArtifactContentIoError(m_exchange->failureName());
        }
        if (m_exchange->reply()->error() != QNetworkReply::NoError)
            throw ArtifactContentIoError(networkErrorName(m_exchange->reply()->error()));
        // Reached only without a limit or a reply error, so a reader may take the empty answer as
        // the end of the body.
        co_return std::nullopt;
    }

    // Keeps the exchange, so a pending or later nextChunk() still gets its outcome from there;
    // release() instead makes it fail as released.
    void abort() override
    {
        if (m_exchange)
            m_exchange->abort();
    }

    void release() override
    {
        m_exchange.reset();
        m_network.reset();
    }

private:
    // Declared before m_exchange so that destruction drops the exchange first, the same order
    // release() uses.
    std::shared_ptr<HttpNetwork> m_network;
    HttpExchange::Ptr m_exchange;
    int m_status = 0;
    std::optional<qint64> m_contentLength;
    ArtifactContentRange m_range;
};

} // namespace

ArtifactContentException::ArtifactContentException(ArtifactTransportErrorKind kind, bool retriable)
    : std::runtime_error("ArtifactContentException(" + std::string(artifactEnumName(kind)) + ")")
    , m_kind(kind)
    , m_retriable(retriable)
{
}

ArtifactContentIoError::ArtifactContentIoError(const QString& what)
    : std::runtime_error(what.toStdString())
{
}

ArtifactContentRange ArtifactContentRange::parse(const QString& header)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes ([0-9]+)-[0-9]+/([0-9]+|\\*)$"));
    const QRegularExpressionMatch match = pattern.match(header);
    if (!match.hasMatch())
        return {};
    bool startOk = false;
    const qint64 start = match.captured(1).toLongLong(&startOk);
    // The pattern lets digits of any length through, so a number too large for qint64 fails only
    // here. The whole range is then dropped rather than half of it returned.
    if (!startOk)
        return {};
    if (match.captured(2) == QLatin1String("*"))
        return ArtifactContentRange{start, std::nullopt};
    bool totalOk = false;
    const qint64 total = match.captured(2).toLongLong(&totalOk);
    if (!totalOk)
        return {};
    return ArtifactContentRange{start, total};
}

IoArtifactContentTransport::IoArtifactContentTransport(std::optional<QSslConfiguration> tls)
    : m_tls(std::move(tls))
{
}

QCoro::Task<std::unique_ptr<ArtifactContentResponse>>
IoArtifactContentTransport::get(ResolvedArtifactAccess access, std::optional<qint64> rangeStart,
                                std::shared_ptr<ArtifactCancellationSignal> cancellation)
{
    // Looked at only when a request begins: close() just sets the flag, and a request already
    // under way runs on. The small coroutine puts the exception into the task, where the caller
    // awaits it.
    if (m_closed) {
        return []() -> QCoro::Task<std::unique_ptr<ArtifactContentResponse>> {
            throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, false);
            co_return std::unique_ptr<ArtifactContentResponse>();
        }();
    }
    // getStep is static and takes its own copy of the TLS settings, so the transport may be
    // destroyed while a request is waiting.
    return getStep(std::move(access), rangeStart, std::move(cancellation), m_tls);
}

QCoro::Task<std::unique_ptr<ArtifactContentResponse>>
IoArtifactContentTransport::getStep(ResolvedArtifactAccess access, std::optional<qint64> rangeStart,
                                    std::shared_ptr<ArtifactCancellationSignal> cancellation,
                                    std::optional<QSslConfiguration> tls)
{
    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    QNetworkRequest request(access.accessUrl);
    // A ranged resume must see the bytes exactly as stored, never a re-encoded copy.
    request.setRawHeader("Accept-Encoding", "identity");
    // setRawHeader replaces a header of the same name, so the access's headers win over the
    // encoding above, and the range set below wins over theirs.
    for (const auto& [name, value] : access.transportHeaders)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // The presence of a start counts, not its value: 500 sends "bytes=500-", and 0 still sends
    // "bytes=0-".
    if (rangeStart)
        request.setRawHeader("range", "bytes=" + QByteArray::number(*rangeStart) + '-');
    if (tls)
        request.setSslConfiguration(*tls);

    HttpExchange::Ptr exchange =
        HttpExchange::start(network, "GET", std::move(request),
                            HttpLimits::transfer(IoArtifactContentTransport::kConnectLimit,
                                                 IoArtifactContentTransport::kConnectLimit,
                                                 IoArtifactContentTransport::kStallLimit, kArtifactMaxBytes));
    // With a full buffer Qt stops reading from the socket, so a slow disk slows the sender instead
    // of filling memory.
    exchange->reply()->setReadBufferSize(kArtifactContentReadBuffer);
    // Until the head arrives; from then on the transfer aborts the response itself.
    QMetaObject::Connection cancelListener;
    if (cancellation) {
        cancelListener = QObject::connect(cancellation.get(), &ArtifactCancellationSignal::cancelled,
                                          exchange.get(), &HttpExchange::abort);
        // cancel() emits only once, so a signal cancelled before the connection was made would not
        // reach the listener. Connecting first and asking afterwards covers both cases.
        if (cancellation->isCancelled())
            exchange->abort();
    }

    co_await exchange->waitForHead();
    QObject::disconnect(cancelListener);
    // Asked before the status, so a cancel is not logged as a failed request, and it wins even
    // when the head has arrived.
    if (isArtifactContentCancelled(cancellation.get()))
        throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
    // Only a missing head is a failure here. An answer such as 404 has a status and goes back as a
    // response for the caller to judge.
    if (!exchange->status()) {
        if (exchange->expired())
            Log::w(kArtifactContentLogTag, QStringLiteral("artifact content request timed out"));
        else
            Log::w(kArtifactContentLogTag,
                   QStringLiteral("artifact content request failed: ") + exchange->failureName());
        throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
    }
    co_return std::make_unique<QtArtifactContentResponse>(std::move(network), std::move(exchange));
}

} // namespace vandrel
