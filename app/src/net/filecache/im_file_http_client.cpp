/*
 * Fetches files over HTTP and hands the body out in chunks. get() follows redirects itself, so
 * that each target passes an address check, and returns once a final status line and headers have
 * arrived. The caller then pulls chunks until none is left; a broken transfer throws
 * ImFileTransferError instead of looking like the end. downloadImFileInMemory() builds on such a
 * getter and collects a whole body under a size cap.
 */
#include "net/filecache/im_file_http_client.h"

#include "net/http/http_exchange.h"
#include "net/http/timed_http_exchange.h"
#include "records/im/im_url_allow_lists.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace vandrel {

namespace {

// Bounds what Qt reads ahead of the cache's writes, so a fast server cannot make a whole file
// sit in memory.
constexpr qint64 kImFileReadBuffer = 1024 * 1024;

// An expired limit takes precedence over the exchange's own error name. Connect and head share one
// wording; get() gives both the same timeout.
QString imFileFailureName(const HttpExchange& exchange)
{
    if (const std::optional<HttpExchange::Limit> expired = exchange.expired()) {
        switch (*expired) {
        case HttpExchange::Limit::connect:
        case HttpExchange::Limit::head:
            return QStringLiteral("connect timeout");
        case HttpExchange::Limit::silence:
            return QStringLiteral("stalled");
        case HttpExchange::Limit::total:
            return QStringLiteral("timed out");
        default:
            return exchange.failureName();
        }
    }
    return exchange.failureName();
}

// Owns the network together with the exchange running on it, so the transfer can go on after get()
// has returned.
class QtImFileHttpResponse final : public ImFileHttpResponse {
public:
    QtImFileHttpResponse(std::shared_ptr<HttpNetwork> network, HttpExchange::Ptr exchange)
        : m_network(std::move(network))
        , m_exchange(std::move(exchange))
    {
        QNetworkReply* reply = m_exchange->reply();
        m_status = m_exchange->status().value_or(0);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 declared = length.toLongLong(&ok);
        // -1 stands for a length that is absent or not a number; callers must then count the bytes
        // they read.
        m_contentLength = (length.isValid() && ok) ? declared : -1;
    }

    int status() const override { return m_status; }
    qint64 contentLength() const override { return m_contentLength; }
    QByteArray header(const QByteArray& name) const override
    {
        return m_exchange && m_exchange->reply() ? m_exchange->reply()->rawHeader(name) : QByteArray();
    }

    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        // close() may be called during the await below, but this object must outlive it, since its
        // members are read again afterwards.
        HttpExchange* exchange = m_exchange.get();
        if (!exchange || !exchange->reply())
            throw ImFileTransferError(QStringLiteral("closed"));
        std::optional<QByteArray> chunk = co_await exchange->nextChunk(kImFileReadBuffer);
        if (chunk)
            co_return chunk;
        // The response may have been closed while the chunk was awaited.
        if (!m_exchange || !m_exchange->reply())
            throw ImFileTransferError(QStringLiteral("closed"));
        // No chunk means either a complete body or a broken one. Without this test a truncated
        // file would pass for a finished one.
        if (m_exchange->expired() || m_exchange->reply()->error() != QNetworkReply::NoError)
            throw ImFileTransferError(imFileFailureName(*m_exchange));
        co_return std::nullopt;
    }

    void abort() override
    {
        // The exchange is kept, unlike in close(), so the headers can still be asked for.
        if (m_exchange)
            m_exchange->abort();
    }

    void close() override
    {
        // The exchange goes before the network it runs on. The member order gives the same
        // sequence on destruction.
        m_exchange.reset();
        m_network.reset();
    }

private:
    std::shared_ptr<HttpNetwork> m_network;
    HttpExchange::Ptr m_exchange;
    // Copied at construction, so status and length can still be read after close().
    int m_status = 0;
    qint64 m_contentLength = -1;
};

