/*
 * Runs each GET over a network of its own and hands back a response whose head has arrived and
 * whose body is pulled in chunks. get() ties the abort signal to the exchange before waiting for
 * the head, then moves network, exchange and signal into the response, which holds them until it
 * is released or destroyed. The signal is looked at again after each await, because an abort can
 * land while the coroutine is suspended. Failures before and after the head are sorted by the same
 * function.
 */
#include "net/assistant/assistant_doc_transport.h"

#include "net/http/http_exchange.h"
#include "net/http/timed_http_exchange.h"
#include "records/assistant/assistant_doc_file.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace vandrel {

namespace {

// Bounds what Qt reads ahead of the writes to disk.
constexpr qint64 kAssistantDocReadBuffer = 256 * 1024;

AssistantDocTransportError::Kind assistantDocErrorKind(const HttpExchange& exchange)
{
    // Limits are asked about first: a reply ended by one may carry the same cancelled error as a
    // caller's abort, and would then be reported as aborted.
    if (exchange.expired())
        return AssistantDocTransportError::Kind::offline;
    // An exchange without a reply is treated as cancelled and so ends as aborted.
    const QNetworkReply::NetworkError error =
        exchange.reply() ? exchange.reply()->error() : QNetworkReply::OperationCanceledError;
    if (error == QNetworkReply::SslHandshakeFailedError)
        return AssistantDocTransportError::Kind::untrusted;
    if (error == QNetworkReply::OperationCanceledError)
        return AssistantDocTransportError::Kind::aborted;
    return AssistantDocTransportError::Kind::offline;
}

class QtAssistantDocResponse final : public AssistantDocResponse {
public:
    QtAssistantDocResponse(std::shared_ptr<HttpNetwork> network, HttpExchange::Ptr exchange,
                           std::shared_ptr<AssistantDocAbortSignal> abortSignal)
        : m_network(std::move(network))
        , m_exchange(std::move(exchange))
        , m_abort(std::move(abortSignal))
    {
        // The head is copied here, so status(), contentLength() and location() still answer after
        // release() has dropped the exchange.
        QNetworkReply* reply = m_exchange->reply();
        m_status = m_exchange->status().value_or(0);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        // A missing or non-numeric length leaves m_contentLength empty, whereas a declared 0 is
        // kept as 0; callers can tell the two apart.
        const qint64 declared = length.toLongLong(&ok);
        if (length.isValid() && ok)
            m_contentLength = declared;
        if (reply->hasRawHeader("Location"))
            m_location = reply->rawHeader("Location");
    }

    int status() const override { return m_status; }
    std::optional<qint64> contentLength() const override { return m_contentLength; }
    std::optional<QByteArray> location() const override { return m_location; }

    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        // The abort signal outlives this response: the download holds it.
        const std::shared_ptr<AssistantDocAbortSignal> abortSignal = m_abort;
        HttpExchange* exchange = m_exchange.get();
        if (!exchange || abortSignal->isAborted())
            throw AssistantDocTransportError(AssistantDocTransportError::Kind::aborted);
        std::optional<QByteArray> chunk = co_await exchange->nextChunk(kAssistantDocReadBuffer);
        // release() may have run during the await and left m_exchange null, so this has to come
        // before the dereferences below.
        if (!m_exchange || abortSignal->isAborted())
            throw AssistantDocTransportError(AssistantDocTransportError::Kind::aborted);
        if (chunk)
            co_return chunk;
        // An absent chunk means the body ended, not that it is complete; the limit and the reply's
        // error tell a finished body from one cut short.
        if (m_exchange->expired() || m_exchange->reply()->error() != QNetworkReply::NoError)
            throw AssistantDocTransportError(assistantDocErrorKind(*m_exchange));
        co_return std::nullopt;
    }

    void abort() override { release(); }

    // Abort and release are the same step here. Repeating it changes nothing, and a later
    // nextChunk() throws aborted.
    void release() override
    {
        // The exchange goes before the network it runs on.
        m_exchange.reset();
        m_network.reset();
    }

private:
    // Declared ahead of the exchange, so that plain destruction, which runs in reverse order, also
    // lets the exchange go first.
    std::shared_ptr<HttpNetwork> m_network;
    HttpExchange::Ptr m_exchange;
    std::shared_ptr<AssistantDocAbortSignal> m_abort;
    int m_status = 0;
    std::optional<qint64> m_contentLength;
    std::optional<QByteArray> m_location;
};

} // namespace

AssistantDocTransportError::AssistantDocTransportError(Kind kind)
    : std::runtime_error("assistant document transport failed")
    , m_kind(kind)
{
}

void AssistantDocAbortSignal::abort()
{
    if (m_aborted)
        return;
    // Set before the signal, so slots see isAborted() as true and a nested abort() returns at
    // once.
    m_aborted = true;
    Q_EMIT aborted();
}

IoAssistantDocTransport::IoAssistantDocTransport(Options options)
    : m_options(std::move(options))
{
}

QCoro::Task<std::unique_ptr<AssistantDocResponse>>
IoAssistantDocTransport::get(QUrl url, std::shared_ptr<AssistantDocAbortSignal> abort)
{
    if (m_closed)
        throw AssistantDocTransportError(AssistantDocTransportError::Kind::unavailable);
    if (abort->isAborted())
        throw AssistantDocTransportError(AssistantDocTransportError::Kind::aborted);
    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (m_options.tls)
        request.setSslConfiguration(*m_options.tls);
    HttpExchange::Ptr exchange = HttpExchange::start(
        network, "GET", std::move(request),
        HttpLimits::transfer(kConnectTimeout, kConnectTimeout, kStallTimeout, AssistantDocFileV1::kMaxBytes));
    exchange->reply()->setReadBufferSize(kAssistantDocReadBuffer);
    // The abort reaches the request from the moment it starts, while its head is awaited too;
    // once the response is handed out, the download aborts it through the response.
    QObject::connect(abort.get(), &AssistantDocAbortSignal::aborted, exchange.get(), &HttpExchange::abort);

    co_await exchange->waitForHead();
    // Comes before the status check: an abort may land when the head is already in, and then no
    // response may be handed out.
    if (abort->isAborted())
        throw AssistantDocTransportError(AssistantDocTransportError::Kind::aborted);
    // Only a missing status is a failure here. A 404 or a 302 still yields a response, and the
    // caller judges it by status() and location().
    if (!exchange->status())
        throw AssistantDocTransportError(assistantDocErrorKind(*exchange));
    co_return std::make_unique<QtAssistantDocResponse>(std::move(network), std::move(exchange),
                                                       std::move(abort));
}

} // namespace vandrel
