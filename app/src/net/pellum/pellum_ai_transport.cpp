/*
 * Carries requests to the Pellum AI service over HttpExchange and turns their transport failures
 * into PellumAiTransportException. A post answers as soon as the reply head is in, and its body
 * lives on in a PellumAiStreamBody that the caller pulls piece by piece; a v3 get reads the whole
 * body before it answers. The transport and its running posts share one Shared record with the
 * network, the closed flag and weak pointers to the open exchanges, through which close() aborts
 * them. Closing is final: later posts fail.
 */
#include "net/pellum/pellum_ai_transport.h"

#include "base/errors.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkRequest>

#include <QCoroSignal>

namespace vandrel {

namespace {

// The v3 history answers hold at most a page of conversations or one conversation's messages.
constexpr qsizetype kPellumV3MaxBodyBytes = 8 * 1024 * 1024;

// Reduces Qt's error codes to the three failure kinds. A code not named here, such as
// ConnectionRefusedError, ends as socket.
PellumAiTransportFailure pellumFailureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return PellumAiTransportFailure::timeout;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return PellumAiTransportFailure::protocol;
    default:
        return PellumAiTransportFailure::socket;
    }
}

void preparePellumRequest(QNetworkRequest& request, const std::optional<QSslConfiguration>& tls)
{
    if (tls)
        request.setSslConfiguration(*tls);
}

// Asks the exchange's own limits first: a reply aborted by a limit would otherwise look like a
// mere cancel and be reported as socket instead of timeout. The size limit is the exception, since
// nothing timed out there. An exchange without a reply is treated as cancelled, which also maps to
// socket.
PellumAiTransportException pellumFailureOf(const HttpExchange& exchange)
{
    if (const std::optional<HttpExchange::Limit> expired = exchange.expired()) {
        if (*expired == HttpExchange::Limit::size)
            return PellumAiTransportException(PellumAiTransportFailure::socket, exchange.failureName());
        return PellumAiTransportException(PellumAiTransportFailure::timeout, exchange.failureName());
    }
    const QNetworkReply::NetworkError error =
        exchange.reply() ? exchange.reply()->error() : QNetworkReply::OperationCanceledError;
    return PellumAiTransportException(pellumFailureOf(error), networkErrorName(error));
}

// "Text/Event-Stream; charset=utf-8" becomes "text/event-stream"; a missing or empty header gives
// none.
std::optional<QString> pellumMimeType(const QNetworkReply& reply)
{
    const QByteArray header = reply.rawHeader("Content-Type");
    if (header.isEmpty())
        return std::nullopt;
    const QByteArray mime = header.split(';').constFirst().trimmed().toLower();
    return QString::fromLatin1(mime);
}

} // namespace

PellumAiStreamBody::PellumAiStreamBody(HttpExchange::Ptr exchange)
    : m_exchange(std::move(exchange))
{
    // Passes the exchange's progress on as the body's own signal, which abort() emits too, so
    // awaitProgress() has a single signal to wait for.
    connect(m_exchange.get(), &HttpExchange::progressed, this, &PellumAiStreamBody::progressed);
}

PellumAiStreamBody::~PellumAiStreamBody()
{
    // Disconnected before the abort, so that its signals do not reach an object being destroyed.
    QObject::disconnect(m_exchange.get(), nullptr, this, nullptr);
    m_exchange->abort();
}

// The order of the checks matters. An abort wins over bytes still buffered, but buffered bytes go
// out before the end is judged, so the last piece of a finished or broken reply is not lost.
// Nothing suspends between the checks and the connect in awaitProgress(), so progress cannot slip
// by unnoticed in between.
QCoro::Task<std::optional<QByteArray>> PellumAiStreamBody::nextPiece()
{
    while (true) {
        if (m_aborted)
            throw PellumAiTransportException(PellumAiTransportFailure::socket,
                                             QStringLiteral("OperationCanceledError"));
        QNetworkReply* reply = m_exchange->reply();
        if (reply && reply->isOpen() && reply->bytesAvailable() > 0)
            co_return reply->readAll();
        if (m_exchange->isFinished()) {
            if (m_exchange->expired() || !reply || isNetworkTransportError(reply->error()))
                throw pellumFailureOf(*m_exchange);
            co_return std::nullopt;
        }
        co_await awaitProgress();
    }
}

QCoro::Task<> PellumAiStreamBody::awaitProgress()
{
    // Each wait gets a fresh wake. The coroutine can resume from inside the wake's own signal,
    // hence DeleteLater instead of a plain delete.
    std::unique_ptr<HttpExchangeWake, DeleteLater> wake(new HttpExchangeWake);
    connect(this, &PellumAiStreamBody::progressed, wake.get(), &HttpExchangeWake::fire);
    co_await qCoro(wake.get(), &HttpExchangeWake::woke);
    disconnect(this, nullptr, wake.get(), nullptr);
}

