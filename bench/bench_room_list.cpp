// The room list of a large account: 1,000 and 10,000 rooms with Chinese titles, so a cost that
// grows faster than the list shows in the ratio of the two. How long the store takes
// to put a received list in order (de-duplication, projection, newest first), how long the list
// model takes to apply a title filter, a whole refresh from the reply's bytes to the rows a view
// shows (with the preview and avatar backfills it starts), and a save of the read state; and the
// conversation rows of the messaging sidebar: building them all from the store, reading them as
// the store keeps them after a refresh or a live message, ordering them pinned-and-recent first,
// and the sidebar's filters and search over them. The goal at 10,000
// rooms is under 16 ms of the UI thread for each of a refresh, a read and building the rows, on
// one core (a frame): the work of a change in proportion to what changed.
//
// "CPU" is the time the UI thread (the benchmark's thread) spent busy; "Time" includes what
// ran on Qt's thread pool meanwhile. The counters give the requests one refresh makes.
#include "base/app_paths.h"
#include "base/platform/thread_pool.h"
#include "bench_main.h"
#include "net/im/im_client.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "records/im/im_message.h"
#include "records/im/im_room_records.h"
#include "records/json_input.h"
#include "state/roomlist/im_conversation_rows.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_room_list_entries.h"
#include "state/roomlist/im_store.h"
#include "ui/messaging/room_list_model.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

using namespace vandrel;

namespace {

// The account sizes each measure runs at.
void accountSizes(benchmark::internal::Benchmark* bench) { bench->Arg(1000)->Arg(10000); }

// A fixed pseudo-random sequence, so every run sorts the same list.
struct BenchSequence {
    quint64 state = 0x2545F4914F6CDD1DULL;
    quint32 next(quint32 bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state >> 33) % bound;
    }
};

const std::array<const char*, 12> kCustomers = {"杭州织里童装", "广州十三行", "义乌小商品城", "常熟服装城",
                                                "石狮休闲装",   "虎门女装",   "濮院羊毛衫",   "即墨针织",
                                                "湖州童装",     "深圳南油",   "沙河服装",     "四季青市场"};
const std::array<const char*, 10> kTopics = {"春季面料询价", "辅料采购", "样衣打版",   "物流对接",
                                             "月度对账",     "新款上架", "库存盘点群", "工厂跟单",
                                             "售后处理",     "直播选品"};
const std::array<const char*, 12> kPeople = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊",
                                             "赵敏", "黄强", "周婷", "吴斌", "徐丽", "孙浩"};

// The "/room.list.v2" reply of an account of `roomCount` rooms and the head (last seq) of each room. Each
// `generation` past 0 moves a hundred rooms to the top with a new message each, as a half-minute
// of activity does between two refreshes.
struct RoomListReply {
    std::string body;
    QHash<QString, qint64> heads;
};

