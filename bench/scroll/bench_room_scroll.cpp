// Scrolling a room page's message list under each scene graph the program may draw with: the
// software one and OpenGL (through Mesa's software rasteriser, as on a machine without a GPU).
//
// Frames: a room of 1,000 mixed messages (short and long texts that wrap, images, files,
// forwarded records, mine and others', time separators, the unread divider) in the desktop's
// messages pane (1200 x 760) is scrolled up and down at a steady pace for a few seconds, once
// as the page runs (row views reused) and once with reuse off, where every row coming into view
// is built anew. Every frame's time is taken from the start of its work (after the animations
// advanced) until it is on the screen, and every row view the list builds is timed: the layout
// pass of a frame that built views, shared out over them. Medians and 99th percentiles are
// printed, and the time of the first screen.
//
// Memory: a room of 10,000 messages is scrolled from the newest end to the oldest; the rows'
// views are reused, so the number of row views and the process's resident memory stay flat.
//
//   bench_room_scroll [--seconds S]
//
// The program starts itself once per scene graph and measure on a private Xvfb, since a process
// takes its scene graph once, before its first window.
#include "../virtual_x_display.h"
#include "base/app_paths.h"
#include "net/im/im_client.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "net/im/im_room_channel.h"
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
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

using namespace vandrel;

namespace {

constexpr int kFrameRows = 1000;
constexpr int kMemoryRows = 10000;
constexpr int kDefaultSeconds = 4;
// Frames at the start that still build the first rows' text and textures.
constexpr int kWarmUpFrames = 30;
// The pace: a brisk flick, a few rows a frame; the end-to-end run goes faster.
constexpr qreal kPixelsPerFrame = 24;
constexpr qreal kMemoryPixelsPerFrame = 240;
const QSize kPaneSize(1200, 760);

const char* const kRoomLines[] = {
    "好的",
    "收到",
    "这批针织面料的克重是多少？客户要求 220g 以上",
    "辅料的拉链颜色要和大货一致，别再用上次那批了",
    "样衣已经打好了，版型比上一版更修身，腰线往上提了两公分，袖口收窄，领口也按客户的意见改小了一点，"
    "明天上午寄过去给客户确认，如果没问题下周一就可以安排大货生产",
    "报价单我改好了，单价按 38.5 元算",
    "👍",
    "物流那边说周五能到杭州，到了我第一时间通知大家",
    "明天上午十点工厂跟单会，大家准时参加，会上要确认春季三个款的交期、面料到货时间和质检标准，"
    "有问题的提前在群里说",
    "麻烦把上次的色卡再发一份",
};

// A message of every kind a room holds, by its seq.
Json roomMessage(qint64 seq)
{
    const qint64 time = 1773446400 + seq * 50 + (seq % 17 == 0 ? 900 : 0);
    Json message{
        {"room_seq", seq},
        {"msg_id", seq * 10},
        {"room_id", "r_bench"},
        {"sender_principal", seq % 4 == 0 ? "staff:7" : "staff:" + std::to_string(100 + seq % 5)},
        {"sender_role", "team"},
        {"msg_type", "text"},
        {"content", kRoomLines[seq % 10]},
        {"created_at", QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate).toStdString()}};
    if (seq % 11 == 0) {
        message["msg_type"] = "file";
        message["content"] = "";
        message["file"] = Json{{"doc_id", "d" + std::to_string(seq)},
                               {"url", "https://doc.vandrel.invalid/f/" + std::to_string(seq)},
                               {"name", seq % 22 == 0 ? "样衣照片.jpg" : "春季报价单.xlsx"},
                               {"size", 48213 + seq},
                               {"mime", seq % 22 == 0 ? "image/jpeg" : "application/vnd.ms-excel"}};
    } else if (seq % 29 == 0) {
        message["msg_type"] = "forward_bundle";
    }
    return message;
}

// The IM service answering the room's history page by page, without a network.
class CannedHistory final : public ImHttpTransport {
public:
    explicit CannedHistory(qint64 count)
        : m_count(count)
    {
    }

