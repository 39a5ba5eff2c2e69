#include "net/im/im_http_transport.h"

#include "net/http/network_reply.h"
#include "records/im/im_errors.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace vandrel {

namespace {

QNetworkRequest requestFor(const QUrl& url, const ImHttpTransport::Headers& headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

QString strictUtf8OrFail(const QByteArray& bytes)
{
    std::optional<QString> text = strictUtf8(bytes);
    if (!text)
        throw ImTransportException(QStringLiteral("FormatException"));
    return *text;
}

ImHttpResponse::Headers replyHeaders(const QNetworkReply& reply)
{
    // Qt has already folded repeated header names into one value.
    ImHttpResponse::Headers headers;
    for (const auto& [name, value] : reply.rawHeaderPairs())
        headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    return headers;
}

// Reads the reply body as it arrives, stopping after `maxChunks` pieces (0: no limit), and
// aborting a body longer than kMaxReplyBytes.
class BodyCollector {
public:
    BodyCollector(QNetworkReply* reply, int maxChunks)
        : m_reply(reply)
        , m_maxChunks(maxChunks)
    {
        QObject::connect(reply, &QIODevice::readyRead, reply, [this] { readAvailable(); });
    }

    bool limitReached() const { return m_limitReached; }
    bool tooLarge() const { return m_body.size() > ImHttpTransport::kMaxReplyBytes; }
    QByteArray take()
    {
        if (!m_limitReached && !tooLarge())
            m_body += m_reply->readAll();
        return tooLarge() ? QByteArray() : std::move(m_body);
    }

private:
    void readAvailable()
    {
        if (m_limitReached || tooLarge())
            return;
        m_body += m_reply->readAll();
        if (tooLarge()) {
            QObject::disconnect(m_reply, &QIODevice::readyRead, m_reply, nullptr);
            m_reply->abort();
        } else if (m_maxChunks > 0 && ++m_chunks >= m_maxChunks) {
            m_limitReached = true;
            QObject::disconnect(m_reply, &QIODevice::readyRead, m_reply, nullptr);
            m_reply->abort();
        }
    }

    QNetworkReply* m_reply;
    int m_maxChunks;
    int m_chunks = 0;
    bool m_limitReached = false;
    QByteArray m_body;
};

// Awaits one started reply under a deadline on the application clock. Keeps the network
// manager alive until the reply has ended.
QCoro::Task<ImHttpResponse> finish(std::shared_ptr<QNetworkAccessManager> network, QNetworkReply* started,
                                   std::shared_ptr<QIODevice> upload, int maxChunks,
                                   std::chrono::milliseconds timeout)
{
    Q_UNUSED(network);
    Q_UNUSED(upload);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(started);
    BodyCollector collector(reply.get(), maxChunks);
    const bool timedOut = co_await awaitReplyWithin(reply.get(), timeout);
    QObject::disconnect(reply.get(), &QIODevice::readyRead, reply.get(), nullptr);

    if (timedOut)
        throw ImTransportException(QStringLiteral("TimeoutException"));
    const QByteArray body = collector.take();
    if (collector.tooLarge())
        throw ImTransportException(QStringLiteral("ReplyTooLargeException"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (!collector.limitReached() && isNetworkTransportError(reply->error())))
        throw ImTransportException(networkErrorName(reply->error()));
    co_return ImHttpResponse{status.toInt(), strictUtf8OrFail(body), replyHeaders(*reply)};
}

} // namespace

ImNetworkTransport::ImNetworkTransport()
    : m_network(new QNetworkAccessManager(), DeleteLater())
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<ImHttpResponse> ImNetworkTransport::send(QByteArray method, QUrl url, Headers headers,
                                                     std::optional<QByteArray> body,
                                                     std::chrono::milliseconds timeout)
{
    QNetworkRequest request = requestFor(url, headers);
    QNetworkReply* reply = nullptr;
    if (body) {
        reply = m_network->sendCustomRequest(request, method, *body);
    } else if (method == "GET") {
        reply = m_network->get(request);
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
        // These methods carry content, so an empty one is stated: a proxy may answer a request
        // without a length 411, and the caller would retry that for ever.
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        reply = m_network->sendCustomRequest(request, method, QByteArray());
    } else {
        reply = m_network->sendCustomRequest(request, method);
    }
    return finish(m_network, reply, nullptr, 0, timeout);
}

QCoro::Task<ImHttpResponse> ImNetworkTransport::putBytes(QUrl url, Headers headers,
                                                         std::shared_ptr<QIODevice> body, qint64 length,
                                                         std::chrono::milliseconds timeout)
{
    QNetworkRequest request = requestFor(url, headers);
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    QNetworkReply* reply = m_network->put(request, body.get());
    return finish(m_network, reply, std::move(body), kMaxReplyChunks, timeout);
}

} // namespace vandrel
