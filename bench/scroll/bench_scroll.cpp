// Scrolling a list of 1,000 mixed rooms (direct and group, unread counts, mentions, pinned and
// muted rows) under each scene graph the program may draw with: the software one and OpenGL
// (through Mesa's software rasteriser, as on a machine without a GPU). For each, the list is
// scrolled down and up at a steady pace for a few seconds and every frame's time is taken,
// from the start of its work (after the animations advanced) until it is on the screen;
// the median and the 99th percentile are printed.
//
//   bench_scroll [--seconds S]
//
// The program starts itself once per scene graph on a private Xvfb, since a process takes
// its scene graph once, before its first window.
#include "../virtual_x_display.h"
#include "base/app_paths.h"
#include "net/im/im_client.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_store.h"
#include "ui/messaging/room_list_model.h"
#include "ui/qml_types.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace vandrel;

namespace {

// runChild compares the model's row count with this number before it measures anything, so the
// list and the check stay in step.
constexpr int kRooms = 1000;
constexpr int kDefaultSeconds = 4;
// Frames at the start that still build the first rows' text and textures.
constexpr int kWarmUpFrames = 30;
// The pace: a brisk flick, a few rows a frame.
constexpr qreal kPixelsPerFrame = 24;

const char* const kCustomers[] = {"杭州织里童装", "广州十三行", "义乌小商品城", "常熟服装城",
                                  "石狮休闲装",   "虎门女装",   "濮院羊毛衫",   "即墨针织",
                                  "湖州童装",     "深圳南油",   "沙河服装",     "四季青市场"};
const char* const kTopics[] = {"春季面料询价", "辅料采购", "样衣打版", "物流对接",   "月度对账",
                               "新款上架",     "库存盘点", "工厂跟单", "售后处理群", "直播选品"};
const char* const kPeople[] = {"张伟", "王芳", "李娜", "刘洋", "陈静",
                               "杨磊", "赵敏", "黄强", "周婷", "吴斌"};

// The "/room.list.v2" reply of an account with kRooms rooms of every kind.
QString roomListBody()
{
    quint64 state = 0x2545F4914F6CDD1DULL;
    // A linear congruential step, where the multiplication wraps modulo 2^64 by design. The low
    // bits of such a generator repeat after short periods, so the shift keeps the top 31 bits
    // before the remainder is taken. The result lies in 0 to bound - 1, and bound must not be
    // zero.
    const auto next = [&state](quint32 bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state >> 33) % bound;
    };
    Json rooms = Json::array();
    for (int i = 0; i < kRooms; ++i) {
        // About one room in three is direct. The choice also decides the title, the peer, the type
        // and the role below, so these fields agree within a room.
        const bool direct = next(3) == 0;
        // Titles may repeat. What tells rooms apart is room_id, which is built from i.
        const std::string title = direct ? std::string(kPeople[next(10)]) + std::to_string(i % 97)
                                         : std::string(kCustomers[next(12)]) + "·" + kTopics[next(10)];
        char updatedAt[32];
        // A minute within 28 days, so the day stays between 1 and 28 and is valid in February. For
        // example, 1500 gives 1500 / 1440 = 1, so day 02, hour 25 % 24 = 01 and minute 00:
        // "2026-02-02T01:00:00+08:00". That form has 25 characters and fits the buffer with its
        // terminator.
        const int minutes = int(next(60 * 24 * 28));
        std::snprintf(updatedAt, sizeof updatedAt, "2026-02-%02dT%02d:%02d:00+08:00", 1 + minutes / (60 * 24),
                      (minutes / 60) % 24, minutes % 60);
        Json room = Json::object();
        room["room_id"] = "r_" + std::to_string(100000 + i);
        room["title"] = title;
        // Peer numbers start at 2000, so none is equal to staff:7, the account that runChild signs
        // in with.
        room["direct_peer_principal"] = direct ? Json("staff:" + std::to_string(2000 + i)) : Json(nullptr);
        room["direct_peer_avatar_url"] = nullptr;
        room["direct_peer_signature"] = nullptr;
        room["room_type"] = direct ? "direct" : "group";
        room["scene"] = "chat";
        room["phase"] = "active";
        room["group_role"] = direct ? Json(nullptr) : Json("member");
        const quint32 lastSeq = 10 + next(5000);
        room["last_seq"] = lastSeq;
        // About a third of the rooms have unread messages, from 1 to 120. The counts above 99 make
        // the delegate show its "99+" text, and the zeros leave room for the muted mark.
        room["unread_message_count"] = next(3) == 0 ? 1 + next(120) : 0;
        // A mention points at the newest message of the room. It is drawn independently of the
        // unread count, so a room may have one without the other.
        room["mention_me_unread_seq"] = next(12) == 0 ? Json(lastSeq) : Json(nullptr);
        room["mention_all_unread_seq"] = nullptr;
        room["updated_at"] = updatedAt;
        room["pinned_at"] = next(15) == 0 ? Json(updatedAt) : Json(nullptr);
        room["muted"] = next(8) == 0;
        room["hidden"] = false;
        room["terminal"] = nullptr;
        rooms.push_back(std::move(room));
    }
    // The server time is later than the latest possible room time, 23:59 on 28 February at +08:00,
    // so no room was updated in the future.
    return QString::fromStdString(Json{
        {"schema_version", 2},
        {"server_time", "2026-03-01T10:00:00Z"},
        {"rooms", std::move(rooms)}}.dump());
}