    QCoro::Task<ImHttpResponse> send(QByteArray, QUrl url, Headers, std::optional<QByteArray>,
                                     std::chrono::milliseconds) override
    {
        if (!url.path().endsWith(QLatin1String("/history.paginate")))
            co_return ImHttpResponse{200, QStringLiteral("[]"), {}};
        const QUrlQuery query(url);
        const qint64 limit = query.queryItemValue(QStringLiteral("limit")).toLongLong();
        const qint64 before = query.hasQueryItem(QStringLiteral("before_seq"))
                                  ? query.queryItemValue(QStringLiteral("before_seq")).toLongLong()
                                  : m_count + 1;
        Json page = Json::array();
        const qint64 first = std::max<qint64>(1, before - limit);
        for (qint64 seq = first; seq < before; ++seq)
            page.push_back(roomMessage(seq));
        co_return ImHttpResponse{
            200, QString::fromStdString(Json{{"messages", page}, {"has_more", first > 1}}.dump()), {}};
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl, Headers, std::shared_ptr<QIODevice>, qint64,
                                         std::chrono::milliseconds) override
    {
        co_return ImHttpResponse{404, {}, {}};
    }

private:
    qint64 m_count;
};

// A live channel that never connects: the bench measures the list, not the socket.
class QuietChannel final : public ImRoomChannel {
public:
    bool connected() const override { return false; }
    bool send(const QString&, const QString&, const QList<ImMention>&, const std::optional<QString>&,
              std::optional<qint64>) override
    {
        return false;
    }
    bool ack(qint64) override { return false; }
    QCoro::Task<> close() override { co_return; }
};

QCoro::Task<> loadWholeRoom(RoomChatController* room, bool* done)
{
    co_await room->attach();
    while (!room->reachedStart())
        co_await room->loadOlder();
    *done = true;
}

const QByteArray kPage = R"(
import QtQuick
import Vandrel

RoomPage {
    title: "面料采购群"
    reducedMotion: true
}
)";

