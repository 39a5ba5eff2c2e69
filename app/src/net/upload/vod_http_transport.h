#pragma once

#include "records/im/im_upload.h"
#include "records/im/vod_records.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// The time limits of one video upload; the messaging state hands these to every client.
struct VodUploadTimeouts {
    // Connecting, for every request.
    std::chrono::milliseconds connect{10000};
    // One sign, apply or commit exchange.
    std::chrono::milliseconds control{15000};
    // One PUT of the video.
    std::chrono::milliseconds put{180000};
    // The whole upload.
    std::chrono::milliseconds flow{480000};
    // Waits before the second, third and fourth attempt of a step that could not connect.
    std::array<std::chrono::milliseconds, 3> retryDelays{
        std::chrono::milliseconds(2000), std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)};
};

// No connection (or no TLS session) came about, so nothing reached the server: the one failure a
// step may safely try again. It never leaves the upload client.
class VodRequestNotEstablished : public std::exception {
public:
    const char* what() const noexcept override { return "VodRequestNotEstablished()"; }
};

// The transport's own time limit passed; the request was aborted.
class VodTransportTimeout : public std::exception {
public:
    const char* what() const noexcept override { return "VodTransportTimeout()"; }
};

// Receives the function that aborts a request as soon as the request exists.
using VodAbortHook = std::function<void(std::function<void()>)>;

struct VodControlReply {
    int status = 0;
    // Checked to be UTF-8.
    QByteArray body;
};

// The body of one PUT attempt: the first `bytes` bytes of the file, read from offset 0 as the
// network asks for them. Each chunk checks the cancel token and reports progress; a file that
// ends early fails the PUT, a file that grew is cut at `bytes`.
class VodPutBody : public QIODevice {
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 sent, qint64 total)>;

    VodPutBody(const QString& path, qint64 bytes, Progress progress,
               std::optional<ImUploadCancelToken> cancelToken);
    ~VodPutBody() override;

    // Opens the file; false when it cannot be read.
    bool openBody();
    // Why the body gave up, when it did.
    const std::optional<VodUploadException>& failure() const { return m_failure; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes; }
    bool seek(qint64 position) override;
    bool atEnd() const override { return pos() >= m_bytes; }
    qint64 bytesAvailable() const override { return m_bytes - pos() + QIODevice::bytesAvailable(); }

Q_SIGNALS:
    // The body gave up (see failure()); the request is to be aborted.
    void failed();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void fail(VodUploadException failure);

    QFile m_file;
    qint64 m_bytes;
    Progress m_progress;
    std::optional<ImUploadCancelToken> m_cancelToken;
    std::optional<VodUploadException> m_failure;
};

struct VodPutRequest {
    QString url;
    QString contentType;
    // The exact body length.
    qint64 bytes = 0;
    QString authorization;
    QString securityToken;
    std::function<std::unique_ptr<VodPutBody>()> openBody;
    std::optional<ImUploadCancelToken> cancelToken;

    QString toString() const
    {
        return QStringLiteral("VodPutRequest(bytes=") + QString::number(bytes) + u')';
    }
};

// Performs the three kinds of request of a video upload. Failures: VodRequestNotEstablished when
// no connection came about, VodTransportTimeout when the transport's own limit passed, a
// VodUploadException for an abort or a cancel, any other exception for everything else.
class VodHttpTransport {
public:
    virtual ~VodHttpTransport() = default;

    virtual QCoro::Task<VodControlReply> get(QString url, VodAbortHook abortHook) = 0;
    virtual QCoro::Task<VodControlReply> postJson(QString url, QByteArray json, VodAbortHook abortHook) = 0;
    virtual QCoro::Task<int> putStream(VodPutRequest request, VodAbortHook abortHook) = 0;
};

// The transport over Qt's HTTP client: a fresh network manager per request, no redirects, no
// cookies, the connect limit and the transport's limits on the application clock. Every request
// goes out once: a connection reset fails it rather than letting Qt send it again.
class QtVodHttpTransport final : public VodHttpTransport {
public:
    // Maps each address before it is requested. Only tests set one, to reach loopback servers
    // in place of the https services; the address the code built is what the upload signs.
    using AddressMap = std::function<QUrl(const QUrl&)>;

    explicit QtVodHttpTransport(VodUploadTimeouts timeouts = {}, AddressMap addressMap = {});

    QCoro::Task<VodControlReply> get(QString url, VodAbortHook abortHook) override;
    QCoro::Task<VodControlReply> postJson(QString url, QByteArray json, VodAbortHook abortHook) override;
    QCoro::Task<int> putStream(VodPutRequest request, VodAbortHook abortHook) override;

    // The most a sign, apply or commit reply may hold (the PUT's reply is dropped, bounded as much).
    static constexpr qsizetype kMaxControlReplyBytes = 1024 * 1024;
    // The longest the video may stop going out, or its answer stop coming, within the PUT's limit.
    static constexpr std::chrono::milliseconds kPutSilence{60000};

private:
    QUrl mapped(const QString& url) const;

    VodUploadTimeouts m_timeouts;
    AddressMap m_addressMap;
};

} // namespace vandrel
