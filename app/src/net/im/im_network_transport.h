#pragma once

#include "net/im/im_http_transport.h"

#include <memory>

class QNetworkAccessManager;

namespace vandrel {

// The production transport over one QNetworkAccessManager. Redirects are not followed (a 3xx
// is the call's answer, so a bearer token never travels to another address) and no cookies
// are kept. The manager is shared with every running exchange, so dropping the transport
// mid-request neither cancels nor breaks what is in flight.
class ImNetworkTransport final : public ImHttpTransport {
public:
    ImNetworkTransport();

    QCoro::Task<ImHttpResponse> send(QByteArray method, QUrl url, Headers headers,
                                     std::optional<QByteArray> body,
                                     std::chrono::milliseconds timeout) override;
    QCoro::Task<ImHttpResponse> putBytes(QUrl url, Headers headers, std::shared_ptr<QIODevice> body,
                                         qint64 length, std::chrono::milliseconds timeout) override;

private:
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace vandrel
