/*
 * Runs HTTP exchanges for the IM service and returns their status, body and headers. Each network
 * operation starts an exchange first and then passes it to a shared reading coroutine, which
 * collects the body and decides whether the exchange failed. Text replies take one more step, a
 * strict UTF-8 decoding, while byte replies skip it so that the caller can decode elsewhere. An
 * HTTP error status comes back as a normal response; time-outs, oversized bodies, broken
 * connections and undecodable text become ImTransportException.
 */
#include "net/im/im_http_transport.h"

#include "net/http/http_exchange.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"
#include "records/im/im_errors.h"
#include "records/json_input.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace vandrel {

namespace {

QNetworkRequest requestFor(const QUrl& url, const ImHttpTransport::Headers& headers)
{
    QNetworkRequest request(url);
    // setRawHeader replaces an earlier value of the same name, so of two entries with one name the
    // last wins.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// The IM service's limits: the caller's time-out for the whole exchange, and a silence as long
// (the service gives the exchange no other limit), a body of at most kMaxReplyBytes.
HttpLimits imLimits(std::chrono::milliseconds timeout)
{
    return HttpLimits::exchange(timeout, timeout, ImHttpTransport::kMaxReplyBytes);
}

ImHttpResponse::Headers replyHeaders(const QNetworkReply& reply)
{
    // Qt has already folded repeated header names into one value.
    ImHttpResponse::Headers headers;
    // Unlike the body, a header value with malformed UTF-8 does not fail the reply: fromUtf8 puts
    // replacement characters in its place.
    for (const auto& [name, value] : reply.rawHeaderPairs())
        headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    return headers;
}

// Reads one started exchange to its end, or only its first `maxChunks` pieces (0: all). Keeps
// the network manager and the streamed body alive until the exchange has ended.
QCoro::Task<ImHttpByteResponse> finishBytes(std::shared_ptr<HttpNetwork> network, HttpExchange::Ptr exchange,
                                            std::shared_ptr<QIODevice> upload, int maxChunks)
{
    // The two parameters are taken by value for their lifetime alone: they live in the coroutine
    // frame and are released with it. Taking them by reference would lose that hold at the first
    // suspension.
    Q_UNUSED(network);
    Q_UNUSED(upload);
    QByteArray body;
    bool limitReached = false;
    if (maxChunks == 0) {
        body = co_await exchange->readAll();
    } else {
        int chunks = 0;
        while (const std::optional<QByteArray> chunk =
                   co_await exchange->nextChunk(ImHttpTransport::kMaxReplyBytes)) {
            body += *chunk;
            // With maxChunks 2, the second piece ends the reading if more is still to come. A body
            // that finishes exactly at the limit is not aborted and counts as an ordinary complete
            // reply.
            if (++chunks >= maxChunks && !exchange->isFinished()) {
                limitReached = true;
                exchange->abort();
                break;
            }
        }
    }

    // Checked before the status, because an exchange can have received its status line and still
    // run out of time or size within the body.
    if (const std::optional<HttpExchange::Limit> expired = exchange->expired()) {
        throw ImTransportException(*expired == HttpExchange::Limit::size
                                       ? QStringLiteral("ReplyTooLargeException")
                                       : QStringLiteral("TimeoutException"));
    }
    const std::optional<int> status = exchange->status();
    // A deliberate stop at maxChunks leaves the reply incomplete, so limitReached excuses it from
    // replied(). A status is required in both cases.
    if (!status || (!limitReached && !exchange->replied()))
        throw ImTransportException(exchange->failureName());
    co_return ImHttpByteResponse{*status, std::move(body), replyHeaders(*exchange->reply())};
}

// Decodes after the exchange has ended and whatever the status: a 500 whose body is not UTF-8
// fails with "FormatException" and its status is lost.
QCoro::Task<ImHttpResponse> finish(std::shared_ptr<HttpNetwork> network, HttpExchange::Ptr exchange,
                                   std::shared_ptr<QIODevice> upload, int maxChunks)
{
    ImHttpByteResponse response =
        co_await finishBytes(std::move(network), std::move(exchange), std::move(upload), maxChunks);
    co_return ImHttpResponse{response.status, imReplyText(response.body), std::move(response.headers)};
}

HttpExchange::Ptr startExchange(const std::shared_ptr<HttpNetwork>& network, const QByteArray& method,
                                const QUrl& url, const ImHttpTransport::Headers& headers,
                                const std::optional<QByteArray>& body, std::chrono::milliseconds timeout)
{
    QNetworkRequest request = requestFor(url, headers);
    // Presence of the body picks the overload, so an empty but present body still goes through the
    // one that takes a body.
    return body ? HttpExchange::start(network, method, std::move(request), *body, imLimits(timeout))
                : HttpExchange::start(network, method, std::move(request), imLimits(timeout));
}

} // namespace

QString imReplyText(const QByteArray& bytes)
{
    std::optional<QString> text = strictUtf8(bytes);
    if (!text)
        throw ImTransportException(QStringLiteral("FormatException"));
    return std::move(*text);
}

std::optional<Json> imReplyJson(const QByteArray& bytes)
{
    const QString text = imReplyText(bytes);
    // A body of just a byte order mark also lands here, since imReplyText drops the mark.
    if (text.isEmpty())
        return Json::object();
    return parseOutsideJson(text);
}

QCoro::Task<ImHttpByteResponse> ImHttpTransport::sendForBytes(QByteArray method, QUrl url, Headers headers,
                                                              std::optional<QByteArray> body,
                                                              std::chrono::milliseconds timeout)
{
    // The body has been decoded by send() and is encoded again here, so malformed UTF-8 already
    // fails in this call and a dropped byte order mark does not come back.
    ImHttpResponse response =
        co_await send(std::move(method), std::move(url), std::move(headers), std::move(body), timeout);
    co_return ImHttpByteResponse{response.status, response.body.toUtf8(), std::move(response.headers)};
}

ImNetworkTransport::ImNetworkTransport()
    : m_network(HttpNetwork::create())
{
}

QCoro::Task<ImHttpResponse> ImNetworkTransport::send(QByteArray method, QUrl url, Headers headers,
                                                     std::optional<QByteArray> body,
                                                     std::chrono::milliseconds timeout)
{
    // The task gets its own share of the network and holds no reference to this transport. The 0
    // asks for the whole body.
    return finish(m_network, startExchange(m_network, method, url, headers, body, timeout), nullptr, 0);
}

QCoro::Task<ImHttpByteResponse> ImNetworkTransport::sendForBytes(QByteArray method, QUrl url, Headers headers,
                                                                 std::optional<QByteArray> body,
                                                                 std::chrono::milliseconds timeout)
{
    return finishBytes(m_network, startExchange(m_network, method, url, headers, body, timeout), nullptr, 0);
}

QCoro::Task<ImHttpResponse> ImNetworkTransport::putBytes(QUrl url, Headers headers,
                                                         std::shared_ptr<QIODevice> body, qint64 length,
                                                         std::chrono::milliseconds timeout)
{
    // The exchange reads through a raw pointer, so ownership of the body moves into finish() only
    // after the start. That keeps the device alive for as long as the task runs.
    HttpExchange::Ptr exchange = HttpExchange::start(m_network, "PUT", requestFor(url, headers), body.get(),
                                                     length, imLimits(timeout));
    return finish(m_network, std::move(exchange), std::move(body), kMaxReplyChunks);
}

} // namespace vandrel
