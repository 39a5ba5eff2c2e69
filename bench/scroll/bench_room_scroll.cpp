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
// Paging: the same room opened with nothing held (the time to its first frame, and apart the
// time the page took to be made before the hand-over) and scrolled to
// its oldest message at a fast, steady pace, each older page loaded as the list nears the top,
// and back down to the newest, each newer page the room released on the way up asked for again,
// twice over: the frames, the time the UI thread spends on every event it handles (a page's
// arrival among them), the most messages the room held and the memory after each trip. What the
// first trip leaves behind and the second does not add again is a bounded cost; what the second
// adds again is kept for every message the reader passed. Beside the resident figures, the heap
// in use (what the allocator handed out and was not given back), and at the very end the
// resident after the allocator returned its free pages: a gap between them is pages freed but
// kept, not memory held.
//
// Switching: two rooms of 10,000 messages held, the page handed from one to the other: the time
// from the hand-over to the other room's first frame.
//
//   bench_room_scroll [--seconds S] [--only frames|memory|paging|switch]
//
// The program starts itself once per scene graph and measure on a private Xvfb, since a process
// takes its scene graph once, before its first window.
#include "../virtual_x_display.h"
#include "base/app_paths.h"
#include "net/im/im_client.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "net/im/im_room_channel.h"
#include "room_scroll_room.h"
#include "state/room/room_chat_controller.h"
#include "ui/qml_types.h"
#include "ui/room/room_page_state.h"

#include <QCoreApplication>
#include <QCursor>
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

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace vandrel;

namespace {

using namespace vandrel::bench;

constexpr int kFrameRows = 1000;
constexpr int kMemoryRows = 10000;
constexpr int kDefaultSeconds = 4;
// Frames at the start that still build the first rows' text and textures.
constexpr int kWarmUpFrames = 30;
// The pace: a brisk flick, a few rows a frame; the end-to-end run goes faster.
constexpr qreal kPixelsPerFrame = 24;
constexpr qreal kMemoryPixelsPerFrame = 240;
// Paging through a room: a fast, steady scroll of 5,760 px a second at 60 frames a second, to
// the oldest message and back this many times.
constexpr qreal kPagingPixelsPerFrame = 96;
constexpr int kPagingTrips = 2;
const QSize kPaneSize(1200, 760);
// Hand-overs between two open rooms in the switching run, a few frames apart.
constexpr int kSwitches = 10;
constexpr int kFramesBetweenSwitches = 20;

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

// The times of the hundreds of thousands of events a paging run handles, counted in bins of
// 10 µs made before the run: kept one by one they would grow the very memory the run measures.
class EventTimes {
public:
    EventTimes()
        : m_bins(kBins, 0)
    {
    }

    void add(double ms)
    {
        ++m_count;
        m_max = std::max(m_max, ms);
        ++m_bins[std::min(kBins - 1, std::size_t(std::max(0.0, ms) / kBinMs))];
    }

    Figures figures() const
    {
        Figures f;
        f.count = m_count;
        if (m_count == 0)
            return f;
        const auto at = [this](double q) {
            const std::size_t wanted = std::size_t(q * double(m_count - 1) + 0.5);
            std::size_t seen = 0;
            for (std::size_t bin = 0; bin < kBins; ++bin) {
                seen += m_bins[bin];
                if (seen > wanted)
                    return std::min(m_max, double(bin) * kBinMs);
            }
            return m_max;
        };
        f.median = at(0.5);
        f.p99 = at(0.99);
        f.max = m_max;
        return f;
    }

private:
    static constexpr double kBinMs = 0.01;
    // Up to 2 s; a longer one counts in the last bin and shows as the maximum.
    static constexpr std::size_t kBins = 200000;
    std::vector<quint32> m_bins;
    std::size_t m_count = 0;
    double m_max = 0;
};

// What the allocator has handed out and not had back, in MiB.
double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The time this thread has run, in ms: unlike the clock on the wall, it does not count the
// time others took the processor from it on a busy machine.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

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

// A room of `rows` messages over its own canned service.
std::unique_ptr<RoomChatController> makeBenchRoom(const QString& roomId, qint64 rows)
{
    ImRequestPipeline::Settings settings;
    settings.baseUrl = QStringLiteral("https://im.vandrel.invalid");
    settings.accessToken = QStringLiteral("bench-token");
    settings.transport = std::make_shared<CannedHistory>(rows, roomId.toStdString());
    auto client = std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(settings));
    RoomChatSetup setup;
    setup.apis.api = client;
    setup.apis.agentApi = client;
    setup.apis.agentProfileApi = client;
    setup.apis.recallApi = client;
    setup.roomId = roomId;
    setup.title = QStringLiteral("面料采购群");
    setup.lastSeq = rows;
    setup.myPrincipal = QStringLiteral("staff:7");
    setup.hooks.openChannel = [](QString, qint64, ImApi::MessageHandler, ImApi::FatalHandler) {
        return std::unique_ptr<ImRoomChannel>(std::make_unique<QuietChannel>());
    };
    setup.hooks.readPosition = [rows]() { return RoomReadPosition{.readCursor = rows - 30, .unread = 30}; };
    return std::make_unique<RoomChatController>(std::move(setup));
}

