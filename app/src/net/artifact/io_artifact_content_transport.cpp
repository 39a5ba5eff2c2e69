#include "net/artifact/io_artifact_content_transport.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "net/http/network_reply.h"
#include "net/http/reply_activity.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <QCoroSignal>

#include <utility>

namespace vandrel {

// Named outside the anonymous namespace: a coroutine frame holds a reply through it.
struct ArtifactContentReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (!reply)
            return;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

namespace {

const QString kArtifactContentLogTag = QStringLiteral("assistant-artifact");
// Bounds what Qt reads ahead of the part file's writes.
constexpr qint64 kArtifactContentReadBuffer = 1024 * 1024;

bool isArtifactContentCancelled(const ArtifactCancellationSignal* cancellation)
{
    return cancellation != nullptr && cancellation->isCancelled();
}

using ArtifactContentReplyPtr = std::unique_ptr<QNetworkReply, ArtifactContentReplyDeleter>;

class QtArtifactContentResponse final : public ArtifactContentResponse {
public:
    QtArtifactContentResponse(std::shared_ptr<QNetworkAccessManager> network, ArtifactContentReplyPtr reply)
        : m_network(std::move(network))
        , m_reply(std::move(reply))
    {
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 declared = length.toLongLong(&ok);
        if (length.isValid() && ok && declared >= 0)
            m_contentLength = declared;
        m_range = ArtifactContentRange::parse(QString::fromLatin1(m_reply->rawHeader("content-range")));
    }

    int status() const override { return m_status; }
    std::optional<qint64> contentLength() const override { return m_contentLength; }
    ArtifactContentRange range() const override { return m_range; }

    QCoro::Task<std::optional<QByteArray>> nextChunk() override
    {
        for (;;) {
            QNetworkReply* reply = m_reply.get();
            if (!reply)
                throw ArtifactContentIoError(QStringLiteral("released"));
            if (reply->bytesAvailable() > 0)
                co_return reply->read(kArtifactContentReadBuffer);
            if (reply->isFinished()) {
                if (reply->error() != QNetworkReply::NoError)
                    throw ArtifactContentIoError(networkErrorName(reply->error()));
                co_return std::nullopt;
            }
            co_await waitForReplyActivity(reply, std::nullopt);
        }
    }

    void abort() override
    {
        if (m_reply && !m_reply->isFinished())
            m_reply->abort();
    }

    void release() override
    {
        m_reply.reset();
        m_network.reset();
    }

private:
    std::shared_ptr<QNetworkAccessManager> m_network;
    ArtifactContentReplyPtr m_reply;
    int m_status = 0;
    std::optional<qint64> m_contentLength;
    ArtifactContentRange m_range;
};

struct ArtifactContentManagerDeleter {
    void operator()(QNetworkAccessManager* manager) const { manager->deleteLater(); }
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
    if (m_closed) {
        return []() -> QCoro::Task<std::unique_ptr<ArtifactContentResponse>> {
            throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, false);
            co_return std::unique_ptr<ArtifactContentResponse>();
        }();
    }
    return getStep(std::move(access), rangeStart, std::move(cancellation), m_tls);
}

QCoro::Task<std::unique_ptr<ArtifactContentResponse>>
IoArtifactContentTransport::getStep(ResolvedArtifactAccess access, std::optional<qint64> rangeStart,
                                    std::shared_ptr<ArtifactCancellationSignal> cancellation,
                                    std::optional<QSslConfiguration> tls)
{
    std::shared_ptr<QNetworkAccessManager> network(new QNetworkAccessManager,
                                                   ArtifactContentManagerDeleter{});
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(access.accessUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A ranged resume must see the bytes exactly as stored, never a re-encoded copy.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto& [name, value] : access.transportHeaders)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    if (rangeStart)
        request.setRawHeader("range", "bytes=" + QByteArray::number(*rangeStart) + '-');
    if (tls)
        request.setSslConfiguration(*tls);

    ArtifactContentReplyPtr reply(network->get(request));
    reply->setReadBufferSize(kArtifactContentReadBuffer);
    // Until the head arrives; from then on the transfer aborts the response itself.
    QMetaObject::Connection cancelListener;
    if (cancellation) {
        QNetworkReply* pending = reply.get();
        cancelListener = QObject::connect(cancellation.get(), &ArtifactCancellationSignal::cancelled, pending,
                                          [pending] { pending->abort(); });
    }

    const qint64 deadline = Clock::instance().nowMs() + IoArtifactContentTransport::kConnectLimit.count();
    while (!isArtifactContentCancelled(cancellation.get())
           && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
        const qint64 left = deadline - Clock::instance().nowMs();
        if (left <= 0 || !co_await waitForReplyActivity(reply.get(), std::chrono::milliseconds(left))) {
            Log::w(kArtifactContentLogTag, QStringLiteral("artifact content request timed out"));
            throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
        }
    }
    QObject::disconnect(cancelListener);
    if (isArtifactContentCancelled(cancellation.get()))
        throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        Log::w(kArtifactContentLogTag,
               QStringLiteral("artifact content request failed: ") + networkErrorName(reply->error()));
        throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
    }
    co_return std::make_unique<QtArtifactContentResponse>(std::move(network), std::move(reply));
}

} // namespace vandrel