RoomListReply roomListReply(int generation, int roomCount)
{
    BenchSequence random;
    RoomListReply reply;
    Json rooms = Json::array();
    for (int i = 0; i < roomCount; ++i) {
        const bool direct = random.next(5) == 0;
        std::string title = direct ? std::string(kPeople[random.next(12)]) + std::to_string(i % 97)
                                   : std::string(kCustomers[random.next(12)]) + "·" + kTopics[random.next(10)]
                                         + std::to_string(i);
        // About two months of activity to the minute, so many rooms share a second.
        const int minutes = int(random.next(60 * 24 * 56));
        char updatedAt[32];
        std::snprintf(updatedAt, sizeof updatedAt, "2026-%02d-%02dT%02d:%02d:00+08:00",
                      1 + minutes / (60 * 24 * 28), 1 + (minutes / (60 * 24)) % 28, (minutes / 60) % 24,
                      minutes % 60);
        qint64 lastSeq = 1 + random.next(5000);
        const bool moved = generation > 0 && i % 100 == 7;
        if (moved) {
            const int second = (generation * 100 + i / 100) % (24 * 3600);
            std::snprintf(updatedAt, sizeof updatedAt, "2026-03-15T%02d:%02d:%02d+08:00", second / 3600,
                          (second / 60) % 60, second % 60);
            lastSeq += generation;
        }
        const std::string roomId = "r_" + std::to_string(100000 + i);
        reply.heads.insert(QString::fromStdString(roomId), lastSeq);
        Json room = Json::object();
        room["room_id"] = roomId;
        room["title"] = title;
        room["direct_peer_principal"] = direct ? Json("staff:" + std::to_string(2000 + i)) : Json(nullptr);
        room["direct_peer_avatar_url"] =
            direct ? Json("https://cdn.vandrel-files.cn/a/" + std::to_string(i) + ".png") : Json(nullptr);
        room["direct_peer_signature"] = nullptr;
        room["room_type"] = direct ? "direct" : "group";
        room["scene"] = "chat";
        room["phase"] = "active";
        room["group_role"] = direct ? Json(nullptr) : Json("member");
        room["last_seq"] = lastSeq;
        room["unread_message_count"] = random.next(4) == 0 ? random.next(30) : 0;
        room["mention_me_unread_seq"] = nullptr;
        room["mention_all_unread_seq"] = nullptr;
        room["updated_at"] = updatedAt;
        room["pinned_at"] = nullptr;
        room["muted"] = random.next(10) == 0;
        room["hidden"] = random.next(50) == 0;
        room["terminal"] = nullptr;
        rooms.push_back(std::move(room));
    }
    reply.body =
        Json{{"schema_version", 2}, {"server_time", "2026-03-14T10:00:00Z"}, {"rooms", std::move(rooms)}}
            .dump();
    return reply;
}

// The IM service of the account, without a network: every request gets the answer of its own
// path (the room list, a room's newest message, a room's members, a read), and is counted. The
// answers are made before the measure starts (load), so what is measured is the client's work
// on the bytes a server sends, not the making of those bytes; the bytes come as they come off
// the wire, their decoding left to the client, as the network transport does.
class CannedImService final : public ImHttpTransport {
public:
    QHash<QString, int> requests;

    int requestsTo(const char* path) const { return requests.value(QString::fromLatin1(path)); }

    // Takes `reply` as the account's state: the list's bytes and each room's newest page (made
    // again only for the rooms whose head moved) and members.
    void load(const RoomListReply& reply)
    {
        m_list = QByteArray::fromStdString(reply.body);
        for (auto head = reply.heads.cbegin(); head != reply.heads.cend(); ++head) {
            auto page = m_pages.find(head.key());
            if (page == m_pages.end() || page->first != head.value())
                m_pages.insert(head.key(), {head.value(), newestPage(head.key(), head.value())});
            if (!m_members.contains(head.key()))
                m_members.insert(head.key(), members(head.key()));
        }
    }

    QCoro::Task<ImHttpResponse> send(QByteArray method, QUrl url, Headers headers,
                                     std::optional<QByteArray> body,
                                     std::chrono::milliseconds timeout) override
    {
        ImHttpByteResponse reply = co_await sendForBytes(std::move(method), std::move(url),
                                                         std::move(headers), std::move(body), timeout);
        co_return ImHttpResponse{reply.status, QString::fromUtf8(reply.body), {}};
    }
    QCoro::Task<ImHttpByteResponse> sendForBytes(QByteArray, QUrl url, Headers, std::optional<QByteArray>,
                                                 std::chrono::milliseconds) override
    {
        const QString path = url.path();
        ++requests[path];
        const QString roomId = QUrlQuery(url).queryItemValue(QStringLiteral("room_id"));
        if (path == QLatin1String("/room.list.v2"))
            co_return ImHttpByteResponse{200, m_list, {}};
        if (path == QLatin1String("/history.paginate"))
            co_return ImHttpByteResponse{200, m_pages.value(roomId).second, {}};
        if (path == QLatin1String("/member.list"))
            co_return ImHttpByteResponse{200, m_members.value(roomId), {}};
        if (path == QLatin1String("/room.read"))
            co_return ImHttpByteResponse{200, QByteArrayLiteral("{}"), {}};
        co_return ImHttpByteResponse{404, QByteArrayLiteral(R"({"error":"not found"})"), {}};
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl, Headers, std::shared_ptr<QIODevice>, qint64,
                                         std::chrono::milliseconds) override
    {
        co_return ImHttpResponse{404, {}, {}};
    }

private:
    static QByteArray newestPage(const QString& roomId, qint64 head)
    {
        const Json message{{"room_seq", head},
                           {"msg_id", head * 10},
                           {"room_id", roomId.toStdString()},
                           {"msg_type", "text"},
                           {"sender_role", "team"},
                           {"sender_principal", "staff:2001"},
                           {"content", "春季面料的报价单已经发到群里，请确认交期"},
                           {"created_at", "2026-03-14T10:00:00Z"}};
        return QByteArray::fromStdString(
            Json{{"messages", Json::array({message})}, {"has_more", true}}.dump());
    }
    static QByteArray members(const QString& roomId)
    {
        Json list = Json::array();
        for (int k = 0; k < 3; ++k)
            list.push_back(Json{{"principal", "staff:" + std::to_string(2001 + k)},
                                {"role", "team"},
                                {"status", 0},
                                {"membership_epoch", 1},
                                {"display_name_snapshot", std::string(kPeople[size_t(k)])},
                                {"room_id", roomId.toStdString()}});
        return QByteArray::fromStdString(list.dump());
    }