// The IM service answering with the room list, without a network.
class CannedRoomList final : public ImHttpTransport {
public:
    // Must be filled before the first request, because send() hands out whatever it holds at that
    // moment.
    QString body;

    // Ignores the method, address, headers and payload: each request gets the same body with
    // status 200. Nothing is awaited, so the answer is ready without a round trip through the
    // event loop.
    QCoro::Task<ImHttpResponse> send(QByteArray, QUrl, Headers, std::optional<QByteArray>,
                                     std::chrono::milliseconds) override
    {
        co_return ImHttpResponse{200, body, {}};
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl, Headers, std::shared_ptr<QIODevice>, qint64,
                                         std::chrono::milliseconds) override
    {
        co_return ImHttpResponse{404, {}, {}};
    }
};

// Lets a plain loop wait for a coroutine. The task is taken by value, so it lives in this
// coroutine's frame while it is awaited. The flag behind done must outlive it, as it is written
// only after the task completes.
QCoro::Task<> markDone(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

// A row as the room list shows it: avatar, title, time, preview line, unread badge or muted
// mark, the pinned tint.
const QByteArray kListView = R"(
import QtQuick
import Vandrel

ListView {
    id: list

    required property RoomListModel rooms

    objectName: "list"
    model: list.rooms
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    delegate: Rectangle {
        id: row

        required property string title
        required property string preview
        required property int time
        required property int unread
        required property bool mentionedMe
        required property bool isGroup
        required property bool pinned
        required property bool muted

        width: ListView.view.width
        height: 68
        color: row.pinned ? Theme.surface : Theme.background

        Rectangle {
            id: avatar
            x: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 22
            color: row.isGroup ? Theme.accentBlueTint : Theme.primaryTint
            Text {
                anchors.centerIn: parent
                text: row.title.substring(0, 1)
                color: row.isGroup ? Theme.accentBlue : Theme.primary
                font.pixelSize: Theme.fontSize(17)
                font.weight: Font.DemiBold
            }
        }

        Text {
            id: name
            anchors.left: avatar.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: stamp.left
            anchors.rightMargin: Theme.spacingS
            y: 13
            text: row.title
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize(15)
            font.weight: Font.Medium
        }

        Text {
            id: stamp
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            y: 15
            text: Qt.formatDateTime(new Date(row.time * 1000), "MM-dd hh:mm")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontSize(12)
        }

        Text {
            anchors.left: name.left
            anchors.right: badge.left
            anchors.rightMargin: Theme.spacingS
            y: 38
            text: (row.mentionedMe ? "[有人@我] " : "") + (row.preview.length > 0 ? row.preview : "暂无消息")
            elide: Text.ElideRight
            color: row.mentionedMe ? Theme.error : Theme.textSecondary
            font.pixelSize: Theme.fontSize(13)
        }

        Rectangle {
            id: badge
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            y: 38
            width: row.unread > 0 ? Math.max(18, count.implicitWidth + 10) : (row.muted ? 16 : 0)
            height: 18
            radius: 9
            color: row.unread > 0 ? (row.muted ? Theme.textSecondary : Theme.error) : "transparent"
            Text {
                id: count
                anchors.centerIn: parent
                visible: row.unread > 0
                text: row.unread > 99 ? "99+" : row.unread
                color: Theme.onError
                font.pixelSize: Theme.fontSize(11)
            }
            LineIcon {
                anchors.fill: parent
                visible: row.unread === 0 && row.muted
                kind: "lock"
                color: Theme.textSecondary
            }
        }

        Rectangle {
            anchors.left: name.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.divider
        }
    }
}
)";

