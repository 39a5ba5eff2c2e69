// Cost of one "/history.paginate" reply of 50 messages: JSON parsing, lenient decoding, the
// room-list preview of every message (which reads file contents and artifact descriptors),
// and encoding the page back.
#include "records/im/im_history.h"
#include "records/im/im_url_allow_lists.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <string>

using namespace vandrel;

namespace {

// Builds one fixed page of fifty chat messages and times the stages it goes through: parsing,
// decoding into ImHistoryPage, making preview texts, and encoding back to JSON. message() picks a
// kind from the index, on top of the fields baseMessage() fills, and pageText() joins the results
// once into the text that the benchmarks share. These allow lists are global state: a benchmark
// that installs them must clear them on every way out, so that the next one does not inherit them.
// The file links in the fixture use these hosts or subdomains of them.
const ImUrlAllowLists kAllowLists({QStringLiteral("docs.vandrel-files.cn")},
                                  QStringLiteral("vod.vandrel-media.cn"));

// Principal and role are read with the same index, so the two tables must stay parallel: message 6
// gets u:1003 with the role team.
Json sender(Json message, int i)
{
    static const char* const kPeople[] = {"u:1001", "u:1002", "u:1003", "agent:stock-helper"};
    static const char* const kRoles[] = {"requester", "team", "team", "agent"};
    message["sender_principal"] = kPeople[i % 4];
    message["sender_role"] = kRoles[i % 4];
    return message;
}

// Fills the fields common to all kinds; message() then overwrites some of them, such as mentions
// and reply. Sequence and id both rise with i, which lets a reply or a trigger name another
// message by arithmetic alone.
Json baseMessage(int i, const char* type)
{
    Json message = Json::object();
    message["room_seq"] = 10000 + i;
    message["msg_id"] = 880000 + i;
    message["room_id"] = "r_fabric_orders";
    message["msg_type"] = type;
    // The minute runs from 10 to 59, so it has two digits for any index without padding, and the
    // fifty messages get rising times.
    message["created_at"] = "2024-05-01T08:" + std::to_string(10 + i % 50) + ":00+08:00";
    message["sensitivity"] = "normal";
    message["source"] = "desktop";
    message["mentions"] = Json::array();
    message["reply"] = nullptr;
    message["restricted"] = false;
    message["policy_version"] = "p3";
    return sender(std::move(message), i);
}

// Returns the file as JSON text, which the message carries as a string inside its own JSON, so
// reading a file message takes a second parse. The indexes that reach this, those ending in 5 or
// 6, give four images, three videos and three voice notes on the page.
std::string fileContent(int i)
{
    Json file = Json::object();
    switch (i % 3) {
    case 0:
        file["doc_id"] = "doc_" + std::to_string(i);
        file["url"] = "https://cdn.docs.vandrel-files.cn/d/" + std::to_string(i) + "?sig=abc";
        file["name"] = "样衣照片" + std::to_string(i) + ".jpg";
        file["size"] = 482133;
        file["mime"] = "image/jpeg";
        file["w"] = 1280;
        file["h"] = 960;
        break;
    case 1:
        file["vod_file_id"] = "vod_" + std::to_string(i);
        file["url"] = "https://play.vod.vandrel-media.cn/v/" + std::to_string(i) + ".mp4";
        file["name"] = "面料展示.mp4";
        file["size"] = 18874368;
        file["mime"] = "video/mp4";
        break;
    default:
        file["doc_id"] = "doc_" + std::to_string(i);
        file["url"] = "https://docs.vandrel-files.cn/d/" + std::to_string(i);
        file["name"] = "语音消息.m4a";
        file["size"] = 64000;
        file["mime"] = "audio/mp4";
        file["kind"] = "voice";
        file["duration_ms"] = 12000;
        break;
    }
    return file.dump();
}

// Also JSON in a string under the type "file", but with an artifact id and no link, so a reader
// has to tell the two forms apart by their fields.
std::string descriptorContent(int i)
{
    Json descriptor = Json::object();
    descriptor["schema_version"] = 1;
    descriptor["artifact_id"] = "art_" + std::to_string(i);
    descriptor["name"] = "五月库存报表.xlsx";
    descriptor["mime"] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    descriptor["size"] = 73421;
    descriptor["sha256"] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    descriptor["render_type"] = "spreadsheet";
    descriptor["capabilities"] = Json::array({"download", "preview"});
    return descriptor.dump();
}

// A realistic mix: mostly text (some with mentions, replies and links), files, agent
// answers, an artifact, a forwarded bundle, agent status and recall rows.
Json message(int i)
{
    // Fifty messages make five full turns of this switch. Cases 8 and 9 split again on i % 20, so
    // their variants alternate from one turn to the next.
    switch (i % 10) {
    case 0:
    case 1:
    case 2: {
        Json m = baseMessage(i, "text");
        m["content"] =
            "这批春季面料今天能发货吗？订单号 SO-2024-" + std::to_string(4400 + i) + "，客户在催了。";
        m["corr_id"] = "c-" + std::to_string(i);
        return m;
    }
    case 3: {
        Json m = baseMessage(i, "text");
        m["content"] = "@库存助手 查一下 A-" + std::to_string(i) + " 色号的库存";
        m["mentions"] = Json::array({{{"kind", "agent"}, {"id", "stock-helper"}, {"display", "库存助手"}}});
        // Points at the message just before: for i = 3 that is id 880002 and sequence 10002, a
        // plain text from case 2.
        m["reply"] = {{"msg_id", 880000 + i - 1},
                      {"room_seq", 10000 + i - 1},
                      {"sender_principal", "u:1002"},
                      {"sender_display", "李四"},
                      {"excerpt", "这批春季面料今天能发货吗？"},
                      {"excerpt_restricted", false}};
        return m;
    }
    case 4: {
        Json m = baseMessage(i, "agent");
        Json envelope = {{"text", "A-" + std::to_string(i) + " 色号现有库存 1,240 米，其中 300 米已预留。"},
                         {"chips", Json::array({{{"source_type", "erp"},
                                                 {"ref", "inv/" + std::to_string(i)},
                                                 {"redaction_level", "none"}}})}};
        // The answer is dumped to a string as well, so its text and chips need a parse of their
        // own.
        m["content"] = envelope.dump();
        return m;
    }
    case 5:
    case 6: {
        Json m = baseMessage(i, "file");
        m["content"] = fileContent(i);
        // Must match the default branch of fileContent(), the one that makes voice notes; i = 5 is
        // the first to get a transcript.
        if (i % 3 == 2)
            m["voice_transcript"] = {{"status", "done"}, {"text", "明天上午十点前送到仓库"}};
        m["listened"] = i % 2 == 0;
        return m;
    }
    case 7: {
        Json m = baseMessage(i, "file");
        m["content"] = descriptorContent(i);
        return m;
    }
    case 8: {
        // The type is chosen by the same test as the content below, and the two must change
        // together. Messages 8, 28 and 48 are bundles; 18 and 38 are a bare link between spaces.
        Json m = baseMessage(i, i % 20 == 8 ? "forward_bundle" : "text");
        if (i % 20 == 8) {
            m["content"] = "张三和李四的聊天记录";
            m["bundle_preview"] =
                Json::array({{{"sender_display_name", "张三"}, {"summary", "报价单发你了"}},
                             {{"sender_display_name", "李四"}, {"summary", "[图片]"}},
                             {{"sender_display_name", "张三"}, {"summary", "好的，明天确认"}}});
        } else {
            m["content"] = "  https://docs.vandrel-files.cn/share/" + std::to_string(i) + "  ";
        }
        return m;
    }
    default: {
        Json m = baseMessage(i, "text");
        // Messages 9, 29 and 49 are recalled; 19 and 39 have empty content and carry an agent
        // status instead.
        if (i % 20 == 9) {
            m["content"] = "这条消息已撤回";
            m["recalled"] = {{"actor_principal", "u:1001"},
                             {"actor_display", "张三"},
                             {"sender_principal", "u:1001"},
                             {"sender_display", "张三"}};
        } else {
            m["content"] = "";
            m["system"] = {{"v", 1},
                           {"event_type", "system.agent_status"},
                           {"actor", {{"principal", "agent:stock-helper"}}},
                           {"targets", Json::array()},
                           {"agent_status",
                            {{"invocation_id", "inv-" + std::to_string(i)},
                             {"attempt", 1},
                             {"agent_id", "stock-helper"},
                             {"trigger_event_id", "ev-" + std::to_string(i)},
                             {"trigger_room_seq", 10000 + i - 6},
                             {"state", "done"}}}};
        }
        return m;
    }
    }
}

const std::string& pageText()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The benchmarks call this before their loops, which keeps the building out of the
    // timings.
    static const std::string text = [] {
        Json messages = Json::array();
        for (int i = 0; i < 50; ++i)
            messages.push_back(message(i));
        Json page = Json::object();
        page["messages"] = std::move(messages);
        page["has_more"] = true;
        return page.dump();
    }();
    return text;
}

