#pragma once

#include <QNetworkReply>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace vandrel {

// Releases a QObject with deleteLater: replies, timers and managers can end inside their own
// signals, where deleting them would pull the object out from under Qt.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Whether an error means no complete reply was read (connection, proxy connection, TLS,
// broken framing). Qt also reports most HTTP error statuses as errors (400 as an invalid
// protocol operation, 407 as a proxy authentication demand, 409 as a content conflict, ...);
// those carry a status and are answers like any other.
bool isNetworkTransportError(QNetworkReply::NetworkError error);

// The text of a reply body, or none when it is not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// The enum name of a network error ("RemoteHostClosedError"): safe for logs, never a URL.
QString networkErrorName(QNetworkReply::NetworkError error);

// Collects a reply's body as it arrives and aborts the reply as soon as the body grows past
// `maxBytes`, so a broken or hostile server cannot fill memory. Lives no longer than the reply.
class BoundedReplyBody {
public:
    BoundedReplyBody(QNetworkReply* reply, qsizetype maxBytes);
    ~BoundedReplyBody();
    BoundedReplyBody(const BoundedReplyBody&) = delete;
    BoundedReplyBody& operator=(const BoundedReplyBody&) = delete;

    // Whether the body grew past the bound (the reply was aborted then).
    bool exceeded() const { return m_body.size() > m_maxBytes; }
    // The rest of the body once the reply has ended; empty when it exceeded the bound.
    QByteArray take();

private:
    void readAvailable();

    QNetworkReply* m_reply;
    qsizetype m_maxBytes;
    QByteArray m_body;
    QMetaObject::Connection m_reading;
};

// Awaits the end of a started reply under a deadline on the application clock. A reply still
// running at the deadline is aborted; the task's value tells whether that happened (true) or
// the reply ended on its own (false). The caller keeps the reply alive until the task is done.
QCoro::Task<bool> awaitReplyWithin(QNetworkReply* reply, std::chrono::milliseconds timeout);

} // namespace vandrel
