#include "net/filecache/im_file_http_client.h"

#include "base/clock.h"
#include "net/http/reply_activity.h"
#include "records/im/im_url_allow_lists.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroSignal>

namespace vandrel {

// Named outside the file's anonymous namespace: a coroutine frame holds a reply through it.
struct ImFileReplyDeleter {
    void operator()(QNetworkReply* reply) const;
};

namespace {

// Bounds what Qt reads ahead of the cache's writes, so a fast server cannot make a whole file
// sit in memory.
constexpr qint64 kImFileReadBuffer = 1024 * 1024;

QString imFileNetworkErrorName(QNetworkReply::NetworkError error)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QStringLiteral("NetworkError");
}

void deleteImFileReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

struct ImFileManagerDeleter {
    void operator()(QNetworkAccessManager* manager) const { manager->deleteLater(); }
};

class QtImFileHttpResponse final : public ImFileHttpResponse {
public:
    QtImFileHttpResponse(std::shared_ptr<QNetworkAccessManager> network,
                         std::unique_ptr<QNetworkReply, ImFileReplyDeleter> reply)
        : m_network(std::move(network))
        , m_reply(std::move(reply))
    {
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 declared = length.toLongLong(&ok);
        m_contentLength = (length.isValid() && ok) ? declared : -1;
    }

    int status() const override { return m_status; }
    qint64 contentLength() const override { return m_contentLength; }

    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        for (;;) {
            QNetworkReply* reply = m_reply.get();
            if (!reply)
                throw ImFileTransferError(QStringLiteral("closed"));
            if (reply->bytesAvailable() > 0)
                co_return reply->read(kImFileReadBuffer);
            if (reply->isFinished()) {
                if (reply->error() != QNetworkReply::NoError)
                    throw ImFileTransferError(imFileNetworkErrorName(reply->error()));
                co_return std::nullopt;
            }
            if (!co_await waitForReplyActivity(reply, ImFileHttpClient::kStallTimeout)) {
                abort();
                throw ImFileTransferError(QStringLiteral("stalled"));
            }
        }
    }

    void abort() override
    {
        if (m_reply && !m_reply->isFinished())
            m_reply->abort();
    }

    void close() override
    {
        m_reply.reset();
        m_network.reset();
    }

private:
    std::shared_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QNetworkReply, ImFileReplyDeleter> m_reply;
    int m_status = 0;
    qint64 m_contentLength = -1;
};

} // namespace

void ImFileReplyDeleter::operator()(QNetworkReply* reply) const { deleteImFileReply(reply); }

namespace {

bool isImFileRedirectStatus(int status)
{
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
    const std::function<bool(const QString&)> redirectAllowed =
        options.redirectAllowed ? options.redirectAllowed
                                : std::function<bool(const QString&)>(isImFileUrlAllowed);
    std::shared_ptr<QNetworkAccessManager> network(new QNetworkAccessManager, ImFileManagerDeleter{});
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    for (int hop = 0;; ++hop) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (options.tls)
            request.setSslConfiguration(*options.tls);
        std::unique_ptr<QNetworkReply, ImFileReplyDeleter> reply(network->get(request));
        reply->setReadBufferSize(kImFileReadBuffer);

        // One deadline for the whole head, however many wake-ups it takes to arrive.
        const qint64 deadline = Clock::instance().nowMs() + kHeadTimeout.count();
        while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
               && !reply->isFinished()) {
            const qint64 left = deadline - Clock::instance().nowMs();
            if (left <= 0 || !co_await waitForReplyActivity(reply.get(), std::chrono::milliseconds(left)))
                throw ImFileTransferError(QStringLiteral("connect timeout"));
        }
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            throw ImFileTransferError(imFileNetworkErrorName(reply->error()));

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (followRedirects && isImFileRedirectStatus(status) && !location.isEmpty()) {
            const std::optional<QUrl> target = imFileRedirectTarget(url, location, redirectAllowed);
            if (!target)
                throw ImFileTransferError(QStringLiteral("redirect refused"));
            if (hop + 1 > kMaxRedirects)
                throw ImFileTransferError(QStringLiteral("too many redirects"));
            url = *target;
            continue;
        }
        co_return std::make_unique<QtImFileHttpResponse>(std::move(network), std::move(reply));
    }
}

ImFileHttpGetter ImFileHttpClient::getter(Options options)
{
    return
        [options](QUrl url, bool followRedirects) { return get(std::move(url), followRedirects, options); };
}

} // namespace vandrel
