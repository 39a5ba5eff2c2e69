// Twenty video cards in view, as a room shows them: each holds one paused, muted libmpv player
// (1 MiB of demuxer cache) showing its first frame, drawn through libmpv's software render API
// under the software scene graph, offscreen. The counters report the growth of resident
// memory once every card shows its frame (in MiB, all cards and per card), and what is left
// after the cards are gone; the time is that of bringing the twenty up. The clips are small
// generated videos of 640 × 360, each a file of its own.
//
// A long room of video cards is then scrolled through from top to bottom and left, as a user
// leaves a room: the players alive at once, the heap still held and the arenas at the end, the
// resident memory left once the room has gone, and what the allocator still kept of it (what a
// malloc_trim of our own would give back). The program starts as the real one does: it links
// the object that bounds the allocator as the application library loads.
#include "quick_bench_main.h"
#include "records/im/im_file_records.h"
#include "state/room/room_chat_rows.h"
#include "ui/qml_types.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_video_card_state.h"

#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace vandrel;

namespace {

constexpr int kVideoBenchCards = 20;

const QByteArray kVideoBenchScene = R"(
import QtQuick
import Vandrel
Flow {
    width: 1200
    spacing: 8
    Repeater {
        model: videoBodies
        RoomVideoCard {
            required property var modelData
            objectName: "bench-card"
            maxWidth: 220
            media: roomMedia
            body: modelData
        }
    }
}
)";

const QByteArray kVideoBenchListScene = R"(
import QtQuick
import Vandrel
ListView {
    width: 400
    height: 900
    spacing: 8
    model: videoBodies
    delegate: RoomVideoCard {
        required property var modelData
        maxWidth: 232
        media: roomMedia
        body: modelData
    }
}
)";

qint64 videoBenchResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// What the program's allocations hold now, in every arena and in mappings of their own: the
// part of the resident memory that is not merely kept by the allocator for reuse.
qint64 videoBenchHeapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// How many arenas the allocator has made: one per thread that allocated while all others were
// busy, up to eight per processor; each keeps the free memory at its top.
int videoBenchArenas()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (!stream)
        return 0;
    malloc_info(0, stream);
    fclose(stream);
    const int arenas = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
    free(text);
    return arenas;
}

// The card states under `item`, through the visual tree: a Repeater's or a list's delegates
// are not QObject children of the scene.
void videoBenchCollectCards(QQuickItem* item, QList<RoomVideoCardState*>& into)
{
    into += item->findChildren<RoomVideoCardState*>(Qt::FindDirectChildrenOnly);
    for (QQuickItem* child : item->childItems())
        videoBenchCollectCards(child, into);
}

QList<RoomVideoCardState*> videoBenchCards(QQuickItem* root)
{
    QList<RoomVideoCardState*> cards;
    videoBenchCollectCards(root, cards);
    return cards;
}

// A grey 640 × 360 clip of `frames` frames in YUV4MPEG2, which libmpv reads without a codec.
QByteArray videoBenchClip(int frames)
{
    const int w = 640;
    const int h = 360;
    QByteArray video = "YUV4MPEG2 W640 H360 F25:1 Ip A1:1 C420jpeg\n";
    QByteArray frame(w * h, char(120));
    frame.append(QByteArray(w * h / 2, char(128)));
    for (int i = 0; i < frames; ++i)
        video += "FRAME\n" + frame;
    return video;
}

