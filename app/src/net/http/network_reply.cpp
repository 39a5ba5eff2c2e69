/*
 * Sorts Qt network errors into transport failures and the rest, names them for logs, and decodes
 * bytes as UTF-8 or refuses them.
 */
#include "net/http/network_reply.h"

#include <QMetaEnum>
#include <QStringDecoder>

namespace vandrel {

bool isNetworkTransportError(QNetworkReply::NetworkError error)
{
    switch (error) {
    // Qt numbers these outside the range tested below, so they are listed.
    // ProxyAuthenticationRequiredError (105) is left to the default, which answers false.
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
    // Stateless makes a character cut off at the end count as an error instead of being kept for a
    // next piece.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace vandrel
