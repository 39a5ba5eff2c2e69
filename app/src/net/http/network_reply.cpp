#include "net/http/network_reply.h"

#include "base/clock.h"

#include <QMetaEnum>
#include <QStringDecoder>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

bool isNetworkTransportError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        return int(error) > 0 && int(error) < 100;
    }
}

QString networkErrorName(QNetworkReply::NetworkError error)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(error));
    return name ? QString::fromLatin1(name) : QStringLiteral("NetworkError(%1)").arg(int(error));
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

BoundedReplyBody::BoundedReplyBody(QNetworkReply* reply, qsizetype maxBytes)
    : m_reply(reply)
    , m_maxBytes(maxBytes)
    , m_reading(QObject::connect(reply, &QIODevice::readyRead, reply, [this] { readAvailable(); }))
{
}

BoundedReplyBody::~BoundedReplyBody() { QObject::disconnect(m_reading); }

void BoundedReplyBody::readAvailable()
{
    if (exceeded())
        return;
    m_body += m_reply->readAll();
    if (exceeded()) {
        QObject::disconnect(m_reading);
        m_reply->abort();
    }
}

QByteArray BoundedReplyBody::take()
{
    readAvailable();
    return exceeded() ? QByteArray() : std::move(m_body);
}

QCoro::Task<bool> awaitReplyWithin(QNetworkReply* reply, std::chrono::milliseconds timeout)
{
    // The deadline may be what ends the reply, so this coroutine can resume inside the
    // timer's own signal: the timer is released with deleteLater, never deleted there.
    std::unique_ptr<Timer, DeleteLater> deadline(Clock::instance().createTimer().release());
    bool timedOut = false;
    QObject::connect(deadline.get(), &Timer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline->setSingleShot(true);
    deadline->start(timeout);

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    deadline->stop();
    QObject::disconnect(deadline.get(), nullptr, reply, nullptr);
    const bool result = timedOut;
    co_return result;
}

} // namespace vandrel