    QByteArray m_list;
    // Each room's head and the page of its newest message.
    QHash<QString, std::pair<qint64, QByteArray>> m_pages;
    QHash<QString, QByteArray> m_members;
};

QCoro::Task<> markWhenDone(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

// Runs the UI thread's event loop until `task` ends, sleeping while it waits for the thread pool,
// so the benchmark's CPU time is the UI thread's own.
void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    QCoro::Task<> watcher = markWhenDone(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

PrincipalCacheNamespace benchNamespace()
{
    return PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:7"));
}

// A messaging session of the account: the store on the canned service and the model on it.
struct Session {
    std::shared_ptr<CannedImService> transport = std::make_shared<CannedImService>();
    std::shared_ptr<ImReadCursorStore> cursors = std::make_shared<ImReadCursorStore>(benchNamespace());
    std::shared_ptr<ImClient> client;
    std::unique_ptr<ImStore> store;
    std::unique_ptr<RoomListModel> model;

    Session()
    {
        ImRequestPipeline::Settings settings;
        settings.baseUrl = QStringLiteral("https://im.vandrel.invalid");
        settings.accessToken = QStringLiteral("bench-token");
        settings.transport = transport;
        client = std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(settings));
        store = std::make_unique<ImStore>(
            client, cursors, QStringLiteral("staff:7"), [] {}, client);
        model = std::make_unique<RoomListModel>(store.get());
    }

    // The service answers with `reply` from now on; made outside any measure.
    void load(const RoomListReply& reply) { transport->load(reply); }
    void refresh() { runToEnd(store->refresh()); }
    void refreshWith(const RoomListReply& reply)
    {
        load(reply);
        refresh();
    }
};

const std::string& listBody(int roomCount)
{
    static QHash<int, std::string> bodies;
    if (!bodies.contains(roomCount))
        bodies.insert(roomCount, roomListReply(0, roomCount).body);
    return bodies[roomCount];
}

// What a refresh spends before the store sees the list: parsing and decoding the reply.
void BM_DecodeRoomListReply(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    const QByteArray body = QByteArray::fromStdString(listBody(rooms));
    for (auto _ : state) {
        ImRoomListV2 list = ImRoomListV2::fromJson(*parseOutsideJson(body));
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_DecodeRoomListReply)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// Ordering a received list: one entry per room, projected, newest first.
void BM_OrderRooms(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    const QList<ImRoomSummaryV2> received = ImRoomListV2::fromJson(Json::parse(listBody(rooms))).rooms;
    for (auto _ : state) {
        const QList<ImRoomSummaryV2> entries = dedupedRoomListEntries(received);
        QList<ImRoomSummary> projected;
        projected.reserve(entries.size());
        for (const ImRoomSummaryV2& entry : entries)
            projected.append(projectRoomSummary(entry));
        QList<ImRoomSummary> ordered = newestFirst(std::move(projected));
        benchmark::DoNotOptimize(ordered);
    }
    state.SetItemsProcessed(state.iterations() * rooms);
}
BENCHMARK(BM_OrderRooms)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// One change of the title filter, from one query to the next, with the rows it removes and
// inserts.
void BM_FilterRooms(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    const std::array<QString, 4> queries = {QStringLiteral("面料"), QString(), QStringLiteral("织里"),
                                            QStringLiteral("张伟")};
    size_t next = 0;
    for (auto _ : state) {
        session.model->setTitleFilter(queries[next++ % queries.size()]);
        benchmark::DoNotOptimize(session.model->count());
    }
    state.SetItemsProcessed(state.iterations() * rooms);
}
BENCHMARK(BM_FilterRooms)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// A whole refresh as the 30-second timer runs it: the reply parsed and decoded, the list
// ordered and applied, the model brought up to date, and the previews of the hundred rooms
// that moved fetched.
void BM_RefreshRooms(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    int generation = 0;
    QHash<QString, int> before = session.transport->requests;
    for (auto _ : state) {
        state.PauseTiming();
        session.load(roomListReply(++generation, rooms));
        state.ResumeTiming();
        session.refresh();
        benchmark::DoNotOptimize(session.model->count());
    }
    const auto perRefresh = [&](const char* path) {
        return double(session.transport->requestsTo(path) - before.value(QString::fromLatin1(path)))
               / double(state.iterations());
    };
    state.counters["history"] = perRefresh("/history.paginate");
    state.counters["members"] = perRefresh("/member.list");
    state.SetItemsProcessed(state.iterations() * rooms);
}
BENCHMARK(BM_RefreshRooms)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// The first refresh of a session: every room's preview and every group room's avatar tiles
// are fetched after the list.
void BM_FirstRefreshRooms(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    const RoomListReply reply = roomListReply(0, rooms);
    int history = 0;
    int members = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        session->load(reply);
        state.ResumeTiming();
        session->refresh();
        state.PauseTiming();
        history += session->transport->requestsTo("/history.paginate");
        members += session->transport->requestsTo("/member.list");
        session.reset();
        state.ResumeTiming();
    }
    state.counters["history"] = double(history) / double(state.iterations());
    state.counters["members"] = double(members) / double(state.iterations());
}
BENCHMARK(BM_FirstRefreshRooms)->Apply(accountSizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The conversation rows of the whole account, every one built afresh from the store after a
// refresh (with the previews and the group tiles the backfills brought), as the first read of a
// session does.
void BM_BuildConversationRows(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    for (auto _ : state) {
        QList<ConversationRow> rows = buildImConversationRows(*session.store);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(buildImConversationRows(*session.store).size());
    state.SetItemsProcessed(state.iterations() * rooms);
}
BENCHMARK(BM_BuildConversationRows)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// The conversation rows as the home page reads them after each change of the store (the badge,
// the notices, the sidebar): after a refresh that moved a hundred rooms (the refresh itself not
// measured), or after one live message.
void BM_ConversationRowsAfterRefresh(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    benchmark::DoNotOptimize(imConversationRows(*session.store));
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.refreshWith(roomListReply(++generation, rooms));
        state.ResumeTiming();
        QList<ConversationRow> rows = imConversationRows(*session.store);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * rooms);
}
// Each iteration's refresh, outside the measure, takes far longer than the measure.
BENCHMARK(BM_ConversationRowsAfterRefresh)
    ->Apply(accountSizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_ConversationRowsAfterLiveMessage(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    benchmark::DoNotOptimize(imConversationRows(*session.store));
    qint64 seq = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        const Json message{{"room_seq", ++seq},         {"msg_id", seq * 10},
                           {"room_id", "r_100007"},     {"msg_type", "text"},
                           {"sender_role", "team"},     {"sender_principal", "staff:2001"},
                           {"content", "样衣已经寄出"}, {"created_at", "2026-03-15T10:00:00Z"}};
        session.store->applyLiveMessage(QStringLiteral("r_100007"), ImMessage::fromJson(message));
        state.ResumeTiming();
        QList<ConversationRow> rows = imConversationRows(*session.store);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * rooms);
}
BENCHMARK(BM_ConversationRowsAfterLiveMessage)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// Ordering the rows pinned first, then newest, then by id; a tenth of the rooms pinned.
void BM_SortConversationRows(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    QList<ConversationRow> rows = imConversationRows(*session.store);
    BenchSequence random;
    // Shuffled, so the sort has work to do whatever order the store keeps.
    for (qsizetype i = rows.size() - 1; i > 0; --i)
        rows.swapItemsAt(i, qsizetype(random.next(quint32(i + 1))));
    for (qsizetype i = 0; i < rows.size(); i += 10)
        rows[i].pinned = true;
    for (auto _ : state) {
        QList<ConversationRow> ordered = recentFirstConversations(rows);
        benchmark::DoNotOptimize(ordered);
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_SortConversationRows)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// What the messaging sidebar runs on every change of its toolbar: the group filter, the read
// filter, the search box's text and the order, over the whole account.
void BM_FilterAndSearchConversationRows(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    const QList<ConversationRow> rows = imConversationRows(*session.store);
    const std::array<QString, 4> queries = {QStringLiteral("面料"), QString(), QStringLiteral("织里"),
                                            QStringLiteral("报价单")};
    const std::array<ConversationFilter, 3> groups = {ConversationFilter::all, ConversationFilter::group,
                                                      ConversationFilter::direct};
    size_t next = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        const size_t turn = next++;
        const ConversationReadFilter read =
            turn % 2 ? ConversationReadFilter::unread : ConversationReadFilter::all;
        QList<ConversationRow> visible = recentFirstConversations(searchImConversations(
            filterConversationsByRead(filterConversations(rows, groups[turn % groups.size()]), read),
            queries[turn % queries.size()]));
        shown += visible.size();
        benchmark::DoNotOptimize(visible);
    }
    state.counters["shown"] = double(shown) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_FilterAndSearchConversationRows)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// What the UI thread spends on one trip of a small piece of work to the thread pool and back
// (a preview's page is decoded there): the trip, not the work.
QCoro::Task<> poolTrips(int trips)
{
    for (int i = 0; i < trips; ++i) {
        const int echoed = co_await runOnThreadPool([i] { return i; });
        benchmark::DoNotOptimize(echoed);
    }
}

void BM_ThreadPoolTrip(benchmark::State& state)
{
    for (auto _ : state)
        runToEnd(poolTrips(100));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ThreadPoolTrip)->Unit(benchmark::kMillisecond);

// The read cursors of every room of the account.
QHash<QString, qint64> everyRoomRead(int bump, int rooms)
{
    QHash<QString, qint64> cursors;
    const RoomListReply reply = roomListReply(0, rooms);
    for (auto it = reply.heads.cbegin(); it != reply.heads.cend(); ++it)
        cursors.insert(it.key(), it.value() + bump);
    return cursors;
}

// One save of the read state of every room, one cursor moved.
void BM_SaveReadState(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    ImReadCursorStore store(benchNamespace());
    QHash<QString, qint64> cursors = everyRoomRead(0, rooms);
    const QSet<QString> marked{QStringLiteral("r_100003"), QStringLiteral("r_100004")};
    runToEnd(store.save(cursors, marked));
    qint64 seq = 10000;
    for (auto _ : state) {
        cursors.insert(QStringLiteral("r_100007"), ++seq);
        runToEnd(store.save(cursors, marked));
    }
}
BENCHMARK(BM_SaveReadState)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

// The user reads a room of the account: the cursor moves and is saved, the read
// is posted, and the service's answer is applied (and saved) too.
void BM_MarkRead(benchmark::State& state)
{
    const int rooms = int(state.range(0));
    {
        ImReadCursorStore seed(benchNamespace());
        runToEnd(seed.save(everyRoomRead(0, rooms)));
    }
    Session session;
    session.refreshWith(roomListReply(0, rooms));
    qint64 seq = 10000;
    for (auto _ : state) {
        // The canned service answers the read at once: its answer is saved before the read's
        // own save, which markRead awaits.
        runToEnd(session.store->markRead(QStringLiteral("r_100007"), ++seq));
    }
}
BENCHMARK(BM_MarkRead)->Apply(accountSizes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The read cursor file of the session would go here; the benchmark reads none and writes none.
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());
    return runBenchmarks(argc, argv);
}
