#pragma once

#include "fake_http_server.h"
#include "fake_websocket_server.h"
#include "standin_ca.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace vandrel::standin {

class StandinArtifacts;
class StandinDovetta;
class StandinIm;
class StandinPellumAi;
class StandinPraxen;
class StandinSignIn;
class StandinStateFolder;
class StandinUserCentre;
class StandinVod;

// Every stand-in service, on two loopback ports. The first serves HTTPS (hub sign-in, identity,
// IM, document service, the configuration centre, the artifact service, the Pellum AI and
// shop-diary services, the video upload services, control) and the device hub and room sockets;
// the second the Praxen Hub socket. All of it is TLS under the build folder's certificate
// authority (StandinCa), kept beside the CA file that a development build of the program trusts. Every call
// of the program is in standin_endpoints.cpp; a request no stand-in serves is recorded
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
        // Where what the user makes is kept across starts (none: every start is the seed).
        QString stateFolder;
        // How often the device hub streams its projection again to each client.
        std::chrono::milliseconds hubProjectionEvery{45000};
    };

    explicit StandinServices(Options options, QObject* parent = nullptr);
    ~StandinServices() override;

    // Takes the kept CA (or makes it), listens and writes the CA file; false with `error` set
    // when any fails.
    bool start(QString* error);

    // Where the authority's certificate and key are kept: "ca-key.pem" beside the CA file.
    static QString authorityFileFor(const QString& caFile);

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
    // An empty projection (begin, no device, end) to one admitted device hub socket.
    void sendHubProjection(int connection);
    bool writeCaFile(QString* error) const;
    // The state folder: read at start, written while changes come in and at the end.
    void restoreState();
    void noteChange();
    void saveState();

    Options m_options;
    std::optional<StandinCa> m_ca;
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
    QSet<int> m_hubAdmitted;    // those whose hello carried a ticket of ours
    QTimer* m_hubProjections = nullptr;
    qint64 m_hubProjectionId = 0;
    qint64 m_hubSeq = 0;
    // Requests no stand-in serves ({"method", "path"}), in order: each is a call of the program
    // that the stand-ins forgot.
    QList<Json> m_unserved;
    std::unique_ptr<StandinStateFolder> m_state;
    QTimer* m_stateSaver = nullptr;
    int m_stateTicksLeft = 0;                 // saves still to make after the last change
    QHash<QString, std::string> m_savedState; // file name → the text last written
};

} // namespace vandrel::standin