bool isImFileRedirectStatus(int status)
{
    // Other 3xx answers, such as 304, are handed to the caller as ordinary responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

ImFileTransferError::ImFileTransferError(QString reason)
    : std::runtime_error(reason.toStdString())
    , m_reason(std::move(reason))
{
}

QCoro::Task<std::unique_ptr<ImFileHttpResponse>> ImFileHttpClient::get(QUrl url, bool followRedirects,
                                                                       Options options)
{
    // A check given in the options replaces the default allow list; it does not add to it.
    const std::function<bool(const QString&)> redirectAllowed =
        options.redirectAllowed ? options.redirectAllowed
                                : std::function<bool(const QString&)>(isImFileUrlAllowed);
    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    const HttpLimits limits = HttpLimits::transfer(kHeadTimeout, kHeadTimeout, kStallTimeout, kMaxBodyBytes);

    for (int hop = 0;; ++hop) {
        QNetworkRequest request(url);
        if (options.tls)
            request.setSslConfiguration(*options.tls);
        // Set again on each hop, as every redirect is a new request. An offset of 1024 asks for
        // "bytes=1024-", and a negative one is raised to 0.
        if (options.rangeFrom)
            request.setRawHeader("Range",
                                 "bytes=" + QByteArray::number(qMax<qint64>(0, *options.rangeFrom)) + '-');
        HttpExchange::Ptr exchange = HttpExchange::start(network, "GET", std::move(request), limits);
        // Set before the wait, because body bytes may arrive along with the head.
        exchange->reply()->setReadBufferSize(kImFileReadBuffer);
        co_await exchange->waitForHead();
        const std::optional<int> status = exchange->status();
        if (!status)
            throw ImFileTransferError(imFileFailureName(*exchange));

        const QByteArray location = exchange->reply()->rawHeader("Location");
        if (followRedirects && isImFileRedirectStatus(*status) && !location.isEmpty()) {
            const std::optional<QUrl> target = imFileRedirectTarget(url, location, redirectAllowed);
            if (!target)
                throw ImFileTransferError(QStringLiteral("redirect refused"));
            // `hop` counts the redirects already followed. With a limit of 5, the fifth passes (4
            // + 1) and the sixth (5 + 1) throws.
            if (hop + 1 > kMaxRedirects)
                throw ImFileTransferError(QStringLiteral("too many redirects"));
            url = *target;
            continue;
        }
        co_return std::make_unique<QtImFileHttpResponse>(std::move(network), std::move(exchange));
    }
}

ImFileHttpGetter ImFileHttpClient::getter(Options options)
{
    // The options are captured by value, so the getter can be kept and called after the caller's
    // own copy is gone.
    return
        [options](QUrl url, bool followRedirects) { return get(std::move(url), followRedirects, options); };
}

QCoro::Task<QByteArray> downloadImFileInMemory(ImFileHttpGetter getter, QString url, qint64 maxBytes)
{
    // get() tests only redirect targets, so the first address has to be tested here.
    if (!isImFileUrlAllowed(url))
        throw ImFileTransferError(QStringLiteral("address not allowed"));
    std::unique_ptr<ImFileHttpResponse> response = co_await getter(parseImFileUrl(url), true);
    // A partial answer (206) is refused too, because the result must be the whole file.
    if (response->status() != 200) {
        response->close();
        throw ImFileTransferError(QStringLiteral("status %1").arg(response->status()));
    }
    if (response->contentLength() > maxBytes) {
        response->close();
        throw ImFileTransferError(QStringLiteral("too large"));
    }
    QByteArray body;
    while (std::optional<QByteArray> chunk = co_await response->nextChunk()) {
        // Tested before appending, so `body` never grows past the cap. With a cap of 1000 and 900
        // bytes held, a chunk of 100 fits and one of 200 throws. This also covers a length that
        // was undeclared or too small.
        if (body.size() + chunk->size() > maxBytes) {
            response->abort();
            throw ImFileTransferError(QStringLiteral("too large"));
        }
        body.append(*chunk);
    }
    co_return body;
}

} // namespace vandrel