struct Figures {
    std::size_t count = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Figures figuresOf(std::vector<double> values)
{
    Figures f;
    f.count = values.size();
    if (values.empty())
        return f;
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) {
        return values[std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5))];
    };
    f.median = at(0.5);
    f.p99 = at(0.99);
    f.max = values.back();
    return f;
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int runChild(const QString& sceneGraph, const QString& mode, int seconds, int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(sceneGraph == QLatin1String("opengl") ? QSGRendererInterface::OpenGL
                                                                       : QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());
    const bool memory = mode == QLatin1String("memory");
    // Without reuse every row that comes into view is built anew: what building one costs.
    const bool fresh = mode == QLatin1String("fresh");
    const qint64 rows = memory ? kMemoryRows : kFrameRows;

    ImRequestPipeline::Settings settings;
    settings.baseUrl = QStringLiteral("https://im.vandrel.invalid");
    settings.accessToken = QStringLiteral("bench-token");
    settings.transport = std::make_shared<CannedHistory>(rows);
    auto client = std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(settings));
    RoomChatSetup setup;
    setup.apis.api = client;
    setup.apis.agentApi = client;
    setup.apis.agentProfileApi = client;
    setup.apis.recallApi = client;
    setup.roomId = QStringLiteral("r_bench");
    setup.title = QStringLiteral("面料采购群");
    setup.lastSeq = rows;
    setup.myPrincipal = QStringLiteral("staff:7");
    setup.hooks.openChannel = [](QString, qint64, ImApi::MessageHandler, ImApi::FatalHandler) {
        return std::unique_ptr<ImRoomChannel>(std::make_unique<QuietChannel>());
    };
    setup.hooks.readPosition = [rows]() { return RoomReadPosition{.readCursor = rows - 30, .unread = 30}; };
    RoomChatController room(std::move(setup));
    bool loaded = false;
    loadWholeRoom(&room, &loaded);
    while (!loaded)
        QCoreApplication::processEvents();
    if (room.rows().size() != rows) {
        std::fprintf(stderr, "bench_room_scroll: the room holds %lld rows, not %lld\n",
                     qlonglong(room.rows().size()), qlonglong(rows));
        return 1;
    }

    registerQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* page = qobject_cast<QQuickItem*>(object.get());
    if (!page) {
        std::fprintf(stderr, "bench_room_scroll: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(kPaneSize);
    page->setParentItem(window.contentItem());
    page->setSize(kPaneSize);
    auto* state = page->property("pageState").value<RoomPageState*>();
    QQuickItem* list = page->findChild<QQuickItem*>(QStringLiteral("room-message-list"));
    auto* rowsHolder = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!state || !rowsHolder) {
        std::fprintf(stderr, "bench_room_scroll: the page has no list\n");
        return 1;
    }
    if (fresh)
        list->setProperty("reuseItems", false);
    window.show();
    page->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(&room)));

    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::optional<Clock::time_point> frameStart;
    std::vector<double> frames;
    std::vector<double> perRowBuilt;
    // The row views (and the load-older row) as the last layout left them: a view not among them
    // is one the list has just built, a reused one keeps its place.
    QSet<const QQuickItem*> known;
    qsizetype mostViews = 0;
    qsizetype built = 0;
    int frame = 0;
    qreal direction = 1;
    bool measuring = false;
    bool finished = false;
    double rssStart = 0;
    double rssPeak = 0;
    // All on this thread: the render loop of either scene graph runs here (QSG_RENDER_LOOP=basic).
    QObject::connect(
        &window, &QQuickWindow::afterAnimating, &window,
        [&] {
            if (!measuring || finished)
                return;
            frameStart = Clock::now();
            const qreal offset = state->offsetFromNewest().value_or(0);
            const qreal end = state->maxOffset().value_or(0);
            const qreal step = memory ? kMemoryPixelsPerFrame : kPixelsPerFrame;
            if (memory && offset >= end) {
                finished = true;
                return;
            }
            if (!memory && ((direction > 0 && offset + step > end) || (direction < 0 && offset - step < 0)))
                direction = -direction;
            // Up the list is away from the newest end: the content moves down.
            const qreal move = std::clamp<qreal>(direction * step, -offset, end - offset);
            list->setProperty("contentY", list->property("contentY").toReal() - move);
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window,
        [&] {
            if (!frameStart)
                return;
            // The layout pass ran between the animations and the synchronisation: the rows it
            // built share out its time.
            QSet<const QQuickItem*> now;
            qsizetype fresh = 0;
            for (const QQuickItem* child : rowsHolder->childItems()) {
                now.insert(child);
                fresh += known.contains(child) ? 0 : 1;
            }
            if (fresh > 0 && frame > kWarmUpFrames) {
                const double layout = msSince(*frameStart);
                for (qsizetype i = 0; i < fresh; ++i)
                    perRowBuilt.push_back(layout / double(fresh));
                built += fresh;
            }
            known = std::move(now);
            mostViews = std::max(mostViews, known.size());
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (!measuring)
                return;
            if (frameStart) {
                if (++frame > kWarmUpFrames)
                    frames.push_back(msSince(*frameStart));
                if (frame == kWarmUpFrames)
                    rssStart = residentMiB();
                if (frame % 50 == 0)
                    rssPeak = std::max(rssPeak, residentMiB());
                frameStart.reset();
            }
            if (finished)
                QCoreApplication::quit();
            else
                window.requestUpdate();
        },
        Qt::DirectConnection);

    // The first screen: from the controller handed over to the first frame with rows on it.
    const Clock::time_point shown = Clock::now();
    double firstScreenMs = 0;
    qsizetype firstScreenViews = 0;
    QMetaObject::Connection first = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (firstScreenMs > 0 || rowsHolder->childItems().isEmpty())
                return;
            firstScreenMs = msSince(shown);
            firstScreenViews = rowsHolder->childItems().size();
        },
        Qt::DirectConnection);

    QTimer::singleShot(1000, &window, [&] {
        QObject::disconnect(first);
        for (const QQuickItem* child : rowsHolder->childItems())
            known.insert(child);
        measuring = true;
        window.requestUpdate();
    });
    if (!memory)
        QTimer::singleShot(1000 + seconds * 1000, &app, [&] { finished = true; });
    // The end-to-end run ends at the oldest message, within a bound.
    QTimer::singleShot(memory ? 600000 : 1000 + seconds * 1000 + 5000, &app, &QCoreApplication::quit);
    app.exec();

    const QSGRendererInterface* renderer = window.rendererInterface();
    const bool software = renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
    const Figures f = figuresOf(frames);
    const Figures b = figuresOf(perRowBuilt);
    const double rssEnd = residentMiB();
    rssPeak = std::max(rssPeak, rssEnd);
    std::printf("RESULT %s %s frames %zu median %.2f p99 %.2f max %.2f built %lld rowmedian %.3f rowp99 %.3f "
                "first %.1f firstviews %lld views %lld rss %.1f %.1f %.1f reached %d\n",
                software ? "software" : "opengl", qPrintable(mode), f.count, f.median, f.p99, f.max,
                qlonglong(built), b.median, b.p99, firstScreenMs, qlonglong(firstScreenViews),
                qlonglong(mostViews), rssStart, rssEnd, rssPeak,
                state->offsetFromNewest().value_or(0) >= state->maxOffset().value_or(1) ? 1 : 0);
    return 0;
}

