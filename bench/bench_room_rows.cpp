// One open room holding 2,000 messages: how long the room takes to take in one new live message
// and rebuild every row it shows (the rebuild runs after every change of the room).
#include "bench_main.h"
#include "net/im/im_room_api.h"
#include "net/im/im_room_channel.h"
#include "records/im/im_history.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "state/room/room_chat_controller.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <stdexcept>

using namespace vandrel;

namespace {

constexpr qint64 kHeldMessages = 2000;

ImMessage benchRowMessage(qint64 seq)
{
    ImMessage message;
    message.roomSeq = seq;
    message.msgId = seq * 10;
    message.roomId = QStringLiteral("r1");
    message.senderRole = QStringLiteral("team");
    message.createdAt = QStringLiteral("2026-03-14T10:00:00Z");
    message.senderPrincipal = seq % 3 == 0 ? QStringLiteral("staff:me") : QStringLiteral("staff:other");
    if (seq % 10 == 0) {
        message.msgType = QStringLiteral("file");
        message.content =
            QStringLiteral(
                R"({"doc_id":"d%1","url":"https://files.example/d%1","name":"报价单%1.pdf","size":1200,"mime":"application/pdf"})")
                .arg(seq);
    } else {
        message.msgType = QStringLiteral("text");
        message.content = QStringLiteral("春季面料询价 第%1条，请尽快确认交期和单价").arg(seq);
    }
    return message;
}

// The room's history: one page holding every message.
class BenchRowsApi final : public ImApi {
public:
    QCoro::Task<ImHistoryPage> historyPaginate(QString, qint64, std::optional<qint64>) override
    {
        ImHistoryPage page;
        for (qint64 seq = 1; seq <= kHeldMessages; ++seq)
            page.messages.append(benchRowMessage(seq));
        co_return page;
    }
    QCoro::Task<QList<ImMember>> memberList(QString) override { co_return QList<ImMember>{}; }
    QCoro::Task<ImBundleDetail> bundleDetail(qint64) override { throw std::logic_error("bundleDetail"); }
    QCoro::Task<ImWsTicket> wsTicket(QString) override { throw std::logic_error("wsTicket"); }
    QCoro::Task<ImDirectRoom> directEnsure(QString) override { throw std::logic_error("directEnsure"); }
    std::unique_ptr<ImRoomChannel> openRoom(QString, qint64, MessageHandler, FatalHandler) override
    {
        throw std::logic_error("openRoom");
    }
};

// A live channel that stays connected and keeps the handler the room gave it.
class BenchRowsChannel final : public ImRoomChannel {
public:
    bool connected() const override { return true; }
    bool send(const QString&, const QString&, const QList<ImMention>&, const std::optional<QString>&,
              std::optional<qint64>) override
    {
        return true;
    }
    bool ack(qint64) override { return true; }
    QCoro::Task<> close() override { co_return; }
};

void BM_RoomRowsAfterOneNewMessage(benchmark::State& state)
{
    ImApi::MessageHandler deliver;
    RoomChatSetup setup;
    setup.apis.api = std::make_shared<BenchRowsApi>();
    setup.roomId = QStringLiteral("r1");
    setup.title = QStringLiteral("采购群");
    setup.myPrincipal = QStringLiteral("staff:me");
    setup.hooks.openChannel = [&deliver](QString, qint64, ImApi::MessageHandler onMessage,
                                         ImApi::FatalHandler) {
        deliver = std::move(onMessage);
        return std::unique_ptr<ImRoomChannel>(std::make_unique<BenchRowsChannel>());
    };
    RoomChatController room(std::move(setup));
    QCoro::Task<> attached = room.attach();
    if (room.messages().size() != size_t(kHeldMessages) || !deliver) {
        state.SkipWithError("the room did not load its history");
        return;
    }
    // Each round the same newest message arrives again: it replaces the held one, so the room
    // keeps 2,001 messages and every round rebuilds all rows.
    const ImMessage incoming = benchRowMessage(kHeldMessages + 1);
    for (auto _ : state) {
        deliver(incoming);
        benchmark::DoNotOptimize(room.rows().size());
    }
    state.counters["rows"] = double(room.rows().size());
}

BENCHMARK(BM_RoomRowsAfterOneNewMessage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