// Frame times in milliseconds. All fields stay zero when no frame was measured.
struct Figures {
    std::size_t frames = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

// Takes the times by value because it sorts them; the caller's vector keeps its order.
Figures figuresOf(std::vector<double> times)
{
    Figures f;
    f.frames = times.size();
    // With no times, size() - 1 below would wrap round and back() would have no element to return.
    if (times.empty())
        return f;
    std::sort(times.begin(), times.end());
    // Nearest-rank lookup in the sorted times, rounding to the closest index. With 200 times the
    // median is index 0.5 * 199 + 0.5 = 100, and the 99th percentile is 197.01 + 0.5, cut to 197.
    // The minimum keeps the index inside the vector.
    const auto at = [&times](double q) {
        return times[std::min(times.size() - 1, std::size_t(q * (times.size() - 1) + 0.5))];
    };
    f.medianMs = at(0.5);
    f.p99Ms = at(0.99);
    f.maxMs = times.back();
    return f;
}

// The measuring half of the program: fills a real store from the canned reply, shows the list in a
// window, scrolls it for the given time and prints one RESULT line that runScene parses. Returns
// the exit code of the process.
int runChild(const QString& sceneGraph, int seconds, int argc, char** argv)
{
    // Has to come before the first window is created. Any name other than "opengl" selects the
    // software renderer.
    QQuickWindow::setGraphicsApi(sceneGraph == QLatin1String("opengl") ? QSGRendererInterface::OpenGL
                                                                       : QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    // Declared before the store and the cursors, so the folder is deleted only after both are
    // destroyed.
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());

    auto transport = std::make_shared<CannedRoomList>();
    transport->body = roomListBody();
    ImRequestPipeline::Settings settings;
    // Names under .invalid never resolve, and the canned transport does not look at the address
    // anyway.
    settings.baseUrl = QStringLiteral("https://im.vandrel.invalid");
    settings.accessToken = QStringLiteral("bench-token");
    settings.transport = transport;
    auto client = std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(settings));
    auto cursors = std::make_shared<ImReadCursorStore>(
        PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:7")));
    ImStore store(
        client, cursors, QStringLiteral("staff:7"), [] {}, client);
    // Holds a plain pointer to the store, and as the later local it is destroyed first.
    RoomListModel rooms(&store);
    bool refreshed = false;
    QCoro::Task<> refresh = markDone(store.refresh(), &refreshed);
    // app.exec() has not started yet, so events are handled by hand until markDone sets the flag.
    while (!refreshed)
        QCoreApplication::processEvents();
    // A shorter list would still scroll and give figures, but for a different load, so the run is
    // stopped instead.
    if (rooms.count() != kRooms) {
        std::fprintf(stderr, "bench_scroll: the list holds %d rooms, not %d\n", rooms.count(), kRooms);
        return 1;
    }

    // Comes before setData, since the QML text imports Vandrel and uses RoomListModel as a
    // property type.
    registerQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kListView, QUrl(QStringLiteral("qrc:/bench/List.qml")));
    // rooms is a required property, so it has to be given at creation; set afterwards, the object
    // would already have failed to build.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("rooms"), QVariant::fromValue(&rooms)}}));
    // Null when the QML failed to compile or to create its object; the component's error text then
    // says why.
    auto* list = qobject_cast<QQuickItem*>(object.get());
    if (!list) {
        std::fprintf(stderr, "bench_scroll: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(420, 760);
    // Sets the visual parent only. The unique_ptr still owns the item.
    list->setParentItem(window.contentItem());
    list->setSize(QSizeF(420, 760));
    window.show();

    using Clock = std::chrono::steady_clock;
    // Set when a frame begins and emptied when it is swapped. A swap with no recorded start is not
    // counted.
    std::optional<Clock::time_point> frameStart;
    std::vector<double> times;
    int frame = 0;
    qreal direction = 1;
    // Stays false for the first second, so frames drawn while the window appears are neither
    // scrolled nor timed.
    bool measuring = false;
    // Both on this thread: the render loop of either scene graph runs here (QSG_RENDER_LOOP=basic).
    QObject::connect(
        &window, &QQuickWindow::afterAnimating, &window,
        [&] {
            if (!measuring)
                return;
            // Taken before the list is moved, so creating and laying out the rows that come into
            // view counts towards the frame, along with drawing it.
            frameStart = Clock::now();
            const qreal end = list->property("contentHeight").toReal() - list->height();
            qreal y = list->property("contentY").toReal() + direction * kPixelsPerFrame;
            // Turns round at either end and clamps, so the next step starts from the edge. The
            // full list is 1000 * 68 = 68000 px high in a 760 px view, so reaching the bottom
            // takes 67240 / 24, about 2802 frames; shorter runs keep going down.
            if (y >= end || y <= 0) {
                direction = -direction;
                y = std::clamp<qreal>(y, 0, end);
            }
            list->setProperty("contentY", y);
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (!measuring || !frameStart)
                return;
            // The counter goes up before the test, so frames 1 to 30 are dropped and the 31st is
            // the first one kept.
            if (++frame > kWarmUpFrames)
                times.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - *frameStart).count());
            frameStart.reset();
            // Each finished frame asks for the next, which keeps the chain going until the
            // application quits.
            window.requestUpdate();
        },
        Qt::DirectConnection);

