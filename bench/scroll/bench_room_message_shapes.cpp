// One message of an extreme shape arriving in an open room, as any member (or an agent) can
// send it: 60,000 links, 900 KB of words, an agent's markdown answer of 5,000 bullets, 12,000
// distinct mentions, and one line of a megabyte; and, as the control, one ordinary short
// message. For each shape, under each scene graph, the
// room page of the desktop's messages pane (1200 x 760) stands at its newest end over a short
// history; the message comes in through the room's live channel and the page keeps drawing
// frames for three seconds. The message comes as the service sends it: a raw frame from a
// loopback WebSocket server on a thread of its own, through the room's real channel, so its
// decoding counts. Reported: the stall (the longest the UI thread went without a frame, from
// the moment the server sends the message on) and the resident memory it added (three seconds
// after it came, and at most meanwhile). The goal is no stall over 100 ms and under 50 MB more.
//
//   bench_room_message_shapes [--shape NAME]
//
// With SHAPE_GAPS set, each child lists on stderr the moment the message arrives (seconds of
// the monotonic clock, as `perf record -k CLOCK_MONOTONIC` stamps its samples, for
// `perf report --time`) and every gap between frames over 30 ms after it.
//
// Each shape runs in a process of its own, on a private Xvfb, so its memory is its own.
#include "../virtual_x_display.h"
#include "base/app_paths.h"
#include "net/im/im_client.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "net/im/im_room_channel.h"
#include "net/im/im_web_socket_room_channel.h"
#include "state/room/room_chat_controller.h"
#include "ui/qml_types.h"
#include "ui/room/room_page_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

using namespace vandrel;

namespace {

constexpr qint64 kShapeHistoryRows = 40;
const QSize kShapePaneSize(1200, 760);
const char* const kShapeNames[] = {"control", "links", "words", "bullets", "mentions", "line"};

Json shapeHistoryMessage(qint64 seq)
{
    const qint64 time = 1773446400 + seq * 50;
    return Json{
        {"room_seq", seq},
        {"msg_id", seq * 10},
        {"room_id", "r_shapes"},
        {"sender_principal", seq % 3 == 0 ? "staff:7" : "staff:" + std::to_string(100 + seq % 4)},
        {"sender_role", "team"},
        {"msg_type", "text"},
        {"content", seq % 2 == 0 ? "样衣已经打好了，明天寄过去给客户确认" : "收到"},
        {"created_at", QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate).toStdString()}};
}

class ShapeHistory final : public ImHttpTransport {
public:
    QCoro::Task<ImHttpResponse> send(QByteArray, QUrl url, Headers, std::optional<QByteArray>,
                                     std::chrono::milliseconds) override
    {
        if (!url.path().endsWith(QLatin1String("/history.paginate")))
            co_return ImHttpResponse{200, QStringLiteral("[]"), {}};
        Json page = Json::array();
        if (!QUrlQuery(url).hasQueryItem(QStringLiteral("before_seq"))) {
            for (qint64 seq = 1; seq <= kShapeHistoryRows; ++seq)
                page.push_back(shapeHistoryMessage(seq));
        }
        co_return ImHttpResponse{
            200, QString::fromStdString(Json{{"messages", page}, {"has_more", false}}.dump()), {}};
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl, Headers, std::shared_ptr<QIODevice>, qint64,
                                         std::chrono::milliseconds) override
    {
        co_return ImHttpResponse{404, {}, {}};
    }
};

// The service's side of the room's socket, on a thread of its own so that sending a megabyte
// costs the UI thread nothing the real program would not pay.
class ShapeSocketServer final : public QObject {
public:
    // On the server's thread: listens on the loopback and gives the port.
    quint16 listen()
    {
        m_server = new QWebSocketServer(QStringLiteral("shapes"), QWebSocketServer::NonSecureMode, this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* peer = m_server->nextPendingConnection()) {
                peer->setParent(this);
                // Qt's own framing, 512 KiB frames that may end inside a character, as a
                // service built on it sends.
                m_peers.append(peer);
                m_connections.fetchAndAddRelease(1);
            }
        });
        return m_server->serverPort();
    }
    // From any thread: the frame goes out on the server's thread.
    void send(QString frame)
    {
        QMetaObject::invokeMethod(this, [this, frame = std::move(frame)] {
            for (QWebSocket* peer : std::as_const(m_peers))
                peer->sendTextMessage(frame);
        });
    }
    int connections() const { return m_connections.loadAcquire(); }

