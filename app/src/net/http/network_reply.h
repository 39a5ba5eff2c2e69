#pragma once

#include <QNetworkReply>
#include <QString>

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

} // namespace vandrel
