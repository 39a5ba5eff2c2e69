#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include "records/im/im_file_records.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vandrel {

// Why a file transfer failed, as a short name fit for a log line (never a URL or body):
// "connect timeout", "stalled", "timed out", "redirect refused", "too many redirects" or the
// network layer's error name.
class ImFileTransferError : public std::runtime_error {
public:
    explicit ImFileTransferError(QString reason);
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// One GET whose head has arrived. The body is pulled chunk by chunk, so the caller decides
// when to stop reading (a size cap) and nothing buffers a whole file.
class ImFileHttpResponse {
public:
    virtual ~ImFileHttpResponse() = default;

    virtual int status() const = 0;
    // The declared Content-Length; -1 when the response declares none.
    virtual qint64 contentLength() const = 0;
    // A header of the response ("Content-Range" of a range request); empty when absent.
    virtual QByteArray header(const QByteArray& name) const
    {
        Q_UNUSED(name);
        return {};
    }
    // The next piece of the body, or nothing once it has ended. Raises ImFileTransferError
    // when the transfer fails or stalls.
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    // Cancels the request. Never raises.
    virtual void abort() = 0;
    // Drops the connection at once. Never raises.
    virtual void close() = 0;
};

// Opens a GET for a URL, following redirects or not; raises when no response head arrives.
using ImFileHttpGetter =
    std::function<QCoro::Task<std::unique_ptr<ImFileHttpResponse>>(QUrl url, bool followRedirects)>;

// A small file of a room (a picture, an avatar) read whole into memory, at most `maxBytes`: the
// first address must pass the file allow-list (the getter checks every redirect hop). Raises
// ImFileTransferError, with "too large" for a body past the cap, declared or delivered.
QCoro::Task<QByteArray> downloadImFileInMemory(ImFileHttpGetter getter, QString url, qint64 maxBytes);

// The cache's HTTP side: a fresh network manager per request, no credentials, no cookies and
// no headers beyond Qt's own. A download is a transfer: 10 s to connect, 10 s more for the
// head, no more than 60 s of silence, and a total deadline that follows the file's size (a
// server trickling a byte at a time ends with "timed out"). Every limit runs on the
// application clock.
class ImFileHttpClient {
public:
    // Connecting (the TLS handshake included), and then the wait for the response head.
    static constexpr std::chrono::milliseconds kHeadTimeout{10000};
    // A body that delivers nothing for this long is abandoned: an open transfer holds an
    // activity lease, which would otherwise keep a software update waiting for ever.
    static constexpr std::chrono::milliseconds kStallTimeout{60000};
    static constexpr int kMaxRedirects = 5;
    // No file of a room is larger; a body that runs past this is aborted as it arrives.
    static constexpr qint64 kMaxBodyBytes = im_file_content::kMaxFileBytes;

    struct Options {
        // Overrides the TLS configuration (tests trust only their own CA through it).
        std::optional<QSslConfiguration> tls;
        // Whether a redirect may go to this address. Checked on every hop, so a trusted host
        // cannot bounce the download to one the allow-list refuses. Default: the document
        // allow-list.
        std::function<bool(const QString& url)> redirectAllowed;
        // Asks for the body from this byte on ("Range: bytes=N-", sent again on every hop); the
        // answer is 206 with its Content-Range where the server serves ranges.
        std::optional<qint64> rangeFrom;
    };

    static QCoro::Task<std::unique_ptr<ImFileHttpResponse>> get(QUrl url, bool followRedirects,
                                                                Options options = {});
    // get() bound to `options`, as the cache takes it.
    static ImFileHttpGetter getter(Options options = {});
};

} // namespace vandrel