private:
    QWebSocketServer* m_server = nullptr;
    QList<QWebSocket*> m_peers;
    QAtomicInt m_connections;
};

QCoro::Task<ImWsTicket> shapeTicket(QString) { co_return ImWsTicket{QStringLiteral("bench-ticket"), 60}; }

QCoro::Task<> attachShapeRoom(RoomChatController* room, bool* done)
{
    co_await room->attach();
    *done = true;
}

// The message of one shape, from another member or, for the bullets, an agent.
ImMessage shapeMessage(const QString& shape)
{
    ImMessage message;
    message.roomSeq = kShapeHistoryRows + 1;
    message.msgId = message.roomSeq * 10;
    message.roomId = QStringLiteral("r_shapes");
    message.senderPrincipal = QStringLiteral("staff:101");
    message.senderRole = QStringLiteral("team");
    message.msgType = QStringLiteral("text");
    message.createdAt =
        QDateTime::fromSecsSinceEpoch(1773446400 + message.roomSeq * 50, Qt::UTC).toString(Qt::ISODate);
    QString text;
    if (shape == QLatin1String("control")) {
        // An ordinary short message: what any stall costs without the shape's size.
        text = QStringLiteral("好的，明天发货");
    } else if (shape == QLatin1String("links")) {
        // 60,000 short links, about 960 KB: under the socket's frame bound.
        for (int i = 0; i < 60000; ++i)
            text += QStringLiteral("http://a.cn/") + QString::number(i, 36) + u' ';
    } else if (shape == QLatin1String("words")) {
        const QStringList words{QStringLiteral("fabric"),  QStringLiteral("sample"),
                                QStringLiteral("order"),   QStringLiteral("delivery"),
                                QStringLiteral("cotton"),  QStringLiteral("zipper"),
                                QStringLiteral("invoice"), QStringLiteral("warehouse")};
        for (int i = 0; text.size() < 900 * 1024; ++i)
            text += words.at((i * 7 + i / 3) % words.size()) + (i % 23 == 22 ? u'\n' : u' ');
    } else if (shape == QLatin1String("bullets")) {
        message.senderPrincipal = QStringLiteral("agent:ops");
        message.senderRole = QStringLiteral("agent");
        message.msgType = QStringLiteral("agent");
        QString answer = QStringLiteral("本周需要跟进的事项如下：\n");
        for (int i = 0; i < 5000; ++i)
            answer += QStringLiteral("- 第%1项：核对 **款号** A-%1 的面料到货\n").arg(i);
        text = QString::fromStdString(Json{{"text", answer.toStdString()}}.dump());
    } else if (shape == QLatin1String("mentions")) {
        for (int i = 0; i < 12000; ++i) {
            const QString name = QStringLiteral("成员%1").arg(i, 5, 10, QLatin1Char('0'));
            message.mentions.append(ImMention{.kind = QStringLiteral("person"),
                                              .id = QStringLiteral("staff:%1").arg(1000 + i),
                                              .display = name});
            text += u'@' + name + u' ';
        }
    } else {
        // One line of a megabyte in UTF-8 (all the frame bound leaves): no break anywhere.
        const QString phrase = QStringLiteral("面料到货后请按款号核对数量并在周五前回复");
        const qsizetype phraseBytes = phrase.toUtf8().size();
        for (qsizetype bytes = 0; bytes < 1024 * 1024 - 1024; bytes += phraseBytes)
            text += phrase;
    }
    message.content = text;
    return message;
}

double shapeResidentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

const QByteArray kShapePage = R"(
import QtQuick
import Vandrel

RoomPage {
    title: "面料采购群"
    reducedMotion: true
}
)";

