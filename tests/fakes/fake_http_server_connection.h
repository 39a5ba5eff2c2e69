#pragma once

#include "fake_http_server.h"

#include "base/clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>

#include <chrono>
#include <memory>

namespace vandrel::testing {

// One accepted connection of a FakeHttpServer: reads requests one after another and plays the
// scripted reply of each, in order (pipelined requests wait for the reply before them).
class FakeHttpServerConnection : public QObject {
public:
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;
    using Piece = FakeHttpServer::Piece;
    using Framing = FakeHttpServer::Framing;
    using Fault = FakeHttpServer::Fault;

    FakeHttpServerConnection(FakeHttpServer* server, QTcpSocket* socket, int id);
    ~FakeHttpServerConnection() override;

    bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    void abortNow();

private:
    enum class Parse { NeedMore, Complete, Bad };

    void processBuffer();
    Parse parseHead(Request* request, qsizetype* headEnd);
    void refuseMalformed(const char* why);

    void startReply(const Request& request, Reply reply);
    void continueReply();
    void wait(std::chrono::milliseconds delay);
    void writeHead();
    bool truncationReached() const;
    void writePiece(const QByteArray& data);
    void finishReply();
    void resetNow();
    // Decodes a chunked body starting at `from`; on Complete, `consumed` is the offset just
    // past the trailers.
    static Parse decodeChunked(const QByteArray& buffer, qsizetype from, QByteArray* body,
                               qsizetype* consumed);

    FakeHttpServer* m_server;
    QTcpSocket* m_socket;
    int m_id;
    QByteArray m_buffer;
    bool m_sentContinue = false;
    bool m_busy = false;

    // The route of the request being answered.
    QByteArray m_replyRoute;
    // The reply being played.
    Reply m_reply;
    QList<Piece> m_pieces;
    qsizetype m_nextPiece = 0;
    qsizetype m_bodySent = 0;
    bool m_headSent = false;
    bool m_waited = false;
    bool m_closeAfter = false;
    bool m_withBody = true;
    bool m_liveWatched = false;
    std::unique_ptr<Timer> m_timer;
};

} // namespace vandrel::testing