void BM_TwentyVisibleVideoCards(benchmark::State& state)
{
    QTemporaryDir dir;
    QVariantList bodies;
    for (int i = 0; i < kVideoBenchCards; ++i) {
        const QString path = dir.filePath(QStringLiteral("clip-%1.y4m").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(videoBenchClip(25)) < 0) {
            state.SkipWithError("cannot write the clips");
            return;
        }
        RoomChatRow row;
        row.clientMsgId = QStringLiteral("bench-%1").arg(i);
        row.localVideoPath = path;
        row.state = RoomRowState::pending;
        row.progress = 0.5;
        row.msgType = QStringLiteral("file");
        row.mediaKind = ImMediaPresentationKind::video;
        row.fileMeta = ImFileMeta{.docId = QStringLiteral("bench-%1").arg(i),
                                  .name = QStringLiteral("clip.y4m"),
                                  .size = file.size(),
                                  .mime = QStringLiteral("video/x-yuv4mpeg"),
                                  .width = 640,
                                  .height = 360};
        bodies.append(roomMediaBodyOf(row));
    }
    RoomMediaContext media;
    media.setMediaRuntimeAvailableForTesting(true);
    MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
    double growthMiB = 0;
    double leftMiB = 0;
    for (auto _ : state) {
        const qint64 before = videoBenchResidentBytes();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("roomMedia"), &media);
        engine.rootContext()->setContextProperty(QStringLiteral("videoBodies"), bodies);
        auto window = std::make_unique<QQuickWindow>();
        QQmlComponent component(&engine);
        component.setData(kVideoBenchScene, QUrl(QStringLiteral("qrc:/bench/VideoScene.qml")));
        std::unique_ptr<QQuickItem> root(
            qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root) {
            state.SkipWithError("the scene did not load");
            return;
        }
        root->setParentItem(window->contentItem());
        component.completeCreate();
        window->resize(1200, 900);
        window->show();
        const QList<RoomVideoCardState*> cards = videoBenchCards(root.get());
        const QDeadlineTimer deadline(30'000);
        const auto opened = [&cards] {
            return std::all_of(cards.cbegin(), cards.cend(),
                               [](const RoomVideoCardState* card) { return !card->loading(); });
        };
        while (!opened() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (cards.size() != kVideoBenchCards || !opened()
            || std::any_of(cards.cbegin(), cards.cend(),
                           [](const RoomVideoCardState* card) { return card->failed(); })) {
            const auto loading = std::count_if(
                cards.cbegin(), cards.cend(), [](const RoomVideoCardState* card) { return card->loading(); });
            const auto failed = std::count_if(cards.cbegin(), cards.cend(),
                                              [](const RoomVideoCardState* card) { return card->failed(); });
            const std::string why =
                "the cards did not open (libmpv missing?): " + std::to_string(cards.size()) + " cards, "
                + std::to_string(loading) + " loading, " + std::to_string(failed) + " failed";
            state.SkipWithError(why.c_str());
            return;
        }
        // A few frames, so that every surface has drawn its first picture.
        for (int i = 0; i < 5; ++i)
            benchmark::DoNotOptimize(window->grabWindow());
        growthMiB = double(videoBenchResidentBytes() - before) / (1024.0 * 1024.0);
        state.PauseTiming();
        root.reset();
        window.reset();
        // The cores go on the thread pool.
        const QDeadlineTimer settle(2'000);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        leftMiB = double(videoBenchResidentBytes() - before) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
    state.counters["rssGrowthMiB"] = growthMiB;
    state.counters["perCardMiB"] = growthMiB / kVideoBenchCards;
    state.counters["leftAfterMiB"] = leftMiB;
}
BENCHMARK(BM_TwentyVisibleVideoCards)->Iterations(3)->Unit(benchmark::kMillisecond);

// Waits until every card that has a player has opened it (or the deadline passes) and
// answers how many players live.
int videoBenchSettledPlayers(QQuickItem* root)
{
    const QDeadlineTimer deadline(30'000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The delegates that scrolled away are deleted later, as the program's event loop
        // would: processEvents() alone leaves them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<RoomVideoCardState*> cards = videoBenchCards(root);
        if (std::none_of(cards.cbegin(), cards.cend(),
                         [](const RoomVideoCardState* card) { return card->loading(); }))
            break;
    }
    const QList<RoomVideoCardState*> cards = videoBenchCards(root);
    return int(std::count_if(cards.cbegin(), cards.cend(),
                             [](const RoomVideoCardState* card) { return card->playerObject() != nullptr; }));
}

void BM_VideoCardsScrolledAway(benchmark::State& state)
{
    constexpr int kListCards = 120;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.y4m"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(videoBenchClip(5)) < 0) {
        state.SkipWithError("cannot write the clip");
        return;
    }
    file.close();
    QVariantList bodies;
    for (int i = 0; i < kListCards; ++i) {
        RoomChatRow row;
        row.clientMsgId = QStringLiteral("scroll-%1").arg(i);
        row.localVideoPath = path;
        row.state = RoomRowState::pending;
        row.progress = 0.5;
        row.msgType = QStringLiteral("file");
        row.mediaKind = ImMediaPresentationKind::video;
        row.fileMeta = ImFileMeta{.docId = QStringLiteral("scroll-%1").arg(i),
                                  .name = QStringLiteral("clip.y4m"),
                                  .size = file.size(),
                                  .mime = QStringLiteral("video/x-yuv4mpeg"),
                                  .width = 640,
                                  .height = 360};
        bodies.append(roomMediaBodyOf(row));
    }
    RoomMediaContext media;
    media.setMediaRuntimeAvailableForTesting(true);
    MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
    int firstScreen = 0;
    int mostAlive = 0;
    int aliveAtEnd = 0;
    double firstScreenMiB = 0;
    double endMiB = 0;
    double leftMiB = 0;
    double trimmedMiB = 0;
    double heapHeldMiB = 0;
    int arenasLeft = 0;
    int coresAtEnd = 0;
    int arenas = 0;
    for (auto _ : state) {
        const qint64 before = videoBenchResidentBytes();
        const qint64 heapBefore = videoBenchHeapInUseBytes();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("roomMedia"), &media);
        engine.rootContext()->setContextProperty(QStringLiteral("videoBodies"), bodies);
        auto window = std::make_unique<QQuickWindow>();
        QQmlComponent component(&engine);
        component.setData(kVideoBenchListScene, QUrl(QStringLiteral("qrc:/bench/VideoListScene.qml")));
        std::unique_ptr<QQuickItem> root(
            qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root) {
            state.SkipWithError("the list did not load");
            return;
        }
        root->setParentItem(window->contentItem());
        component.completeCreate();
        window->resize(400, 900);
        window->show();
        firstScreen = videoBenchSettledPlayers(root.get());
        benchmark::DoNotOptimize(window->grabWindow());
        firstScreenMiB = double(videoBenchResidentBytes() - before) / (1024.0 * 1024.0);
        if (firstScreen == 0) {
            state.SkipWithError("no card opened its player (libmpv missing?)");
            return;
        }
        mostAlive = firstScreen;
        const qreal end = root->property("contentHeight").toReal() - root->height();
        for (qreal y = 0; y < end;) {
            y = std::min(end, y + root->height());
            root->setProperty("contentY", y);
            mostAlive = std::max(mostAlive, videoBenchSettledPlayers(root.get()));
            benchmark::DoNotOptimize(window->grabWindow());
        }
        // The cores of the players that went are released on the thread pool.
        const QDeadlineTimer settle(2'000);
        while (!settle.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        aliveAtEnd = videoBenchSettledPlayers(root.get());
        coresAtEnd = ArtifactMpvCore::liveCount();
        arenas = videoBenchArenas();
        heapHeldMiB = double(videoBenchHeapInUseBytes() - heapBefore) / (1024.0 * 1024.0);
        endMiB = double(videoBenchResidentBytes() - before) / (1024.0 * 1024.0);
        state.PauseTiming();
        // The room is left: its cards and their players go, the last core's end hands what
        // was freed back to the system (on the thread pool).
        root.reset();
        window.reset();
        const QDeadlineTimer gone(30'000);
        while ((ArtifactMpvCore::liveCount() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0)
               && !gone.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QThreadPool::globalInstance()->waitForDone(10'000);
        leftMiB = double(videoBenchResidentBytes() - before) / (1024.0 * 1024.0);
        arenasLeft = videoBenchArenas();
        // What the allocator still merely kept for reuse (freed, not handed back) once the
        // room was left: what a trim of our own would find.
        malloc_trim(0);
        trimmedMiB = double(videoBenchResidentBytes() - before) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
    state.counters["playersFirstScreen"] = firstScreen;
    state.counters["playersMostAlive"] = mostAlive;
    state.counters["playersAtEnd"] = aliveAtEnd;
    state.counters["coresAtEnd"] = coresAtEnd;
    state.counters["heapHeldAtEndMiB"] = heapHeldMiB;
    state.counters["arenas"] = arenas;
    state.counters["rssFirstScreenMiB"] = firstScreenMiB;
    state.counters["rssAtEndMiB"] = endMiB;
    state.counters["rssLeftMiB"] = leftMiB;
    state.counters["arenasLeft"] = arenasLeft;
    // What a trim would still have handed back after the room was left.
    state.counters["keptAfterLeftMiB"] = leftMiB - trimmedMiB;
}
BENCHMARK(BM_VideoCardsScrolledAway)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The allocator's limits are the program's own: this program links the object that sets them.
int main(int argc, char** argv) { return runQuickBenchmarks(argc, argv); }