int runShapeChild(const QString& sceneGraph, const QString& shape, int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(sceneGraph == QLatin1String("opengl") ? QSGRendererInterface::OpenGL
                                                                       : QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());

    ImRequestPipeline::Settings settings;
    settings.baseUrl = QStringLiteral("https://im.vandrel.invalid");
    settings.accessToken = QStringLiteral("bench-token");
    settings.transport = std::make_shared<ShapeHistory>();
    auto client = std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(settings));
    // The server goes with its thread, however the child ends.
    struct ServerThread {
        QThread thread;
        ShapeSocketServer* server = new ShapeSocketServer;
        ~ServerThread()
        {
            QMetaObject::invokeMethod(
                server, [this] { delete server; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    } serverThread;
    serverThread.thread.start();
    ShapeSocketServer* server = serverThread.server;
    server->moveToThread(&serverThread.thread);
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server, [server, &port] { port = server->listen(); }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        std::fprintf(stderr, "bench_room_message_shapes: no loopback server\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> arrived;
    // The part of the stall until the room had taken the message in, before any view work.
    double taken = 0;
    RoomChatSetup setup;
    setup.apis.api = client;
    setup.apis.agentApi = client;
    setup.apis.agentProfileApi = client;
    setup.apis.recallApi = client;
    setup.roomId = QStringLiteral("r_shapes");
    setup.title = QStringLiteral("面料采购群");
    setup.lastSeq = kShapeHistoryRows;
    setup.myPrincipal = QStringLiteral("staff:7");
    setup.hooks.openChannel = [&](QString roomId, qint64 resumeFromSeq, ImApi::MessageHandler onMessage,
                                  ImApi::FatalHandler onFatal) {
        ImWebSocketRoomChannel::Settings channelSettings;
        channelSettings.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        channelSettings.roomId = roomId;
        channelSettings.resumeFromSeq = resumeFromSeq;
        auto taking = [&taken, &arrived, onMessage = std::move(onMessage)](const ImMessage& message) {
            onMessage(message);
            if (arrived)
                taken = std::chrono::duration<double, std::milli>(Clock::now() - *arrived).count();
        };
        return std::unique_ptr<ImRoomChannel>(std::make_unique<ImWebSocketRoomChannel>(
            std::move(channelSettings), &shapeTicket, std::move(taking), std::move(onFatal)));
    };
    setup.hooks.readPosition = []() {
        return RoomReadPosition{.readCursor = kShapeHistoryRows, .unread = 0};
    };
    RoomChatController room(std::move(setup));
    bool attached = false;
    attachShapeRoom(&room, &attached);
    while (!attached || server->connections() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QString frame =
        QString::fromStdString(Json{{"type", "message"}, {"block", shapeMessage(shape).toJson()}}.dump());
    if (frame.toUtf8().size() > ImWebSocketRoomChannel::kMaxIncomingMessageBytes) {
        std::fprintf(stderr, "bench_room_message_shapes: the %s frame is over the socket's bound\n",
                     qPrintable(shape));
        return 1;
    }

    registerQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kShapePage, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* page = qobject_cast<QQuickItem*>(object.get());
    if (!page) {
        std::fprintf(stderr, "bench_room_message_shapes: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(kShapePaneSize);
    page->setParentItem(window.contentItem());
    page->setSize(kShapePaneSize);
    window.show();
    page->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(&room)));

    Clock::time_point lastFrame = Clock::now();
    double stall = 0;
    double rssBefore = 0;
    double rssPeak = 0;
    bool finished = false;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            const Clock::time_point now = Clock::now();
            if (arrived) {
                const double gap = std::chrono::duration<double, std::milli>(now - lastFrame).count();
                if (qEnvironmentVariableIsSet("SHAPE_GAPS") && gap > 30)
                    std::fprintf(stderr, "gap %.1f ms ending at +%.1f ms\n", gap,
                                 std::chrono::duration<double, std::milli>(now - *arrived).count());
                stall = std::max(stall, gap);
                rssPeak = std::max(rssPeak, shapeResidentMiB());
            }
            lastFrame = now;
            // QQuickWindow::update, not QWindow::requestUpdate: the latter swaps no frame while
            // the scene is unchanged, so the page's idle pauses (a quarter to half a second)
            // would read as stalls.
            if (!finished)
                window.update();
        },
        Qt::DirectConnection);

    // A second and a half to settle, then the message; three seconds of frames after it.
    QTimer::singleShot(1500, &window, [&] {
        rssBefore = shapeResidentMiB();
        rssPeak = rssBefore;
        arrived = Clock::now();
        if (qEnvironmentVariableIsSet("SHAPE_GAPS"))
            std::fprintf(stderr, "arrival at %.6f s\n",
                         std::chrono::duration<double>(arrived->time_since_epoch()).count());
        // The time until this frame counts from the arrival.
        lastFrame = *arrived;
        server->send(frame);
        window.update();
        QTimer::singleShot(3000, &window, [&] {
            finished = true;
            QCoreApplication::quit();
        });
    });
    QTimer::singleShot(900000, &app, &QCoreApplication::quit);
    if (app.exec() != 0)
        return 1;
    const double rssAfter = shapeResidentMiB();
    rssPeak = std::max(rssPeak, rssAfter);
    const QSGRendererInterface* renderer = window.rendererInterface();
    const bool software = renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
    std::printf("RESULT %s %s stall %.1f before %.1f after %.1f peak %.1f rows %d taken %.1f\n",
                software ? "software" : "opengl", qPrintable(shape), stall, rssBefore, rssAfter, rssPeak,
                int(room.rows().size()), taken);
    return 0;
}

std::optional<QList<QByteArray>> runShape(const QString& self, const QString& sceneGraph,
                                          const QString& shape, const QString& display)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // One thread draws under either scene graph, so a stall is measured on it whole.
    env.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vandrel::bench::endWithParent(child);
    child.start(self, {QStringLiteral("--scene-graph"), sceneGraph, QStringLiteral("--shape"), shape});
    if (!child.waitForFinished(960000) || child.exitCode() != 0)
        return std::nullopt;
    const QByteArray out = child.readAllStandardOutput();
    const int at = out.indexOf("RESULT ");
    if (at < 0)
        return std::nullopt;
    const QList<QByteArray> words = out.mid(at).split('\n').value(0).split(' ');
    if (words.size() < 15 || QString::fromLatin1(words[1]) != sceneGraph)
        return std::nullopt;
    return words;
}

} // namespace

