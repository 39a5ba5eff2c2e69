#pragma once

#include "records/im/im_errors.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QIODevice;

namespace vandrel {

class HttpNetwork;

// Carries the bytes of IM service requests. The IM client holds one and passes it on to the
// clients captured from it, so tests and those clients can share or replace it.
//
// Both operations fail with ImTransportException when no complete reply arrived in time or at
// all; a reply with any HTTP status is an answer, not a failure. At the deadline the exchange
// is aborted, so its connection does not linger after the caller has given up. Only a GET may
// go out twice (Qt's own resend after a connection reset); any other method goes out once.
class ImHttpTransport {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    virtual ~ImHttpTransport() = default;

    // One request with a text body (already encoded) or none.
    virtual QCoro::Task<ImHttpResponse> send(QByteArray method, QUrl url, Headers headers,
                                             std::optional<QByteArray> body,
                                             std::chrono::milliseconds timeout) = 0;

    // A PUT of `length` bytes read from `body`, which must stay readable until the task ends.
    // Only the first kMaxReplyChunks pieces of the reply body are read.
    virtual QCoro::Task<ImHttpResponse> putBytes(QUrl url, Headers headers, std::shared_ptr<QIODevice> body,
                                                 qint64 length, std::chrono::milliseconds timeout) = 0;

    static constexpr int kMaxReplyChunks = 65536;
    // No reply of the IM service comes near this; a longer body fails the exchange with
    // "ReplyTooLargeException" rather than filling memory.
    static constexpr qsizetype kMaxReplyBytes = 16 * 1024 * 1024;
};

// The production transport over one HttpNetwork. Redirects are not followed (a 3xx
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
    std::shared_ptr<HttpNetwork> m_network;
};

} // namespace vandrel
