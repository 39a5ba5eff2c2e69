#pragma once

#include "net/artifact/artifact_access.h"
#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_transfer_records.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vandrel {

// Why fetching artifact bytes failed, in the artifact transport's terms. Raised inside the
// transfer of bytes and turned into states there; callers of a transfer never see it.
class ArtifactContentException : public std::runtime_error {
public:
    ArtifactContentException(ArtifactTransportErrorKind kind, bool retriable);

    ArtifactTransportErrorKind kind() const { return m_kind; }
    bool retriable() const { return m_retriable; }

private:
    ArtifactTransportErrorKind m_kind;
    bool m_retriable;
};

// The connection broke while the body was being read (or the local file could not be
// written): the bytes already on disk may be resumed.
class ArtifactContentIoError : public std::runtime_error {
public:
    explicit ArtifactContentIoError(const QString& what);
};

// The two numbers of a "content-range" answer; neither when the header does not read as
// "bytes <start>-<end>/<total or *>".
struct ArtifactContentRange {
    std::optional<qint64> start;
    std::optional<qint64> total;

    static ArtifactContentRange parse(const QString& header);

    friend bool operator==(const ArtifactContentRange&, const ArtifactContentRange&) = default;
};

// One answer to a GET of artifact bytes, read chunk by chunk.
class ArtifactContentResponse {
public:
    virtual ~ArtifactContentResponse() = default;

    virtual int status() const = 0;
    virtual std::optional<qint64> contentLength() const = 0;
    virtual ArtifactContentRange range() const = 0;
    // The next piece of the body; none at its end. Raises ArtifactContentIoError when the
    // connection fails.
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    // Both drop the connection at once.
    virtual void abort() = 0;
    virtual void release() = 0;
};

class ArtifactContentTransport {
public:
    virtual ~ArtifactContentTransport() = default;

    // Sends the GET with the access's headers, and "range: bytes=<n>-" for a range start.
    // Raises ArtifactContentException: unavailable (not retriable) once closed, unavailable
    // (retriable) for a failed, timed-out or cancelled request.
    virtual QCoro::Task<std::unique_ptr<ArtifactContentResponse>>
    get(ResolvedArtifactAccess access, std::optional<qint64> rangeStart,
        std::shared_ptr<ArtifactCancellationSignal> cancellation) = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

// The HTTP transport: one network manager per request, no redirects followed, 20 s to connect
// and 20 s more for the response head. A body is a transfer: one silent for 60 s (as long as a
// document body may be), or one still coming when the total deadline that follows its size
// passes (a host trickling a byte at a time), breaks off like a lost connection, so a stalled
// host cannot keep a transfer, and the activity lease that holds back updates, open for hours.
// A body past the artifact ceiling is aborted as it arrives.
class IoArtifactContentTransport final : public ArtifactContentTransport {
public:
    static constexpr std::chrono::milliseconds kConnectLimit{20000};
    static constexpr std::chrono::milliseconds kStallLimit{60000};

    // `tls` replaces the system trust (tests trust their own CA only).
    explicit IoArtifactContentTransport(std::optional<QSslConfiguration> tls = std::nullopt);

    QCoro::Task<std::unique_ptr<ArtifactContentResponse>>
    get(ResolvedArtifactAccess access, std::optional<qint64> rangeStart,
        std::shared_ptr<ArtifactCancellationSignal> cancellation) override;
    void close() override { m_closed = true; }
    bool isClosed() const override { return m_closed; }

private:
    static QCoro::Task<std::unique_ptr<ArtifactContentResponse>>
    getStep(ResolvedArtifactAccess access, std::optional<qint64> rangeStart,
            std::shared_ptr<ArtifactCancellationSignal> cancellation, std::optional<QSslConfiguration> tls);

    std::optional<QSslConfiguration> m_tls;
    bool m_closed = false;
};

} // namespace vandrel
