#pragma once

#include "fake_http_server.h"
#include "fake_websocket_server.h"
#include "test_ca.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace vandrel::standin {

class StandinArtifacts;
class StandinDovetta;
class StandinIm;
class StandinPellumAi;
class StandinPraxen;
class StandinSignIn;
class StandinUserCentre;
class StandinVod;

// Every stand-in service, on two loopback ports. The first serves HTTPS (hub sign-in, identity,
// IM, document service, the configuration centre, the artifact service, the Pellum AI and
// shop-diary services, the video upload services, control) and the device hub and room sockets;
// the second the Praxen Hub socket. All of it is TLS under a certificate authority made at start
// and written to the CA file, which a development build of the program trusts. Every call of the
// program is in standin_endpoints.cpp; a request no stand-in serves is recorded
// ("/_standin/unserved").
class StandinServices : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 0; // 0: ports the system picks (tests)
        QString caFile;
        // A large account: further rooms, and messages in the group's history.
        int extraRooms = 0;
        int groupHistory = 0;
        // Faults to start with; the control requests switch them later.
        bool imDown = false;
    };

    explicit StandinServices(Options options, QObject* parent = nullptr);
    ~StandinServices() override;

    // Makes the CA, listens and writes the CA file; false with `error` set when any fails.
    bool start(QString* error);

    // "https://127.0.0.1:<port>" of the first port.
    QString origin() const;
    quint16 praxenPort() const;

private:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    Reply handle(const Request& request);
    Reply control(const Request& request);
    std::optional<testing::FakeWebSocketServer::Refusal>
    admitSocket(const testing::FakeWebSocketServer::Handshake& h);
    void socketOpened(int connection);
    void hubText(int connection, const QString& text);
    bool writeCaFile(QString* error) const;

    Options m_options;
    std::shared_ptr<const testing::TestCa> m_ca;
    testing::FakeWebSocketServer* m_main = nullptr;
    testing::FakeHttpServer* m_http = nullptr;
    testing::FakeWebSocketServer* m_praxen = nullptr;
    std::unique_ptr<StandinSignIn> m_signIn;
    std::unique_ptr<StandinUserCentre> m_userCentre;
    std::unique_ptr<StandinArtifacts> m_artifacts;
    std::unique_ptr<StandinPellumAi> m_pellumAi;
    std::unique_ptr<StandinVod> m_vod;
    StandinIm* m_im = nullptr;
    StandinPraxen* m_praxenHub = nullptr;
    StandinDovetta* m_dovetta = nullptr;
    QSet<int> m_hubConnections; // open device hub sockets
    // Requests no stand-in serves ({"method", "path"}), in order: each is a call of the program
    // that the stand-ins forgot.
    QList<Json> m_unserved;
};

} // namespace vandrel::standin
