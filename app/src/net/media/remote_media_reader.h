#pragma once

#include "net/filecache/im_file_http_client.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// One media address read through the program's own transport for a player, from a position on:
// a GET with "Range: bytes=N-" through ImFileHttpClient, whose every redirect hop must pass
// the allow-list given (a hop it refuses fails the read and is logged under "im.media" as
// "media redirect refused"), whose body is bounded by the file limit and read as it comes
// (never more than the transport's read buffer ahead of the player). A server that answers a
// range with 206 makes the stream seekable, and its size known; one that answers 200 serves
// it from the start only. Lives on one thread; each call is awaited before the next.
class RemoteMediaReader {
public:
    struct Options {
        // Whether the address, and every hop of a redirect, may be fetched.
        std::function<bool(const QString& url)> allowed;
        // Overrides the TLS configuration (tests trust only their own CA through it).
        std::optional<QSslConfiguration> tls;
        // Opens a request; ImFileHttpClient::get unless a test gives another.
        std::function<QCoro::Task<std::unique_ptr<ImFileHttpResponse>>(QUrl url, ImFileHttpClient::Options)>
            get;
    };

    RemoteMediaReader(QUrl url, Options options);
    ~RemoteMediaReader();
    RemoteMediaReader(const RemoteMediaReader&) = delete;
    RemoteMediaReader& operator=(const RemoteMediaReader&) = delete;

    // Opens the body at `offset`: 0 for the first open, any position of a seekable stream
    // after it. Raises ImFileTransferError (a refused address or hop, a status other than
    // 200 or 206, a range that starts elsewhere, a declared size past the file limit).
    QCoro::Task<> openAt(qint64 offset);
    // The next bytes at the position, at most `maxBytes`; empty at the end of the body. A
    // transfer that a limit ended while the player was not reading (a paused video lets the
    // body stall) is opened again at the position once, where the stream is seekable.
    // Raises ImFileTransferError.
    QCoro::Task<QByteArray> read(qint64 maxBytes);
    // Ends the transfer at once: a read in progress fails (and is not tried again). The
    // reader stays usable: openAt() starts afresh.
    void interrupt();

    qint64 position() const { return m_position; }
    bool seekable() const { return m_seekable; }
    // The body's whole size where the server told it.
    std::optional<qint64> size() const { return m_size; }

private:
    QCoro::Task<> openResponse(qint64 offset);
    void closeResponse();

    QUrl m_url;
    Options m_options;
    std::unique_ptr<ImFileHttpResponse> m_response;
    QByteArray m_pending;
    qint64 m_position = 0;
    std::optional<qint64> m_size;
    bool m_seekable = false;
    bool m_opened = false;
    bool m_ended = false;
    bool m_interrupted = false;
};

} // namespace vandrel
