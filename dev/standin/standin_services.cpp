/*
 * Sets up two TLS listeners and routes what reaches them to the service objects. start() builds in
 * order: authority, listeners, services, callbacks, saved state and last the CA file; a later step
 * uses what the earlier ones made. An HTTP request goes through handle(), which takes the first
 * service's answer, while a socket on the first port passes admitSocket(), then socketOpened(),
 * then hubText() for its messages. Changes call noteChange(), which keeps a timer running that
 * calls saveState(), so with a state folder the data reaches disk shortly after it changes.
 */
#include "standin_services.h"

#include "records/devicehub/hub_envelope.h"
#include "records/json_input.h"
#include "standin_account.h"
#include "standin_artifacts.h"
#include "standin_dovetta.h"
#include "standin_im.h"
#include "standin_pellum_ai.h"
#include "standin_praxen.h"
#include "standin_sign_in.h"
#include "standin_state.h"
#include "standin_user_centre.h"
#include "standin_vod.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <iostream>

namespace vandrel::standin {

namespace {

// std::endl flushes after each line, so the log is complete up to the last request even when the
// output is piped.
void logRequest(const testing::FakeHttpServer::Request& request, int status)
{
    std::cout << "standin: " << request.method.constData() << ' ' << request.path.toStdString() << " -> "
              << status << std::endl;
}

} // namespace

// Only keeps the options. The service pointers stay null until start() has run, so nothing may be
// asked of them before that.
StandinServices::StandinServices(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

StandinServices::~StandinServices()
{
    // m_state exists only when start() got as far as restoreState(), and by then the services that
    // saveState() reads exist too. The ones that are child objects are still alive here, because
    // QObject deletes children after this body. This last save catches changes made since the
    // timer's last tick.
    if (m_state)
        saveState();
}

QString StandinServices::origin() const
{
    // With port 0 in the options the real port is known only once m_main listens. Before that the
    // configured number is answered.
    return QStringLiteral("https://127.0.0.1:%1").arg(m_main ? m_main->port() : m_options.port);
}

// 0 until start() has made the second listener.
quint16 StandinServices::praxenPort() const { return m_praxen ? m_praxen->port() : 0; }

// Meant to be called once. A false return can leave some members made and others null.
bool StandinServices::start(QString* error)
{
    QString caError;
    m_ca = StandinCa::open(authorityFileFor(m_options.caFile), &caError);
    if (!m_ca) {
        *error = QStringLiteral("no certificate authority: ") + caError;
        return false;
    }
    // The authority has to be open by now, since both listeners take their TLS configuration from
    // it.
    m_main = new testing::FakeWebSocketServer(
        testing::FakeWebSocketServer::Options{.port = m_options.port, .tls = m_ca->serverConfiguration()},
        this);
    // The second port follows the first, for example 8443 and 8444. Port 0 is passed on as 0,
    // because adding one would ask for port 1 instead of a free one.
    m_praxen = new testing::FakeWebSocketServer(
        testing::FakeWebSocketServer::Options{.port = quint16(m_options.port == 0 ? 0 : m_options.port + 1),
                                              .tls = m_ca->serverConfiguration()},
        this);
    // One listener without the other is no use, so either failure ends the start, before any
    // service is made.
    if (!m_main->isListening() || !m_praxen->isListening()) {
        *error =
            QStringLiteral("ports %1 and %2 of 127.0.0.1 are not both free (is another stand-in running?)")
                .arg(m_options.port)
                .arg(m_options.port + 1);
        return false;
    }
    // The services take the origin as a finished string, so they can be made only after m_main
    // listens and its real port is known.
    m_signIn = std::make_unique<StandinSignIn>(origin());
    m_userCentre = std::make_unique<StandinUserCentre>(origin());
    m_artifacts = std::make_unique<StandinArtifacts>(origin());
    m_pellumAi = std::make_unique<StandinPellumAi>();
    m_dovetta = new StandinDovetta(this);
    m_vod = std::make_unique<StandinVod>();
    // StandinIm gets a raw pointer to the artifact service and a reference to m_main, so both must
    // be made before it and are not owned by it.
    m_im = new StandinIm(StandinIm::Options{.origin = origin(),
                                            .extraRooms = m_options.extraRooms,
                                            .groupHistory = m_options.groupHistory,
                                            .artifacts = m_artifacts.get()},
                         *m_main, this);
    m_im->setDown(m_options.imDown);

    // Plain HTTP requests that arrive at the first port are passed to this server, so HTTPS and
    // sockets share one port and one certificate.
    m_http = new testing::FakeHttpServer(this);
    m_http->setRecording(false);
    m_http->setHandler([this](const Request& request) { return handle(request); });
    m_main->setRecording(false);
    m_main->setPlainRequestServer(m_http);
    // The gate decides on the handshake: nullopt admits the socket, a Refusal turns it away with
    // its status.
    m_main->setGate([this](const testing::FakeWebSocketServer::Handshake& h) { return admitSocket(h); });
    connect(m_main, &testing::FakeWebSocketServer::connected, this, &StandinServices::socketOpened);
    connect(m_main, &testing::FakeWebSocketServer::textReceived, this, &StandinServices::hubText);
    // The number may belong to a room socket, and then both removals do nothing. Without them the
    // projection timer would go on sending to hub sockets that are gone.
    connect(m_main, &testing::FakeWebSocketServer::disconnected, this, [this](int connection) {
        m_hubConnections.remove(connection);
        m_hubAdmitted.remove(connection);
    });
    // The hub streams its projection again and again; a client that hears nothing for two
    // minutes takes its link for dead and reconnects.
    m_hubProjections = new QTimer(this);
    // At the default of 45 seconds a client hears from the hub at 45 and 90 seconds, so one
    // projection can be missed before its two minutes are over.
    m_hubProjections->setInterval(m_options.hubProjectionEvery);
    connect(m_hubProjections, &QTimer::timeout, this, [this] {
        for (const int connection : std::as_const(m_hubAdmitted))
            sendHubProjection(connection);
    });
    // One timer serves all clients and runs even when there are none. A new client does not wait
    // for it, since hubText() sends the first projection itself.
    m_hubProjections->start();
    m_praxen->setRecording(false);
    m_praxen->setGate([](const testing::FakeWebSocketServer::Handshake& h)
                          -> std::optional<testing::FakeWebSocketServer::Refusal> {
        if (h.path == QLatin1String("/ws"))
            return std::nullopt;
        return testing::FakeWebSocketServer::Refusal{.status = 404};
    });
    m_praxenHub = new StandinPraxen(
        *m_praxen, *m_artifacts,
        [this](const QString& docId, QByteArray bytes) {
            return m_im->publishDocument(docId, std::move(bytes));
        },
        this);
    // Restoring comes after every service is made, because it fills them in place.
    if (!m_options.stateFolder.isEmpty())
        restoreState();
    // Written last, so a start that failed earlier leaves the CA file as it was.
    return writeCaFile(error);
}

QString StandinServices::authorityFileFor(const QString& caFile)
{
    // For "/build/tls/ca.pem" this gives "/build/tls/ca-key.pem". A relative path is taken from
    // the working directory.
    return QFileInfo(caFile).absolutePath() + QStringLiteral("/ca-key.pem");
}

bool StandinServices::writeCaFile(QString* error) const
{
    // QSaveFile does not create folders. A failure here needs no check of its own, since open()
    // then fails and is reported.
    QDir().mkpath(QFileInfo(m_options.caFile).absolutePath());
    QSaveFile file(m_options.caFile);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a reader never
    // finds half a certificate. If an earlier step fails, commit() is not reached and the old file
    // stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(m_ca->caCertificate().toPem()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(m_options.caFile, file.errorString());
        return false;
    }
    return true;
}

StandinServices::Reply StandinServices::handle(const Request& request)
{
    // This reply stands when no service below claims the request. The header, not the 404 status,
    // marks a call as unserved, because a service may rightly answer 404 itself.
    Reply reply =
        Reply::json(404, "{\"error\":\"no such stand-in service\"}").withHeader("X-Standin-Unserved", "1");
    // Each handle() returns nullopt for a request that is not its own, and the first answer ends
    // the chain. Where two services could claim the same path, their order here decides.
    if (request.path.startsWith(QLatin1String("/_standin/")))
        reply = control(request);
    else if (std::optional<Reply> artifact = m_artifacts->handle(request))
        reply = std::move(*artifact);
    else if (std::optional<Reply> signIn = m_signIn->handle(request))
        reply = std::move(*signIn);
    else if (std::optional<Reply> im = m_im->handle(request))
        reply = std::move(*im);
    else if (std::optional<Reply> userCentre = m_userCentre->handle(request))
        reply = std::move(*userCentre);
    else if (std::optional<Reply> pellum = m_pellumAi->handle(request))
        reply = std::move(*pellum);
    else if (std::optional<Reply> dovetta = m_dovetta->handle(request))
        reply = std::move(*dovetta);
    else if (std::optional<Reply> video = m_vod->handle(request))
        reply = std::move(*video);
    logRequest(request, reply.status);
    // Any method but GET counts as a change, whether or not the service accepted it. An extra call
    // costs little, since saveState() skips files whose text is the same.
    if (request.method != "GET")
        noteChange();
    // Also true for a service that knows the path but not the operation, as
    // StandinSignIn::identity() does with an unknown apiKey.
    if (reply.hasHeader("X-Standin-Unserved"))
        m_unserved.append(
            Json{{"method", request.method.toStdString()}, {"path", request.path.toStdString()}});
    return reply;
}

// GET paths read state and POST paths switch faults or cause events. Replies made here never carry
// the unserved mark, so a mistyped control path does not show up in that list.
StandinServices::Reply StandinServices::control(const Request& request)
{
    if (request.method == "GET" && request.path == QLatin1String("/_standin/im/state")) {
        // Starting from Json::array() makes an empty list come out as [] and not as null.
        Json directTargets = Json::array();
        for (const QString& target : m_im->directTargets())
            directTargets.push_back(target.toStdString());
        Json groups = Json::array();
        for (const Json& group : m_im->createdGroups())
            groups.push_back(group);
        Json management = Json::array();
        for (const Json& command : m_im->managementRequests())
            management.push_back(command);
        Json forwards = Json::array();
        for (const Json& forward : m_im->forwards())
            forwards.push_back(forward);
        Json recalls = Json::array();
        for (const Json& recall : m_im->recallRequests())
            recalls.push_back(recall);
        Json uploads = Json::array();
        for (const Json& upload : m_im->uploads())
            uploads.push_back(upload);
        Json served = Json::array();
        for (const QString& docId : m_im->servedDocuments())
            served.push_back(docId.toStdString());
        Json sentFiles = Json::array();
        for (const Json& sent : m_im->sentFiles())
            sentFiles.push_back(sent);
        Json settings = Json::array();
        for (const Json& setting : m_im->settingRequests())
            settings.push_back(setting);
        Json invocations = Json::array();
        for (const ImAgentInvocation& invocation : m_im->invocations())
            invocations.push_back(invocation.toJson());
        Json history = Json::array();
        for (const Json& asked : m_im->historyRequests())
            history.push_back(asked);
        return Reply::json(200, Json{{"room_list_requests", m_im->roomListRequests()},
                                     {"history_requests", std::move(history)},
                                     {"uploads", std::move(uploads)},
                                     {"served_documents", std::move(served)},
                                     {"sent_files", std::move(sentFiles)},
                                     {"management_requests", std::move(management)},
                                     {"open_room_sockets", m_im->openRoomSockets()},
                                     {"agent_mentions", m_im->agentMentions()},
                                     {"direct_targets", std::move(directTargets)},
                                     {"created_groups", std::move(groups)},
                                     {"forwards", std::move(forwards)},
                                     {"recall_requests", std::move(recalls)},
                                     {"setting_requests", std::move(settings)},
                                     {"invocations", std::move(invocations)}});
    }
    // The same kind of snapshot for the assistants, gathered from four services: artifacts,
    // Praxen, Pellum AI and Dovetta.
    if (request.method == "GET" && request.path == QLatin1String("/_standin/assistant/state")) {
        Json resolves = Json::array();
        for (const Json& resolve : m_artifacts->resolves())
            resolves.push_back(resolve);
        Json uploads = Json::array();
        for (const Json& upload : m_artifacts->uploads())
            uploads.push_back(upload);
        Json commands = Json::array();
        for (const Json& command : m_praxenHub->commands())
            commands.push_back(command);
        Json pellum = Json::array();
        for (const Json& asked : m_pellumAi->requests())
            pellum.push_back(asked);
        Json dovetta = Json::array();
        for (const Json& asked : m_dovetta->requests())
            dovetta.push_back(asked);
        return Reply::json(200, Json{{"dovetta_requests", std::move(dovetta)},
                                     {"artifact_resolves", std::move(resolves)},
                                     {"artifact_uploads", std::move(uploads)},
                                     {"praxen_commands", std::move(commands)},
                                     {"pellum_requests", std::move(pellum)}});
    }
    // Reading does not clear the list, and a call made twice appears twice.
    if (request.method == "GET" && request.path == QLatin1String("/_standin/unserved")) {
        Json unserved = Json::array();
        for (const Json& call : std::as_const(m_unserved))
            unserved.push_back(call);
        return Reply::json(200, Json{{"unserved", std::move(unserved)}});
    }
    if (request.method == "GET" && request.path == QLatin1String("/_standin/im/messages"))
        return Reply::json(200, m_im->roomTranscript(request.queryValue(QStringLiteral("room_id"))));
    // An unknown GET path ends here as well and gets 405; the 404 at the end is for unknown POST
    // paths.
    if (request.method != "POST")
        return Reply::empty(405);
    if (request.path == QLatin1String("/_standin/im/down")) {
        // The flag is set before the sockets are dropped, so a client that reconnects at once
        // already finds it set.
        m_im->setDown(true);
        m_im->dropSockets();
        return Reply::empty(204);
    }
    if (request.path == QLatin1String("/_standin/im/up")) {
        // Sockets dropped earlier are not reopened from this side; the clients have to connect
        // again.
        m_im->setDown(false);
        return Reply::empty(204);
    }
    if (request.path == QLatin1String("/_standin/im/drop-sockets")) {
        // Leaves the down flag alone, unlike the "down" request, so this is a broken connection
        // and not an outage.
        m_im->dropSockets();
        return Reply::empty(204);
    }
    if (request.path == QLatin1String("/_standin/im/peer-message"))
        return Reply::json(200, m_im->postFromPeer());
    if (request.path == QLatin1String("/_standin/im/slow-uploads")) {
        // Long enough for a scenario on a loaded machine to walk the window and see the send.
        m_im->setUploadDelay(std::chrono::seconds(15));
        return Reply::empty(204);
    }
    if (request.path == QLatin1String("/_standin/im/member-rejoin")) {
        // No value means the rejoin did not happen and becomes 404; otherwise the JSON goes out
        // unchanged.
        const std::optional<Json> epoch = m_im->memberComesBack(
            request.queryValue(QStringLiteral("room_id")), request.queryValue(QStringLiteral("principal")));
        return epoch ? Reply::json(200, *epoch) : Reply::empty(404);
    }
    return Reply::empty(404);
}

std::optional<testing::FakeWebSocketServer::Refusal>
StandinServices::admitSocket(const testing::FakeWebSocketServer::Handshake& handshake)
{
    if (handshake.path == QLatin1String("/im/ws"))
        return m_im->admitSocket(handshake);
    // The device hub: a workspace with no devices.
    if (handshake.path == QLatin1String("/ws"))
        return std::nullopt;
    return testing::FakeWebSocketServer::Refusal{.status = 404};
}

void StandinServices::restoreState()
{
    // Set before anything is read, as the services also get the folder itself while they restore.
    m_state = std::make_unique<StandinStateFolder>(m_options.stateFolder);
    // Rooms kept for another account size (or from another version) are set aside, not written
    // over: the account starts from its seed.
    if (const std::optional<Json> im = m_state->read(QStringLiteral("im"));
        im && !m_im->restoreState(*im, *m_state))
        m_state->setAside(QStringLiteral("im"));
    // A missing file leaves that service as it was made.
    if (const std::optional<Json> artifacts = m_state->read(QStringLiteral("artifacts")))
        m_artifacts->restoreState(*artifacts, *m_state);
    if (const std::optional<Json> praxen = m_state->read(QStringLiteral("praxen")))
        m_praxenHub->restoreState(*praxen, *m_state);
    if (const std::optional<Json> pellum = m_state->read(QStringLiteral("pellum_ai")))
        m_pellumAi->restoreState(*pellum, *m_state);
    // What a change starts (an agent's answer a second later, an answer streamed over half a
    // minute) is saved as it comes: a while after each change the state is looked at again.
    m_stateSaver = new QTimer(this);
    m_stateSaver->setInterval(std::chrono::seconds(1));
    // Each tick saves first and counts down after. From 40, the fortieth tick saves, reaches 0 and
    // stops the timer, about 40 seconds after the last change.
    connect(m_stateSaver, &QTimer::timeout, this, [this] {
        saveState();
        if (--m_stateTicksLeft <= 0)
            m_stateSaver->stop();
    });
    // Messages on the second port pass neither handle() nor hubText(), so they are reported as
    // changes here.
    connect(m_praxen, &testing::FakeWebSocketServer::textReceived, this, [this] { noteChange(); });
}

void StandinServices::noteChange()
{
    // No saver means no state folder was given, and nothing is kept.
    if (!m_stateSaver)
        return;
    // Every change starts the count afresh: with changes at 0 and 30 seconds, saving goes on until
    // about 70 seconds.
    m_stateTicksLeft = 40;
    // Starting a running QTimer would begin its interval again, so changes less than a second
    // apart would keep putting off the save.
    if (!m_stateSaver->isActive())
        m_stateSaver->start();
}

void StandinServices::saveState()
{
    // All four states are built on every call, whichever one changed; the comparison below decides
    // what is written.
    const QList<std::pair<QString, Json>> files{
        {QStringLiteral("im"), m_im->saveState(*m_state)},
        {QStringLiteral("artifacts"), m_artifacts->saveState(*m_state)},
        {QStringLiteral("praxen"), m_praxenHub->saveState(*m_state)},
        {QStringLiteral("pellum_ai"), m_pellumAi->saveState(*m_state)},
    };
    for (const auto& [name, state] : files) {
        // Nothing is remembered after a start, so the first save writes all four files.
        std::string text = state.dump();
        if (m_savedState.value(name) == text)
            continue;
        // The text is remembered only after a successful write, so a failed one is tried again at
        // the next save.
        if (m_state->write(name, state))
            m_savedState.insert(name, std::move(text));
        else
            std::cerr << "standin: cannot keep the state in " << m_state->path().toStdString() << std::endl;
    }
}

void StandinServices::socketOpened(int connection)
{
    // The signal brings only the connection's number, so the path is looked up among the
    // handshakes.
    for (const testing::FakeWebSocketServer::Handshake& handshake : m_main->handshakes()) {
        if (handshake.connection != connection)
            continue;
        // The gate admits just two paths on this port, so whatever is not a room socket is a
        // device hub socket.
        if (handshake.path == QLatin1String("/im/ws"))
            m_im->socketOpened(connection, handshake);
        else
            m_hubConnections.insert(connection);
        return;
    }
}

// Receives the text of both socket kinds on the first port. The change is noted before the hub
// check because room messages alter the state to be saved.
void StandinServices::hubText(int connection, const QString& text)
{
    // A room socket's message or command.
    noteChange();
    if (!m_hubConnections.contains(connection))
        return;
    // The device hub's hello carries the ticket; one these stand-ins did not issue is refused as
    // the hub refuses it. After that the workspace is empty: its projections hold no device.
    const std::optional<Json> hello = parseOutsideJson(text);
    // Anything but a hello is ignored and the socket stays open, unadmitted and without
    // projections.
    if (!hello || !hello->is_object() || hello->value("kind", std::string()) != "hello")
        return;
    const auto payload = hello->find("payload");
    // A missing payload, or one that is not an object, counts as an unknown ticket.
    const bool known = payload != hello->end() && payload->is_object()
                       && isStandinToken(QString::fromStdString(payload->value("token", std::string())));
    if (!known) {
        m_main->close(connection, QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("unauthorized"));
        return;
    }
    // From here the timer includes this socket. A second hello adds nothing to the set but brings
    // another projection at once.
    m_hubAdmitted.insert(connection);
    sendHubProjection(connection);
}

void StandinServices::sendHubProjection(int connection)
{
    // Both counters are shared by all sockets. If the first client gets projection 1 with seq 1
    // and 2, the next gets projection 2 with seq 3 and 4, so a single client sees rising numbers
    // with gaps.
    const qint64 projectionId = ++m_hubProjectionId;
    // Both frames carry the same projection_id, which ties the end to its begin. Nothing is sent
    // between them, and that is what makes the workspace empty.
    for (const char* kind : {hubkind::kProjectionBegin, hubkind::kProjectionEnd}) {
        Envelope envelope;
        envelope.kind = QString::fromLatin1(kind);
        envelope.seq = ++m_hubSeq;
        envelope.ts = QDateTime::currentMSecsSinceEpoch();
        envelope.payload = Json{{"projection_id", projectionId}};
        m_main->sendText(envelope.toFrameText(), connection);
    }
}

} // namespace vandrel::standin
