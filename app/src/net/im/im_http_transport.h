#pragma once

#include "base/json.h"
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

// A reply whose body is still the bytes that came, for a body large enough that its decoding
// belongs off the UI thread (imReplyText there).
struct ImHttpByteResponse {
    int status = 0;
    QByteArray body;
    ImHttpResponse::Headers headers;
};

// The text of a reply body: strict UTF-8, else ImTransportException("FormatException"), as
// send() fails for such a body. A leading byte order mark is dropped.
QString imReplyText(const QByteArray& bytes);
// The JSON of a successful reply's body as the client reads it: an empty text reads as {}, a
// text that is not one JSON value as none; a body that is not UTF-8 fails as imReplyText.
std::optional<Json> imReplyJson(const QByteArray& bytes);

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

    // The same exchange as send(), its body left undecoded: the caller reads it through
    // imReplyText, wherever that costs nobody a frame. This one goes through send(); a
    // transport that has the bytes at hand gives them as they are.
    virtual QCoro::Task<ImHttpByteResponse> sendForBytes(QByteArray method, QUrl url, Headers headers,
                                                         std::optional<QByteArray> body,
                                                         std::chrono::milliseconds timeout);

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
    QCoro::Task<ImHttpByteResponse> sendForBytes(QByteArray method, QUrl url, Headers headers,
                                                 std::optional<QByteArray> body,
                                                 std::chrono::milliseconds timeout) override;
    QCoro::Task<ImHttpResponse> putBytes(QUrl url, Headers headers, std::shared_ptr<QIODevice> body,
                                         qint64 length, std::chrono::milliseconds timeout) override;

private:
    std::shared_ptr<HttpNetwork> m_network;
};

} // namespace vandrel
