// Cost of reading outside JSON through the one entry point: an object of 80,000 distinct keys
// (about 800 KB, what a hostile reply or live frame may carry) against an ordinary 50-message
// history page of a similar order of work per byte. Decoding must stay near-linear in the
// input, so the many-key object should cost about its share of bytes, not seconds.
#include "records/json_input.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

using namespace vandrel;

namespace {

QByteArray manyKeysText(int keys)
{
    QByteArray text = "{";
    text.reserve(keys * 12);
    for (int i = 0; i < keys; ++i) {
        if (i > 0)
            text += ',';
        text += "\"k" + QByteArray::number(i).rightJustified(5, '0') + "\":" + QByteArray::number(i % 10);
    }
    return text + "}";
}

// A history page as the IM service sends it: 50 text, file and agent messages.
QByteArray historyPageText()
{
    Json messages = Json::array();
    for (int i = 0; i < 50; ++i) {
        Json m = Json::object();
        m["room_seq"] = 10000 + i;
        m["msg_id"] = 880000 + i;
        m["room_id"] = "r_fabric_orders";
        m["sender_principal"] = i % 4 == 3 ? "agent:stock-helper" : "u:100" + std::to_string(i % 3);
        m["sender_role"] = i % 4 == 3 ? "agent" : "team";
        m["created_at"] = "2024-05-01T08:" + std::to_string(10 + i % 50) + ":00+08:00";
        m["sensitivity"] = "normal";
        m["source"] = "desktop";
        m["mentions"] = Json::array();
        m["reply"] = nullptr;
        m["restricted"] = false;
        m["policy_version"] = "p3";
        switch (i % 3) {
        case 0:
            m["msg_type"] = "text";
            m["content"] =
                "这批春季面料今天能发货吗？订单号 SO-2024-" + std::to_string(4400 + i) + "，客户在催了。";
            break;
        case 1:
            m["msg_type"] = "file";
            m["content"] = Json{
                {"doc_id", "doc_" + std::to_string(i)},
                {"url", "https://cdn.docs.vandrel-files.cn/d/" + std::to_string(i) + "?sig=abc"},
                {"name", "样衣照片" + std::to_string(i) + ".jpg"},
                {"size", 482133},
                {"mime", "image/jpeg"},
                {"w", 1280},
                {"h", 960}}.dump();
            break;
        default:
            m["msg_type"] = "agent";
            m["content"] =
                Json{{"text", "A-" + std::to_string(i) + " 色号现有库存 1,240 米，其中 300 米已预留。"},
                     {"chips", Json::array({{{"source_type", "erp"},
                                             {"ref", "inv/" + std::to_string(i)},
                                             {"redaction_level", "none"}}})}}
                    .dump();
            break;
        }
        messages.push_back(std::move(m));
    }
    return QByteArray::fromStdString(Json{{"messages", std::move(messages)}, {"has_more", true}}.dump());
}

void parseEach(benchmark::State& state, const QByteArray& text)
{
    for (auto _ : state) {
        std::optional<Json> parsed = parseOutsideJson(text);
        if (!parsed)
            state.SkipWithError("the input was refused");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_ParseObjectOfManyKeys(benchmark::State& state)
{
    const QByteArray text = manyKeysText(int(state.range(0)));
    parseEach(state, text);
    state.counters["keys"] = double(state.range(0));
}
// Doubling the keys must roughly double the time (linear), not quadruple it.
BENCHMARK(BM_ParseObjectOfManyKeys)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);

void BM_ParseHistoryPage(benchmark::State& state) { parseEach(state, historyPageText()); }
BENCHMARK(BM_ParseHistoryPage)->Unit(benchmark::kMicrosecond);

void BM_LookUpEveryKey(benchmark::State& state)
{
    const Json object = *parseOutsideJson(manyKeysText(80000));
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    for (auto _ : state) {
        int sum = 0;
        for (const std::string& key : keys)
            sum += object.find(key)->get<int>();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_LookUpEveryKey)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
