#pragma once

#include "records/im/im_upload.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QIODevice;

namespace vandrel {

// Called as an upload's request body is handed to the network: bytes so far and the total.
using ImUploadProgressCallback = std::function<void(qint64 sentBytes, qint64 totalBytes)>;

// A local failure of an upload that is neither the service's answer nor the network's: the
// file could not be read, the TLS handshake failed, or the reply was not UTF-8. It passes
// through the upload clients unchanged; its message is a fixed English text without paths or
// addresses.
class UploadTransferError : public std::runtime_error {
public:
    enum class Kind { fileRead, tlsHandshake, replyEncoding };

    UploadTransferError(Kind kind, const QString& message);

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

// A request body that can fail or be cancelled while the network reads it. The exchange
// aborts the request when the body asks it to, since Qt would otherwise wait for bytes that
// never come.
class UploadBodyDevice {
public:
    virtual ~UploadBodyDevice() = default;
    virtual QIODevice* device() = 0;
    // Called once the exchange is ready to abort the request for the body.
    virtual void setAbortRequest(std::function<void()> abort) = 0;
    // The file behind the body could not be read to its recorded length.
    virtual bool readFailed() const = 0;
};

// One HTTP exchange of an upload client, on a network manager of its own that is released
// when the exchange ends. The connect limit runs until the first request byte leaves; the
// total limit covers the whole exchange, and within it the body going out, or the reply's,
// may not stop for kMaxSilence. A request still running when a limit passes is aborted.
// Redirects are not followed, no cookies are kept, and a POST goes out once (a connection
// reset fails it rather than letting Qt send the file again).
struct UploadHttpExchange {
    enum class Outcome {
        replied,     // a status and the whole body arrived (any status)
        unreachable, // no connection, or it failed before the request had gone out in full
        timedOut,    // the total limit passed
        broken,      // the connection failed after the whole request had gone out
        tlsFailed,   // the TLS handshake failed
        cancelled,   // the cancel token fired
        bodyFailed,  // the request body could not be read
    };

    struct Limits {
        std::chrono::milliseconds connect{0};
        std::chrono::milliseconds total{0};
    };

    struct Result {
        Outcome outcome = Outcome::unreachable;
        int status = 0;
        QByteArray body;
        // The reply body grew past kMaxReplyBytes and was dropped.
        bool bodyTooLarge = false;
        // The network error's name; never an address.
        QString failure;
    };

    // Every document-service reply is a small envelope.
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;
    // The longest silence within an exchange (no longer than its total), as for a document
    // body coming down.
    static constexpr std::chrono::milliseconds kMaxSilence{60000};

    // A GET when `body` is null, a POST of its device otherwise (the caller sets the
    // Content-Length so the body streams instead of being buffered).
    static QCoro::Task<Result> run(QNetworkRequest request, UploadBodyDevice* body, Limits limits,
                                   std::optional<ImUploadCancelToken> cancelToken,
                                   std::optional<QSslConfiguration> tls);
};

} // namespace vandrel
