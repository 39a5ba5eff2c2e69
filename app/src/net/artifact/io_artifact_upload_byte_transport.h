#pragma once

#include "net/artifact/artifact_access.h"

#include <QByteArray>
#include <QIODevice>
#include <QSslConfiguration>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vandrel {

// The request body of one artifact PUT: exactly `size` bytes of the caller's stream, pulled in
// chunks as the network asks for them. Each chunk checks the cancellation first, counts its
// bytes (a stream that runs past the size fails at that chunk) and reports progress; a stream
// that ends short fails too. Nothing of the stream is buffered beyond one chunk.
class ArtifactUploadBodyDevice final : public QIODevice {
    Q_OBJECT
public:
    static constexpr qint64 kChunkBytes = 64 * 1024;

    explicit ArtifactUploadBodyDevice(ArtifactUploadBytesRequest request);

    // Why the body gave up, when it did.
    const std::optional<ArtifactAccessException>& failure() const { return m_failure; }
    qint64 sentBytes() const { return m_sent; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_request.size; }
    // Only the current position (Qt rewinds a body it has not started to read).
    bool seek(qint64 position) override;
    bool atEnd() const override { return pos() >= m_request.size; }
    qint64 bytesAvailable() const override { return m_request.size - pos() + QIODevice::bytesAvailable(); }

Q_SIGNALS:
    // The body gave up (see failure()); the request is to be aborted.
    void failed();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool pullChunk();
    void fail(ArtifactAccessException failure);

    ArtifactUploadBytesRequest m_request;
    QByteArray m_pending;
    qint64 m_sent = 0;
    std::optional<ArtifactAccessException> m_failure;
};

// Writes the bytes of a prepared artifact upload with one HTTP PUT to the prepared write
// address: Content-Length, content-type and "X-Artifact-SHA256", the body streamed from the
// caller's stream. Only 204 counts as stored. Each put has a network manager of its own,
// released when it ends; redirects are not followed. A put is a transfer: 20 s to connect, no
// 60 s without a byte taken while the body goes out, 60 s for the server to answer once it has
// all of it (it checks the digest first), no 60 s of silence in its answer, and a total
// deadline that follows the body's size and the answer's; past any of these it ends as
// unavailable.
class IoArtifactUploadByteTransport {
public:
    static constexpr std::chrono::milliseconds kConnectLimit{20000};
    static constexpr std::chrono::milliseconds kStallLimit{60000};
    static constexpr std::chrono::milliseconds kHeadLimit{60000};
    // The answer is a status without content; a long one is not an answer of this service.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    // `tls` replaces the system trust (tests trust their own CA only).
    explicit IoArtifactUploadByteTransport(std::optional<QSslConfiguration> tls = std::nullopt);

    // Completes when the server stored the bytes; fails with ArtifactAccessException:
    // oversize before anything is sent for a size of 0 or less, past the prepared maximum or
    // the ceiling, and for a SHA-256 that is not 64 lower-case hex digits; unavailable
    // (retriable) for a cancellation, a limit passed, a network failure or a 5xx;
    // conflict for a stream of another length than declared and any other status but 204.
    QCoro::Task<void> put(ArtifactUploadBytesRequest request);

    // Refuses later puts; puts in flight run to their end.
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

private:
    static QCoro::Task<void> putStep(ArtifactUploadBytesRequest request,
                                     std::optional<QSslConfiguration> tls);

    std::optional<QSslConfiguration> m_tls;
    bool m_closed = false;
};

} // namespace vandrel