bool loadBenchRoom(RoomChatController* room, qint64 rows)
{
    bool loaded = false;
    loadWholeRoom(room, &loaded);
    while (!loaded)
        QCoreApplication::processEvents();
    if (room->rows().size() == rows)
        return true;
    std::fprintf(stderr, "bench_room_scroll: the room holds %lld rows, not %lld\n",
                 qlonglong(room->rows().size()), qlonglong(rows));
    return false;
}

int runChild(const QString& sceneGraph, const QString& mode, int seconds, int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(sceneGraph == QLatin1String("opengl") ? QSGRendererInterface::OpenGL
                                                                       : QSGRendererInterface::Software);
    EventTimingApplication app(argc, argv);
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());
    const bool memory = mode == QLatin1String("memory");
    // Without reuse every row that comes into view is built anew: what building one costs.
    const bool fresh = mode == QLatin1String("fresh");
    // The room is opened as a user opens it, with nothing held, and paged through to its oldest
    // message as the list asks for older pages.
    const bool paging = mode == QLatin1String("paging");
    // Two rooms with their whole history held, the page handed from one to the other.
    const bool switching = mode == QLatin1String("switch");
    const bool travels = memory || paging;
    const qint64 rows = travels || switching ? kMemoryRows : kFrameRows;

    std::unique_ptr<RoomChatController> room = makeBenchRoom(QStringLiteral("r_bench"), rows);
    std::unique_ptr<RoomChatController> other;
    if (!paging && !loadBenchRoom(room.get(), rows))
        return 1;
    if (switching) {
        other = makeBenchRoom(QStringLiteral("r_bench_other"), rows);
        if (!loadBenchRoom(other.get(), rows))
            return 1;
    }

    registerQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    // The shell makes a page for every room it opens: its making is part of each opening.
    const auto making = std::chrono::steady_clock::now();
    std::unique_ptr<QObject> object(component.create());
    const double pageMadeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - making).count();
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
    // Opened as the user opens it: the page attaches the room, which loads its newest page.
    page->setProperty("manageAttachment", paging);
    window.show();
    // The run moves the list itself, with no pointer event, as the keyboard does. With the pointer
    // resting over the list, Qt Quick delivers it a hover every frame and notes each handler it
    // reached in a list only the next pointer event empties: over a paging run that list alone
    // grows by megabytes, which would hide what the room keeps. The pointer rests off the page.
    if (paging)
        QCursor::setPos(window.screen(), QPoint(kPaneSize.width() + 100, kPaneSize.height() + 100));
    page->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(room.get())));

    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::optional<Clock::time_point> frameStart;
    std::vector<double> frames;
    std::vector<double> perRowBuilt;
    EventTimes events;
    std::vector<double> pages;
    std::vector<double> switches;
    // Room for every frame of two round trips, so the run's own figures do not move while it
    // measures memory.
    frames.reserve(1 << 16);
    pages.reserve(1 << 12);
    // The frames that lay out what a page brought.
    std::vector<double> pageFrames;
    bool pageArrived = false;
    // The row views (and the load-older row) as the last layout left them: a view not among them
    // is one the list has just built, a reused one keeps its place.
    QSet<const QQuickItem*> known;
    qsizetype mostViews = 0;
    qsizetype built = 0;
    int frame = 0;
    qreal direction = 1;
    bool measuring = false;
    bool finished = false;
    // Paging: on the way back down from the oldest message, and the most messages held.
    bool returning = false;
    bool returnedToNewest = false;
    qsizetype mostHeld = 0;
    double rssStart = 0;
    double rssPeak = 0;
    double heapStart = 0;
    // Resident and heap in use back at the newest end after each trip.
    std::vector<std::pair<double, double>> afterTrips;
    int countBefore = 0;
    std::optional<Clock::time_point> handedOver;
    int framesSinceSwitch = 0;
    bool showsOther = false;
    // Every event the UI thread handles while measuring; those during which the list's rows
    // grew are the arrivals of older pages.
    app.before = [&] { countBefore = state->rows()->count(); };
    app.onEvent = [&](double ms) {
        if (!measuring || finished)
            return;
        events.add(ms);
        if (state->rows()->count() > countBefore) {
            pages.push_back(ms);
            pageArrived = true;
        }
    };
    // All on this thread: the render loop of either scene graph runs here (QSG_RENDER_LOOP=basic).
    QObject::connect(
        &window, &QQuickWindow::afterAnimating, &window,
        [&] {
            if (!measuring || finished)
                return;
            frameStart = Clock::now();
            // Between two hand-overs the list scrolls as in the frame runs, so frames keep coming.
            if (switching && !handedOver && ++framesSinceSwitch >= kFramesBetweenSwitches) {
                if (int(switches.size()) >= kSwitches) {
                    finished = true;
                    return;
                }
                framesSinceSwitch = 0;
                showsOther = !showsOther;
                handedOver = Clock::now();
                RoomChatController* next = showsOther ? other.get() : room.get();
                page->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(next)));
                return;
            }
            const qreal offset = state->offsetFromNewest().value_or(0);
            const qreal end = state->maxOffset().value_or(0);
            const qreal step = paging   ? kPagingPixelsPerFrame
                               : memory ? kMemoryPixelsPerFrame
                                        : kPixelsPerFrame;
            if (paging)
                mostHeld = std::max(mostHeld, qsizetype(room->messages().size()));
            if (travels && !returning && offset >= end
                && (!paging || (room->reachedStart() && !room->loadingOlder()))) {
                // Paged up to the oldest message, the list goes back down to the newest, the
                // room asking again for the pages it released on the way up.
                if (!paging) {
                    finished = true;
                    return;
                }
                returning = true;
                direction = -1;
            }
            if (returning && offset <= 0 && room->holdsEnd() && !room->loadingNewer()) {
                afterTrips.emplace_back(residentMiB(), heapInUseMiB());
                if (int(afterTrips.size()) < kPagingTrips) {
                    returning = false;
                    direction = 1;
                } else {
                    returnedToNewest = true;
                    finished = true;
                    return;
                }
            }
            if (!travels && ((direction > 0 && offset + step > end) || (direction < 0 && offset - step < 0)))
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
                if (++frame > kWarmUpFrames) {
                    frames.push_back(msSince(*frameStart));
                    if (std::exchange(pageArrived, false))
                        pageFrames.push_back(frames.back());
                }
                if (frame == kWarmUpFrames) {
                    rssStart = residentMiB();
                    heapStart = heapInUseMiB();
                }
                if (frame % 50 == 0)
                    rssPeak = std::max(rssPeak, residentMiB());
                frameStart.reset();
            }
            if (handedOver) {
                switches.push_back(msSince(*handedOver));
                handedOver.reset();
            }
            if (finished)
                QCoreApplication::quit();
            else
                window.requestUpdate();
        },
        Qt::DirectConnection);

    // The first screen: from the controller handed over to the first frame with rows on it.
    const Clock::time_point shown = Clock::now();
    const double shownCpu = threadCpuMs();
    double firstScreenMs = 0;
    double firstScreenCpuMs = 0;
    qsizetype firstScreenViews = 0;
    QMetaObject::Connection first = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (firstScreenMs > 0 || rowsHolder->childItems().isEmpty() || state->rows()->count() == 0)
                return;
            firstScreenMs = msSince(shown);
            firstScreenCpuMs = threadCpuMs() - shownCpu;
            firstScreenViews = rowsHolder->childItems().size();
        },
        Qt::DirectConnection);

    // The run starts once the first screen is in: on a busy machine the first frame under OpenGL
    // (its context and shaders made) can take more than the second waited here.
    std::function<void()> startMeasuring = [&] {
        if (firstScreenMs == 0) {
            QTimer::singleShot(100, &window, startMeasuring);
            return;
        }
        QObject::disconnect(first);
        for (const QQuickItem* child : rowsHolder->childItems())
            known.insert(child);
        measuring = true;
        window.requestUpdate();
    };
    QTimer::singleShot(1000, &window, startMeasuring);
    if (!travels && !switching)
        QTimer::singleShot(1000 + seconds * 1000, &app, [&] { finished = true; });
    // The runs to the oldest message and the switches end by themselves, within a bound.
    QTimer::singleShot(travels || switching ? 600000 : 1000 + seconds * 1000 + 5000, &app,
                       &QCoreApplication::quit);
    app.exec();
    app.onEvent = nullptr;

    const QSGRendererInterface* renderer = window.rendererInterface();
    const bool software = renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
    const Figures f = figuresOf(frames);
    const Figures b = figuresOf(perRowBuilt);
    const Figures e = events.figures();
    const Figures p = figuresOf(pages);
    const Figures w = figuresOf(switches);
    const Figures pf = figuresOf(pageFrames);
    const double rssEnd = residentMiB();
    rssPeak = std::max(rssPeak, rssEnd);
    std::printf(
        "RESULT %s %s frames %zu median %.2f p99 %.2f max %.2f built %lld rowmedian %.3f rowp99 %.3f "
        "first %.1f firstviews %lld views %lld rss %.1f %.1f %.1f reached %d events %zu %.2f %.2f %.2f "
        "pages %zu %.2f %.2f %.2f switches %zu %.2f %.2f %.2f pageframes %zu %.2f %.2f %.2f page %.1f "
        "firstcpu %.1f held %lld returned %d heap %.1f trip1 %.1f %.1f trip2 %.1f %.1f\n",
        software ? "software" : "opengl", qPrintable(mode), f.count, f.median, f.p99, f.max, qlonglong(built),
        b.median, b.p99, firstScreenMs, qlonglong(firstScreenViews), qlonglong(mostViews), rssStart, rssEnd,
        rssPeak, returning || state->offsetFromNewest().value_or(0) >= state->maxOffset().value_or(1) ? 1 : 0,
        e.count, e.median, e.p99, e.max, p.count, p.median, p.p99, p.max, w.count, w.median, w.p99, w.max,
        pf.count, pf.median, pf.p99, pf.max, pageMadeMs, firstScreenCpuMs, qlonglong(mostHeld),
        returnedToNewest ? 1 : 0, heapStart, afterTrips.size() > 0 ? afterTrips[0].first : 0.0,
        afterTrips.size() > 0 ? afterTrips[0].second : 0.0, afterTrips.size() > 1 ? afterTrips[1].first : 0.0,
        afterTrips.size() > 1 ? afterTrips[1].second : 0.0);
    // Diagnostic only, after every figure above: what is resident once the allocator gave back
    // the free pages it kept.
    malloc_trim(0);
    std::printf("TRIMMED %.1f %.1f\n", residentMiB(), heapInUseMiB());
    std::fflush(stdout);
    // The page lets go of the rooms before they go.
    object.reset();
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
    QList<QByteArray> words = out.mid(at).split('\n').value(0).split(' ');
    // The resident and heap figures after the allocator gave back its free pages follow.
    if (const int trimmed = out.indexOf("TRIMMED ", at); trimmed >= 0)
        words += out.mid(trimmed).split('\n').value(0).split(' ').mid(1, 2);
    if (words.size() < 65 || QString::fromLatin1(words[1]) != sceneGraph) {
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
    QString only;
    int seconds = kDefaultSeconds;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--scene-graph") == 0)
            sceneGraph = QString::fromLatin1(argv[i + 1]);
        else if (qstrcmp(argv[i], "--mode") == 0)
            mode = QString::fromLatin1(argv[i + 1]);
        else if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, atoi(argv[i + 1]));
        else if (qstrcmp(argv[i], "--only") == 0)
            only = QString::fromLatin1(argv[i + 1]);
    }
    if (!sceneGraph.isEmpty())
        return runChild(sceneGraph, mode, seconds, argc, argv);

    QCoreApplication app(argc, argv);
    vandrel::bench::VirtualDisplay display;
    if (!display.start())
        return 1;
    const auto wanted = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    const char* const names[2] = {"software", "opengl"};
    if (wanted("frames")) {
        std::printf(
            "Room page %d x %d. Frames: %d mixed messages scrolled %.0f px a frame for %d s, after %d "
            "frames of warm-up.\n",
            kPaneSize.width(), kPaneSize.height(), kFrameRows, kPixelsPerFrame, seconds, kWarmUpFrames);
    }
    for (const char* name : names) {
        if (!wanted("frames"))
            break;
        // RESULT <graph> <mode> frames N median M p99 P max X built B rowmedian R rowp99 Q first F
        // firstviews V views W rss S E P reached 0|1 events N M P X pages N M P X switches N M P X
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
    if (wanted("memory"))
        std::printf("Memory: %d messages held, scrolled from the newest to the oldest, %.0f px a frame.\n",
                    kMemoryRows, kMemoryPixelsPerFrame);
    for (const char* name : names) {
        if (!wanted("memory"))
            break;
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
    if (wanted("paging"))
        std::printf(
            "Paging: a room of %d messages opened with nothing held and scrolled %.0f px a frame to "
            "its oldest message and back %d times, each page loaded as the list nears it and the pages far "
            "from the screen released.\n",
            kMemoryRows, kPagingPixelsPerFrame, kPagingTrips);
    for (const char* name : names) {
        if (!wanted("paging"))
            break;
        const std::optional<QList<QByteArray>> w =
            runScene(QCoreApplication::applicationFilePath(), QString::fromLatin1(name),
                     QStringLiteral("paging"), seconds, display.display());
        if (!w) {
            std::fprintf(stderr, "bench_room_scroll: the %s paging run failed\n", name);
            return 1;
        }
        const QList<QByteArray>& r = *w;
        std::printf(
            "%-8s opened: first frame %.1f ms after the hand-over (%.1f ms of the UI thread's time); the "
            "page made in %.1f ms before it\n",
            name, r[18].toDouble(), r[52].toDouble(), r[50].toDouble());
        std::printf(
            "%-8s %5s frames to the oldest (reached: %s) and back (returned: %s), messages held at most %s: "
            "frame median %.2f ms, p99 %.2f ms, max %.2f "
            "ms; UI thread per event median %.2f ms, p99 %.2f ms, max %.2f ms\n",
            name, r[4].constData(), r[28].toInt() ? "yes" : "no", r[56].toInt() ? "yes" : "no",
            r[54].constData(), r[6].toDouble(), r[8].toDouble(), r[10].toDouble(), r[31].toDouble(),
            r[32].toDouble(), r[33].toDouble());
        std::printf(
            "%-8s %s pages applied: median %.2f ms, p99 %.2f ms, max %.2f ms each; the frames after "
            "them median %.2f ms, max %.2f ms; resident %.1f MiB after warm-up, %.1f MiB at the end, %.1f "
            "MiB "
            "at most\n",
            name, r[35].constData(), r[36].toDouble(), r[37].toDouble(), r[38].toDouble(), r[46].toDouble(),
            r[48].toDouble(), r[24].toDouble(), r[25].toDouble(), r[26].toDouble());
        std::printf(
            "%-8s resident after warm-up %.1f MiB, after the first trip %.1f MiB, after the second %.1f "
            "MiB; heap in use %.1f, %.1f, %.1f MiB; at the end, the allocator's free pages given back: "
            "%.1f MiB resident, %.1f MiB heap in use\n",
            name, r[24].toDouble(), r[60].toDouble(), r[63].toDouble(), r[58].toDouble(), r[61].toDouble(),
            r[64].toDouble(), r.value(65).toDouble(), r.value(66).toDouble());
    }
    if (wanted("switch"))
        std::printf("Switching: two rooms of %d messages held, the page handed from one to the other %d "
                    "times.\n",
                    kMemoryRows, kSwitches);
    for (const char* name : names) {
        if (!wanted("switch"))
            break;
        const std::optional<QList<QByteArray>> w =
            runScene(QCoreApplication::applicationFilePath(), QString::fromLatin1(name),
                     QStringLiteral("switch"), seconds, display.display());
        if (!w) {
            std::fprintf(stderr, "bench_room_scroll: the %s switching run failed\n", name);
            return 1;
        }
        const QList<QByteArray>& r = *w;
        std::printf("%-8s %s hand-overs: first frame of the other room median %.1f ms, max %.1f ms; first "
                    "screen of a held room %.1f ms (%.1f ms of the UI thread's time); the page made in %.1f "
                    "ms before it\n",
                    name, r[40].constData(), r[41].toDouble(), r[43].toDouble(), r[18].toDouble(),
                    r[52].toDouble(), r[50].toDouble());
    }
    return 0;
}