void PellumAiStreamBody::abort()
{
    if (m_aborted)
        return;
    // Set first, so a nextPiece() woken by the steps below throws at the top of its loop. The
    // signal is emitted here as well, to wake a waiter even when the exchange has nothing more to
    // report.
    m_aborted = true;
    m_exchange->abort();
    Q_EMIT progressed();
}

struct IoPellumAiTransport::Shared {
    Options options;
    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    // Weak entries: each exchange is owned by its stream body, and its entry turns null once it is
    // destroyed.
    QList<QPointer<HttpExchange>> open;
    bool closed = false;
};

IoPellumAiTransport::IoPellumAiTransport()
    : IoPellumAiTransport(Options{})
{
}

IoPellumAiTransport::IoPellumAiTransport(Options options)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->options = std::move(options);
}

IoPellumAiTransport::~IoPellumAiTransport() { close(); }

bool IoPellumAiTransport::isClosed() const { return m_shared->closed; }

void IoPellumAiTransport::close()
{
    if (m_shared->closed)
        return;
    // The flag is set and the list emptied before any abort, because an abort may resume a waiting
    // post, which must find the transport closed and must not disturb the list being walked.
    m_shared->closed = true;
    const QList<QPointer<HttpExchange>> open = std::exchange(m_shared->open, {});
    for (const QPointer<HttpExchange>& exchange : open) {
        if (exchange)
            exchange->abort();
    }
}

QCoro::Task<PellumAiTransportResponse> IoPellumAiTransport::postJson(QUrl url, Json body)
{
    return postStep(m_shared, std::move(url), std::move(body));
}

// Works on its own reference to the shared record and not on the transport, so a post waiting for
// its head survives the transport's destruction.
QCoro::Task<PellumAiTransportResponse> IoPellumAiTransport::postStep(std::shared_ptr<Shared> shared, QUrl url,
                                                                     Json body)
{
    if (shared->closed)
        throw PellumAiTransportException(PellumAiTransportFailure::socket, QStringLiteral("TransportClosed"));
    QNetworkRequest request(url);
    preparePellumRequest(request, shared->options.tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("accept", "text/event-stream");
    const std::string text = body.dump();
    const Options& options = shared->options;
    HttpExchange::Ptr started = HttpExchange::start(
        shared->network, "POST", std::move(request), QByteArray(text.data(), qsizetype(text.size())),
        HttpLimits::stream(options.connectTimeout, options.connectTimeout, options.streamSilence,
                           IoPellumAiTransport::kMaxStreamBytes));
    // Stays valid after the move below: the stream body owns the exchange and is held by this
    // coroutine across the wait.
    HttpExchange* exchange = started.get();
    // Cleared out at each post, so the list does not grow with every answer over the transport's
    // life.
    shared->open.removeIf(
        [](const QPointer<HttpExchange>& open) { return open.isNull() || open->isFinished(); });
    shared->open.append(exchange);
    auto stream = std::make_shared<PellumAiStreamBody>(std::move(started));

    co_await exchange->waitForHead();
    const std::optional<int> status = exchange->status();
    if (!status || (exchange->isFinished() && !exchange->replied())) {
        // A post cut off by close() reports TransportClosed instead of the error its abort left
        // behind.
        if (shared->closed)
            throw PellumAiTransportException(PellumAiTransportFailure::socket,
                                             QStringLiteral("TransportClosed"));
        throw pellumFailureOf(*exchange);
    }
    co_return PellumAiTransportResponse{
        .status = *status, .mimeType = pellumMimeType(*exchange->reply()), .body = std::move(stream)};
}

QCoro::Task<PellumAiV3Response> ioPellumAiV3Get(QUrl url, PellumAiV3GetOptions options)
{
    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    QNetworkRequest request(url);
    preparePellumRequest(request, options.tls);
    request.setRawHeader("accept", "application/json");
    const HttpExchange::Ptr exchange =
        HttpExchange::start(network, "GET", std::move(request),
                            HttpLimits::exchange(options.limit, options.limit, kPellumV3MaxBodyBytes));
    const QByteArray body = co_await exchange->readAll();
    // Checked before the body is looked at, so bytes of a failed exchange are not taken for an
    // answer.
    if (!exchange->replied())
        throw pellumFailureOf(*exchange);
    const std::optional<QString> text = strictUtf8(body);
    // The status is not consulted here: a 500 whose body is not UTF-8 also ends as a FormatError.
    if (!text)
        throw FormatError(QStringLiteral("reply body is not UTF-8"));
    co_return PellumAiV3Response{.status = *exchange->status(), .body = *text};
}

} // namespace vandrel
