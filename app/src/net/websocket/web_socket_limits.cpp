/*
 * Caps what a QWebSocket accepts, and tells from the close code whether a socket of either kind
 * ended over such a cap.
 */
#include "net/websocket/web_socket_limits.h"

#include "net/websocket/web_socket_client.h"

#include <QWebSocket>

namespace vandrel {

void limitIncomingMessages(QWebSocket& socket, qint64 maxMessageBytes)
{
    // A negative bound would turn into a huge one in the unsigned casts below.
    Q_ASSERT(maxMessageBytes > 0);
    socket.setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    socket.setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes));
}

bool endedOverSizeLimit(const QWebSocket& socket)
{
    return socket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
}

bool endedOverSizeLimit(const WebSocketClient& socket)
{
    return socket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
}

} // namespace vandrel
