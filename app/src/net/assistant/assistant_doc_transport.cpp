#include "net/assistant/assistant_doc_transport.h"

#include "base/clock.h"
#include "net/http/reply_activity.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroSignal>

namespace vandrel {

namespace {

// Bounds what Qt reads ahead of the writes to disk.
constexpr qint64 kAssistantDocReadBuffer = 256 * 1024;

struct AssistantDocManagerDeleter {
    void operator()(QNetworkAccessManager* manager) const { manager->deleteLater(); }
};

} // namespace

// Named outside the file's anonymous namespace: a coroutine frame holds a reply through it.
struct AssistantDocReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

using AssistantDocReplyPtr = std::unique_ptr<QNetworkReply, AssistantDocReplyDeleter>;

namespace {

AssistantDocTransportError::Kind assistantDocErrorKind(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::SslHandshakeFailedError)
        return AssistantDocTransportError::Kind::untrusted;
    if (error == QNetworkReply::OperationCanceledError)
        return AssistantDocTransportError::Kind::aborted;
    return AssistantDocTransportError::Kind::offline;
}

// Waits until `reply` moves, `abort` fires or `limit` passes; false when the time ran out.
QCoro::Task<bool> waitForAssistantDocReply(QNetworkReply* reply, AssistantDocAbortSignal* abort,
                                           std::chrono::milliseconds limit)
{
    return waitForReplyActivity(reply, limit, [abort](ReplyActivityWake& wake) {
        QObject::connect(abort, &AssistantDocAbortSignal::aborted, &wake, &ReplyActivityWake::wake);
    });
}

class QtAssistantDocResponse final : public AssistantDocResponse {
public:
    QtAssistantDocResponse(std::shared_ptr<QNetworkAccessManager> network, AssistantDocReplyPtr reply,
                           std::shared_ptr<AssistantDocAbortSignal> abortSignal)
        : m_network(std::move(network))
        , m_reply(std::move(reply))
        , m_abort(std::move(abortSignal))
    {
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 declared = length.toLongLong(&ok);
        if (length.isValid() && ok)
            m_contentLength = declared;
        if (m_reply->hasRawHeader("Location"))
            m_location = m_reply->rawHeader("Location");
    }

    int status() const override { return m_status; }
    std::optional<qint64> contentLength() const override { return m_contentLength; }
    std::optional<QByteArray> location() const override { return m_location; }

    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        for (;;) {
            QNetworkReply* reply = m_reply.get();
            if (!reply || m_abort->isAborted())
                throw AssistantDocTransportError(AssistantDocTransportError::Kind::aborted);
            if (reply->bytesAvailable() > 0)
                co_return reply->read(kAssistantDocReadBuffer);
            if (reply->isFinished()) {
                if (reply->error() != QNetworkReply::NoError)
                    throw AssistantDocTransportError(assistantDocErrorKind(reply->error()));
                co_return std::nullopt;
            }
            // The abort signal outlives this response: the download holds it.
            const std::shared_ptr<AssistantDocAbortSignal> abortSignal = m_abort;
            if (!co_await waitForAssistantDocReply(reply, abortSignal.get(),
                                                   IoAssistantDocTransport::kStallTimeout)) {
                abort();
                throw AssistantDocTransportError(AssistantDocTransportError::Kind::offline);
            }
        }
    }

    void abort() override { release(); }

    void release() override
    {
        m_reply.reset();
        m_network.reset();
    }

private:
    std::shared_ptr<QNetworkAccessManager> m_network;
    AssistantDocReplyPtr m_reply;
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
    std::shared_ptr<QNetworkAccessManager> network(new QNetworkAccessManager, AssistantDocManagerDeleter{});
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (m_options.tls)
        request.setSslConfiguration(*m_options.tls);
    AssistantDocReplyPtr reply(network->get(request));
    reply->setReadBufferSize(kAssistantDocReadBuffer);

    const qint64 deadline = Clock::instance().nowMs() + kConnectTimeout.count();
    while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
        if (abort->isAborted())
            throw AssistantDocTransportError(AssistantDocTransportError::Kind::aborted);
        const qint64 left = deadline - Clock::instance().nowMs();
        if (left <= 0
            || !co_await waitForAssistantDocReply(reply.get(), abort.get(), std::chrono::milliseconds(left)))
            throw AssistantDocTransportError(AssistantDocTransportError::Kind::offline);
    }
    if (abort->isAborted())
        throw AssistantDocTransportError(AssistantDocTransportError::Kind::aborted);
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw AssistantDocTransportError(assistantDocErrorKind(reply->error()));
    co_return std::make_unique<QtAssistantDocResponse>(std::move(network), std::move(reply),
                                                       std::move(abort));
}

} // namespace vandrel
