#pragma once

// The bound on what a server can make one of this program's sockets hold. Qt takes a message of
// up to 2 GiB by default and buffers all of it (a text message once more as UTF-16) before anyone
// sees it, so one frame from a hostile or broken server could take gigabytes and tens of seconds.
// Every QWebSocket the program opens is bounded here, by what its protocol carries; our own
// `WebSocketClient` (the IM room's socket) takes its bound when it is made.

#include <QtGlobal>

class QWebSocket;

namespace vandrel {

class WebSocketClient;

// Sets the largest message `socket` takes, and the same for one frame, since a server may send a
// message whole in one frame. A message past the bound never reaches the socket's listeners:
// Qt stops reading it at the frame head (or when the fragments pass the bound) and closes the
// socket with 1009; the socket then ends as after any other close.
void limitIncomingMessages(QWebSocket& socket, qint64 maxMessageBytes);

// True when the socket ended with 1009: Qt's own close for a message past the bound (a peer
// that refuses one of ours uses the same code). The clients log it and reconnect as after any
// other drop.
bool endedOverSizeLimit(const QWebSocket& socket);
// The same for our own client, whose bound is given when it is made.
bool endedOverSizeLimit(const WebSocketClient& socket);

} // namespace vandrel