    // Starts the measurement after one second; this first update request sets off the chain of
    // frames.
    QTimer::singleShot(1000, &window, [&] {
        measuring = true;
        window.requestUpdate();
    });
    // Counted from the same moment as the timer above, so the extra second leaves the whole
    // requested time for scrolling: 4 seconds of measuring end at 5000 ms.
    QTimer::singleShot(1000 + seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();

    // Asks the window what it really draws with instead of trusting the request, so runScene can
    // notice when Qt picked another renderer.
    const QSGRendererInterface* renderer = window.rendererInterface();
    const bool software = renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
    const Figures f = figuresOf(times);
    // The order of the words is a contract with runScene, which reads them by position.
    std::printf("RESULT %s frames %zu median %.2f p99 %.2f max %.2f\n", software ? "software" : "opengl",
                f.frames, f.medianMs, f.p99Ms, f.maxMs);
    return 0;
}

// Runs this same executable as a child for one scene graph and reads its figures back. Returns
// nothing if the child does not start, takes too long, exits with an error or drew with something
// else.
std::optional<Figures> runScene(const QString& self, const QString& sceneGraph, int seconds,
                                const QString& display)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this and the xcb platform below, the window could open on the user's own desktop
    // instead of the given display. QT_QUICK_BACKEND goes too, as it could override the scene
    // graph the child asks for.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // One thread draws under either scene graph, so a frame's work is measured on it whole.
    env.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    child.setProcessEnvironment(env);
    // The child's error messages pass straight through to the terminal, while its standard output
    // is kept for parsing.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vandrel::bench::endWithParent(child);
    child.start(self, {QStringLiteral("--scene-graph"), sceneGraph, QStringLiteral("--seconds"),
                       QString::number(seconds)});
    // Allows a minute on top of the scrolling time for start-up and shutdown, 64 seconds for a 4
    // second run. A child still running after that is killed when the QProcess is destroyed.
    if (!child.waitForFinished(60000 + seconds * 1000) || child.exitCode() != 0)
        return std::nullopt;
    const QByteArray out = child.readAllStandardOutput();
    // Searches for the marker, so other output printed before it does no harm.
    const int at = out.indexOf("RESULT ");
    if (at < 0)
        return std::nullopt;
    // Only the line with the marker is split. Ten words are needed, as the last index read below
    // is 9.
    const QList<QByteArray> words = out.mid(at).split('\n').value(0).split(' ');
    // RESULT <drawn with> frames N median M p99 P max X
    if (words.size() < 10 || QString::fromLatin1(words[1]) != sceneGraph) {
        std::fprintf(stderr, "bench_scroll: asked for %s, the child drew with %s\n", qPrintable(sceneGraph),
                     words.size() > 1 ? words[1].constData() : "nothing");
        return std::nullopt;
    }
    Figures f;
    f.frames = std::size_t(words[3].toULongLong());
    f.medianMs = words[5].toDouble();
    f.p99Ms = words[7].toDouble();
    f.maxMs = words[9].toDouble();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QString sceneGraph;
    int seconds = kDefaultSeconds;
    // Options are read in pairs of name and value. The bound makes sure a value exists, so a lone
    // last option is ignored, and unknown pairs are skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--scene-graph") == 0)
            sceneGraph = QString::fromLatin1(argv[i + 1]);
        else if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, atoi(argv[i + 1]));
    }
    // Branches off before the application object below is made, because runChild creates its own
    // QGuiApplication and a process may have only one.
    if (!sceneGraph.isEmpty())
        return runChild(sceneGraph, seconds, argc, argv);

    // Needed for applicationFilePath, which gives the children's executable.
    QCoreApplication app(argc, argv);
    // One display serves both runs and lives until main returns.
    vandrel::bench::VirtualDisplay display;
    if (!display.start())
        return 1;
    std::printf("%d rooms, scrolled %.0f px a frame for %d s, frame times after %d frames of warm-up\n",
                kRooms, kPixelsPerFrame, seconds, kWarmUpFrames);
    std::optional<Figures> results[2];
    const char* const names[2] = {"software", "opengl"};
    // The runs follow one another, so they do not compete for the processor and distort each
    // other's times.
    for (int i = 0; i < 2; ++i) {
        results[i] = runScene(QCoreApplication::applicationFilePath(), QString::fromLatin1(names[i]), seconds,
                              display.display());
        // Stopping at the first failure also means that both results hold a value when they are
        // compared after the loop.
        if (!results[i]) {
            std::fprintf(stderr, "bench_scroll: the %s run failed\n", names[i]);
            return 1;
        }
        std::printf("%-8s %5zu frames   median %6.2f ms   p99 %6.2f ms   max %6.2f ms\n", names[i],
                    results[i]->frames, results[i]->medianMs, results[i]->p99Ms, results[i]->maxMs);
    }
    // Only a remark for the reader: the exit code stays 0 whichever scene graph is slower.
    if (results[0]->p99Ms > results[1]->p99Ms)
        std::printf(
            "note: the software scene graph's 99th percentile (%.2f ms) is worse than OpenGL's (%.2f ms)\n",
            results[0]->p99Ms, results[1]->p99Ms);
    return 0;
}
