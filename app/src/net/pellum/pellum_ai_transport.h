#pragma once

#include "base/json.h"
#include "net/http/http_exchange.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace vandrel {

// How an exchange with the Pellum AI service failed before it gave an answer.
enum class PellumAiTransportFailure {
    timeout,  // a time-out of the transport ran out (the reply was aborted)
    socket,   // the connection failed, broke, or the transport was closed
    protocol, // the server spoke broken HTTP
};

class PellumAiTransportException : public std::exception {
public:
    PellumAiTransportException(PellumAiTransportFailure failure, QString errorName)
        : m_failure(failure)
        , m_errorName(std::move(errorName))
    {
    }
    PellumAiTransportFailure failure() const { return m_failure; }
    // The transport's error name, safe for logs (never a URL).
    const QString& errorName() const { return m_errorName; }
    const char* what() const noexcept override { return "PellumAiTransportException"; }

private:
    PellumAiTransportFailure m_failure;
    QString m_errorName;
};

// The body of one streamed reply, read piece by piece as it arrives. Holds the reply; aborting
// closes the connection, so an answer nobody waits for does not stream on in the background.
class PellumAiStreamBody : public QObject {
    Q_OBJECT
public:
    explicit PellumAiStreamBody(HttpExchange::Ptr exchange);
    ~PellumAiStreamBody() override;

    // The next piece of the body, none once it ended cleanly. Raises PellumAiTransportException
    // when the connection broke, the body was aborted, or it stayed silent past its limit
    // (timeout).
    QCoro::Task<std::optional<QByteArray>> nextPiece();
    void abort();
    bool isAborted() const { return m_aborted; }
    // Completes at the body's next progress (bytes, its end or an abort).
    QCoro::Task<> awaitProgress();

Q_SIGNALS:
    void progressed();

private:
    HttpExchange::Ptr m_exchange;
    bool m_aborted = false;
};

// What the service answered a post: its status and content type; the body is still to be read.
struct PellumAiTransportResponse {
    int status = 0;
    // The mime type of the content type, lower case, without parameters; none without one.
    std::optional<QString> mimeType;
    std::shared_ptr<PellumAiStreamBody> body;
};

// The chat transport: one network manager shared by the answers in flight, and close() that
// aborts every open reply. An answer is a transfer on the application clock: the connection
// time-out runs until the request is out, and again until the reply head; then the stream may
// last as long as it is never silent for `streamSilence` (the model may think a while between
// two lines, so this stays well beyond a usual pause), and may carry at most kMaxStreamBytes.
class IoPellumAiTransport {
public:
    static constexpr qint64 kMaxStreamBytes = 16 * 1024 * 1024;

    struct Options {
        std::chrono::milliseconds connectTimeout{20000};
        std::chrono::milliseconds streamSilence{120000};
        // The trust the requests use; none keeps the system's.
        std::optional<QSslConfiguration> tls;
    };

    IoPellumAiTransport();
    explicit IoPellumAiTransport(Options options);
    ~IoPellumAiTransport();
    IoPellumAiTransport(const IoPellumAiTransport&) = delete;
    IoPellumAiTransport& operator=(const IoPellumAiTransport&) = delete;

    // Posts `body` as UTF-8 JSON asking for an event stream; answers once the reply head is
    // in. Raises PellumAiTransportException.
    QCoro::Task<PellumAiTransportResponse> postJson(QUrl url, Json body);
    // Aborts every open reply; later posts fail as socket failures. Harmless when repeated.
    void close();
    bool isClosed() const;

private:
    struct Shared;
    static QCoro::Task<PellumAiTransportResponse> postStep(std::shared_ptr<Shared> shared, QUrl url,
                                                           Json body);

    std::shared_ptr<Shared> m_shared;
};

// One GET of the v3 API: its status and its whole body as strict UTF-8 text.
struct PellumAiV3Response {
    int status = 0;
    QString body;
};

struct PellumAiV3GetOptions {
    // The whole call, connecting included, and the longest silence within it; the reply is
    // aborted when it runs out.
    std::chrono::milliseconds limit{10000};
    std::optional<QSslConfiguration> tls;
};

// A GET with "accept: application/json" on a network manager of its own, released when the
// call ends. Raises PellumAiTransportException (timeout once the limit ran out), or a
// FormatError when the body is not UTF-8.
QCoro::Task<PellumAiV3Response> ioPellumAiV3Get(QUrl url, PellumAiV3GetOptions options = {});

} // namespace vandrel
