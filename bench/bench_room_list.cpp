// The room list of a large account: 10,000 rooms with Chinese titles. How long the store takes
// to put a received list in order (de-duplication, projection, newest first), how long the list
// model takes to apply a title filter, and a whole refresh from the reply's bytes to the rows a
// view shows. The goal is under 20 ms for ordering and for filtering, on one core.
#include "base/app_paths.h"
#include "net/im/im_client.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "records/im/im_room_records.h"
#include "records/json_input.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_room_list_entries.h"
#include "state/roomlist/im_store.h"
#include "ui/messaging/room_list_model.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

using namespace vandrel;

namespace {

constexpr int kRooms = 10000;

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

// The "/room.list.v2" reply of the account; `variant` 1 moves a hundred rooms to the top, as a
// half-minute of activity does between two refreshes.
std::string roomListBody(int variant)
{
    BenchSequence random;
    Json rooms = Json::array();
    for (int i = 0; i < kRooms; ++i) {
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
        if (variant == 1 && i % 100 == 7)
            std::snprintf(updatedAt, sizeof updatedAt, "2026-03-14T10:%02d:%02d+08:00", (i / 100) / 60,
                          (i / 100) % 60);
        Json room = Json::object();
        room["room_id"] = "r_" + std::to_string(100000 + i);
        room["title"] = title;
        room["direct_peer_principal"] = direct ? Json("staff:" + std::to_string(2000 + i)) : Json(nullptr);
        room["direct_peer_avatar_url"] =
            direct ? Json("https://cdn.vandrel-files.cn/a/" + std::to_string(i) + ".png") : Json(nullptr);
        room["direct_peer_signature"] = nullptr;
        room["room_type"] = direct ? "direct" : "group";
        room["scene"] = "chat";
        room["phase"] = "active";
        room["group_role"] = direct ? Json(nullptr) : Json("member");
        room["last_seq"] = 1 + random.next(5000);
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
    return Json{{"schema_version", 2}, {"server_time", "2026-03-14T10:00:00Z"}, {"rooms", std::move(rooms)}}
        .dump();
}

// The IM service answering every request with the room list it holds, without a network.
class CannedRoomListTransport final : public ImHttpTransport {
public:
    QString body;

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

QCoro::Task<> markWhenDone(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    QCoro::Task<> watcher = markWhenDone(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A messaging session of the account: the store on the canned service and the model on it.
struct Session {
    std::shared_ptr<CannedRoomListTransport> transport = std::make_shared<CannedRoomListTransport>();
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
        auto cursors = std::make_shared<ImReadCursorStore>(
            PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:7")));
        store = std::make_unique<ImStore>(
            client, cursors, QStringLiteral("staff:7"), [] {}, client);
        model = std::make_unique<RoomListModel>(store.get());
    }

    void refreshWith(const std::string& body)
    {
        transport->body = QString::fromStdString(body);
        runToEnd(store->refresh());
    }
};

const std::string& listBody(int variant)
{
    static const std::array<std::string, 2> bodies = {roomListBody(0), roomListBody(1)};
    return bodies[size_t(variant)];
}

// What a refresh spends before the store sees the list: parsing and decoding the reply.
void BM_DecodeTenThousandRoomReply(benchmark::State& state)
{
    const QByteArray body = QByteArray::fromStdString(listBody(0));
    for (auto _ : state) {
        ImRoomListV2 list = ImRoomListV2::fromJson(*parseOutsideJson(body));
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_DecodeTenThousandRoomReply)->Unit(benchmark::kMillisecond);

// Ordering a received list: one entry per room, projected, newest first.
void BM_OrderTenThousandRooms(benchmark::State& state)
{
    const QList<ImRoomSummaryV2> received = ImRoomListV2::fromJson(Json::parse(listBody(0))).rooms;
    for (auto _ : state) {
        const QList<ImRoomSummaryV2> entries = dedupedRoomListEntries(received);
        QList<ImRoomSummary> rooms;
        rooms.reserve(entries.size());
        for (const ImRoomSummaryV2& entry : entries)
            rooms.append(projectRoomSummary(entry));
        QList<ImRoomSummary> ordered = newestFirst(std::move(rooms));
        benchmark::DoNotOptimize(ordered);
    }
    state.SetItemsProcessed(state.iterations() * kRooms);
}
BENCHMARK(BM_OrderTenThousandRooms)->Unit(benchmark::kMillisecond);

// One change of the title filter, from one query to the next, with the rows it removes and
// inserts.
void BM_FilterTenThousandRooms(benchmark::State& state)
{
    Session session;
    session.refreshWith(listBody(0));
    const std::array<QString, 4> queries = {QStringLiteral("面料"), QString(), QStringLiteral("织里"),
                                            QStringLiteral("张伟")};
    size_t next = 0;
    for (auto _ : state) {
        session.model->setTitleFilter(queries[next++ % queries.size()]);
        benchmark::DoNotOptimize(session.model->count());
    }
    state.SetItemsProcessed(state.iterations() * kRooms);
}
BENCHMARK(BM_FilterTenThousandRooms)->Unit(benchmark::kMillisecond);

// A whole refresh as the 30-second timer runs it: the reply parsed and decoded, the list
// ordered and applied, and the model brought up to date (a hundred rooms moved to the top).
void BM_RefreshTenThousandRooms(benchmark::State& state)
{
    Session session;
    session.refreshWith(listBody(0));
    int variant = 1;
    for (auto _ : state) {
        session.refreshWith(listBody(variant));
        variant = 1 - variant;
        benchmark::DoNotOptimize(session.model->count());
    }
    state.SetItemsProcessed(state.iterations() * kRooms);
}
BENCHMARK(BM_RefreshTenThousandRooms)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The read cursor file of the session would go here; the benchmark reads none and writes none.
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