std::optional<QList<QByteArray>> runScene(const QString& self, const QString& sceneGraph, const QString& mode,
                                          int seconds, const QString& display)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // One thread draws under either scene graph, so a frame's work is measured on it whole.
    env.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vandrel::bench::endWithParent(child);
    child.start(self, {QStringLiteral("--scene-graph"), sceneGraph, QStringLiteral("--mode"), mode,
                       QStringLiteral("--seconds"), QString::number(seconds)});
    if (!child.waitForFinished(660000) || child.exitCode() != 0)
        return std::nullopt;
    const QByteArray out = child.readAllStandardOutput();
    const int at = out.indexOf("RESULT ");
    if (at < 0)
        return std::nullopt;
    const QList<QByteArray> words = out.mid(at).split('\n').value(0).split(' ');
    if (words.size() < 29 || QString::fromLatin1(words[1]) != sceneGraph) {
        std::fprintf(stderr, "bench_room_scroll: asked for %s, the child drew with %s\n",
                     qPrintable(sceneGraph), words.size() > 1 ? words[1].constData() : "nothing");
        return std::nullopt;
    }
    return words;
}

} // namespace

int main(int argc, char** argv)
{
    QString sceneGraph;
    QString mode = QStringLiteral("frames");
    int seconds = kDefaultSeconds;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--scene-graph") == 0)
            sceneGraph = QString::fromLatin1(argv[i + 1]);
        else if (qstrcmp(argv[i], "--mode") == 0)
            mode = QString::fromLatin1(argv[i + 1]);
        else if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, atoi(argv[i + 1]));
    }
    if (!sceneGraph.isEmpty())
        return runChild(sceneGraph, mode, seconds, argc, argv);

    QCoreApplication app(argc, argv);
    vandrel::bench::VirtualDisplay display;
    if (!display.start())
        return 1;
    std::printf(
        "Room page %d x %d. Frames: %d mixed messages scrolled %.0f px a frame for %d s, after %d frames "
        "of warm-up.\n",
        kPaneSize.width(), kPaneSize.height(), kFrameRows, kPixelsPerFrame, seconds, kWarmUpFrames);
    const char* const names[2] = {"software", "opengl"};
    for (const char* name : names) {
        // RESULT <graph> <mode> frames N median M p99 P max X built B rowmedian R rowp99 Q first F
        // firstviews V views W rss S E P reached 0|1
        const std::optional<QList<QByteArray>> reused =
            runScene(QCoreApplication::applicationFilePath(), QString::fromLatin1(name),
                     QStringLiteral("frames"), seconds, display.display());
        const std::optional<QList<QByteArray>> fresh =
            runScene(QCoreApplication::applicationFilePath(), QString::fromLatin1(name),
                     QStringLiteral("fresh"), seconds, display.display());
        if (!reused || !fresh) {
            std::fprintf(stderr, "bench_room_scroll: the %s run failed\n", name);
            return 1;
        }
        const QList<QByteArray>& r = *reused;
        const QList<QByteArray>& n = *fresh;
        std::printf(
            "%-8s rows reused:  %5s frames   median %6.2f ms   p99 %6.2f ms   max %6.2f ms   row views built "
            "%s\n",
            name, r[4].constData(), r[6].toDouble(), r[8].toDouble(), r[10].toDouble(), r[12].constData());
        std::printf(
            "%-8s rows rebuilt: %5s frames   median %6.2f ms   p99 %6.2f ms   max %6.2f ms   row views built "
            "%s, each %.3f ms median, %.3f ms p99\n",
            name, n[4].constData(), n[6].toDouble(), n[8].toDouble(), n[10].toDouble(), n[12].constData(),
            n[14].toDouble(), n[16].toDouble());
        std::printf(
            "%-8s first screen: %.1f ms from the controller handed over to the first frame, %s row views\n",
            name, r[18].toDouble(), r[20].constData());
    }
    std::printf("Memory: %d messages scrolled from the newest to the oldest, %.0f px a frame.\n", kMemoryRows,
                kMemoryPixelsPerFrame);
    for (const char* name : names) {
        const std::optional<QList<QByteArray>> w =
            runScene(QCoreApplication::applicationFilePath(), QString::fromLatin1(name),
                     QStringLiteral("memory"), seconds, display.display());
        if (!w) {
            std::fprintf(stderr, "bench_room_scroll: the %s memory run failed\n", name);
            return 1;
        }
        const QList<QByteArray>& r = *w;
        std::printf(
            "%-8s %5s frames to the oldest (reached: %s); row views at most %s; resident %.1f MiB after "
            "warm-up, %.1f MiB at the end, %.1f MiB at most; frame median %.2f ms, p99 %.2f ms\n",
            name, r[4].constData(), r[28].toInt() ? "yes" : "no", r[22].constData(), r[24].toDouble(),
            r[25].toDouble(), r[26].toDouble(), r[6].toDouble(), r[8].toDouble());
    }
    return 0;
}