void BM_ParseAndDecodeHistoryPage(benchmark::State& state)
{
    ImUrlAllowLists::setInstance(&kAllowLists);
    const std::string& text = pageText();
    for (auto _ : state) {
        ImHistoryPage page = ImHistoryPage::fromJson(Json::parse(text));
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // The 50 repeats the number of messages pageText() puts on the page and has to follow it.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 50);
    ImUrlAllowLists::setInstance(nullptr);
}
BENCHMARK(BM_ParseAndDecodeHistoryPage);

void BM_DecodeParsedHistoryPage(benchmark::State& state)
{
    // Parsed once outside the loop; the difference from the benchmark above is roughly the cost of
    // parsing.
    const Json parsed = Json::parse(pageText());
    for (auto _ : state) {
        ImHistoryPage page = ImHistoryPage::fromJson(parsed);
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 50);
}
BENCHMARK(BM_DecodeParsedHistoryPage);

// The room list asks every new message for its preview; file messages decode their content.
void BM_PreviewTextsOfPage(benchmark::State& state)
{
    ImUrlAllowLists::setInstance(&kAllowLists);
    const ImHistoryPage page = ImHistoryPage::fromJson(Json::parse(pageText()));
    // Every file in the fixture must be readable, or this would time the refusal path.
    for (const ImMessage& m : page.messages) {
        // The literal must stay equal to the text previewText() gives for a message it cannot
        // read, or this check no longer catches one.
        if (m.previewText() == QStringLiteral("[不支持的消息]")) {
            state.SkipWithError("fixture holds an unreadable file message");
            // This early return skips the clearing at the end, so it has to clear the lists
            // itself.
            ImUrlAllowLists::setInstance(nullptr);
            return;
        }
    }
    for (auto _ : state) {
        for (const ImMessage& m : page.messages) {
            QString preview = m.previewText();
            benchmark::DoNotOptimize(preview);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * page.messages.size());
    ImUrlAllowLists::setInstance(nullptr);
}
BENCHMARK(BM_PreviewTextsOfPage);

void BM_EncodeHistoryPage(benchmark::State& state)
{
    const ImHistoryPage page = ImHistoryPage::fromJson(Json::parse(pageText()));
    for (auto _ : state) {
        // Covers both steps, building the JSON tree from the page and writing it out as text.
        std::string text = page.toJson().dump();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * page.messages.size());
}
BENCHMARK(BM_EncodeHistoryPage);

} // namespace

BENCHMARK_MAIN();