int main(int argc, char** argv)
{
    QString sceneGraph;
    QString only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--scene-graph") == 0)
            sceneGraph = QString::fromLatin1(argv[i + 1]);
        else if (qstrcmp(argv[i], "--shape") == 0)
            only = QString::fromLatin1(argv[i + 1]);
    }
    if (!sceneGraph.isEmpty())
        return runShapeChild(sceneGraph, only, argc, argv);

    QCoreApplication app(argc, argv);
    vandrel::bench::VirtualDisplay display;
    if (!display.start())
        return 1;
    std::printf(
        "Room page %d x %d over %lld messages; one message of each shape arrives live. Goal: no stall "
        "over 100 ms, under 50 MB more.\n",
        kShapePaneSize.width(), kShapePaneSize.height(), qlonglong(kShapeHistoryRows));
    for (const char* graph : {"software", "opengl"}) {
        for (const char* name : kShapeNames) {
            if (!only.isEmpty() && only != QLatin1String(name))
                continue;
            // RESULT <graph> <shape> stall S before B after A peak P rows N taken T
            const std::optional<QList<QByteArray>> r =
                runShape(QCoreApplication::applicationFilePath(), QString::fromLatin1(graph),
                         QString::fromLatin1(name), display.display());
            if (!r) {
                std::printf("%-8s %-9s failed\n", graph, name);
                continue;
            }
            const QList<QByteArray>& w = *r;
            // A message the room never took makes no stall at all: say so instead of a figure.
            if (w[12].toInt() != kShapeHistoryRows + 1) {
                std::printf("%-8s %-9s the message never arrived (%d rows)\n", graph, name, w[12].toInt());
                continue;
            }
            std::printf("%-8s %-9s stall %8.1f ms (%.1f ms of it taking the message in)   memory +%7.1f MiB "
                        "after 3 s, +%7.1f MiB at most\n",
                        graph, name, w[4].toDouble(), w[14].toDouble(), w[8].toDouble() - w[6].toDouble(),
                        w[10].toDouble() - w[6].toDouble());
        }
    }
    return 0;
}
