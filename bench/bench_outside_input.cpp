// What a hostile server's large answers cost on the UI thread: a Pellum sign-in reply and a
// stored Pellum session of 45,000 base addresses (1 MiB), Pellum answer streams of thousands of
// artifacts or of hundreds of MiB of text, and the prune of a transcript cache of 40,000 entries.
// Each must cost about its share of the input's bytes, never seconds, and a stream past its
// limits must be refused at once, holding no more than the limit. Run the text case alone
// (--benchmark_filter=Text) to read its peak resident memory.
#include "records/assistant/pellum_ai_stream.h"
#include "records/provider/pellum_confc_reply.h"
#include "records/provider/pellum_session.h"
#include "state/devicehub/offline_cache_store.h"
#include "state/devicehub/transcript_cache.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QSet>
#include <QString>

#include <sys/resource.h>

#include <string>

using namespace vandrel;

namespace {

constexpr int kManyAddresses = 45000;

// Distinct addresses of about 22 bytes each: 45,000 of them fill a 1 MiB reply.
Json manyPellumAddresses(int count)
{
    Json urls = Json::array();
    for (int i = 0; i < count; ++i)
        urls.push_back("https://e" + std::to_string(i) + ".pel.cn/");
    return urls;
}

// A login reply's body whose "pellumUrls" lists `count` addresses.
QString pellumLoginReply(int count)
{
    Json extProps = Json::object();
    extProps["bizUnitId"] = 7;
    extProps["pellumUrls"] = manyPellumAddresses(count);
    Json data = Json::object();
    data["sessionId"] = "sess-1";
    data["userId"] = 42;
    data["userName"] = "王";
    data["extProps"] = std::move(extProps);
    Json envelope = Json::object();
    envelope["code"] = 0;
    envelope["data"] = std::move(data);
    return QString::fromStdString(envelope.dump());
}

// The stored session record as it reads back at every start, with `count` addresses.
QString pellumStoredRecord(int count)
{
    Json record = Json::object();
    record["version"] = 1;
    record["sessionId"] = "sess-1";
    record["userId"] = "42";
    record["displayName"] = "王";
    record["bizUnitId"] = 7;
    record["bizTenantSn"] = nullptr;
    record["pellumBaseUrls"] = manyPellumAddresses(count);
    record["selectedPellumBaseUrl"] = "https://e0.pel.cn/";
    return QString::fromStdString(record.dump());
}

void BM_PellumSignInReplyManyAddresses(benchmark::State& state)
{
    const PellumConfcHttpResponse response{.statusCode = 200, .body = pellumLoginReply(int(state.range(0)))};
    for (auto _ : state) {
        ParsedPellumSession parsed =
            PellumConfcReply::parseSession(PellumConfcReply::dataOf(response, false));
        state.counters["kept"] = double(parsed.session.pellumBaseUrls().size());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["replyBytes"] = double(response.body.toUtf8().size());
}
BENCHMARK(BM_PellumSignInReplyManyAddresses)->Arg(kManyAddresses)->Unit(benchmark::kMillisecond);

void BM_PellumStoredSessionManyAddresses(benchmark::State& state)
{
    const QString record = pellumStoredRecord(int(state.range(0)));
    for (auto _ : state) {
        PellumSessionLoadResult loaded = decodePellumSessionRecord(record);
        if (!loaded.session)
            state.SkipWithError("the stored session did not load");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_PellumStoredSessionManyAddresses)->Arg(kManyAddresses)->Unit(benchmark::kMillisecond);

QByteArray pellumArtifactJson(int id)
{
    return R"({"schema_version":1,"artifact_id":"art_)" + QByteArray::number(id)
           + R"(","name":"chart.png","mime":"image/png","size":2048,)"
             R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
             R"("render_type":"image","capabilities":["download","preview"]})";
}

// `artifacts` distinct artifacts, three to an event (what one event may carry), then "done".
QList<QByteArray> pellumArtifactLines(int artifacts)
{
    QList<QByteArray> lines;
    for (int first = 0; first < artifacts; first += 3) {
        QByteArray line = R"(data: {"type":"meta","artifacts":[)";
        for (int id = first; id < first + 3 && id < artifacts; ++id)
            line += (id > first ? "," : "") + pellumArtifactJson(id);
        lines.append(line + "]}");
    }
    lines.append(R"(data: {"type":"done"})");
    return lines;
}

// Reads the lines until the answer is refused; counts the lines it took.
void readPellumUntilRefused(benchmark::State& state, const QList<QByteArray>& lines)
{
    qsizetype read = 0;
    for (auto _ : state) {
        PellumStreamAnswer answer;
        read = 0;
        try {
            for (const QByteArray& line : lines) {
                answer.readLine(line);
                ++read;
            }
            benchmark::DoNotOptimize(answer.finish(QStringLiteral("message-1-1"), 1));
            state.SkipWithError("the answer was accepted");
        } catch (const AssistantException&) {
        }
    }
    state.counters["linesRead"] = double(read);
}

void BM_PellumStreamManyArtifacts(benchmark::State& state)
{
    readPellumUntilRefused(state, pellumArtifactLines(int(state.range(0))));
}
BENCHMARK(BM_PellumStreamManyArtifacts)->Arg(24000)->Arg(40000)->Unit(benchmark::kMillisecond);

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// `mebibytes` MiB of answer text in deltas of 64 KiB, then "done"; the lines are made one at a
// time, so only what the answer keeps adds to the peak.
void BM_PellumStreamText(benchmark::State& state)
{
    const QByteArray piece(64 * 1024, 'x');
    const QByteArray line = R"(data: {"type":"text_delta","content":")" + piece + R"("})";
    const qint64 lines = state.range(0) * 16;
    qint64 read = 0;
    for (auto _ : state) {
        PellumStreamAnswer answer;
        read = 0;
        try {
            for (; read < lines; ++read)
                answer.readLine(line);
            answer.readLine(R"(data: {"type":"done"})");
            benchmark::DoNotOptimize(answer.finish(QStringLiteral("message-1-1"), 1));
        } catch (const AssistantException&) {
        }
    }
    state.counters["textMiBRead"] = double(read) / 16.0;
    state.counters["peakRssMiB"] = peakResidentMiB();
}
BENCHMARK(BM_PellumStreamText)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

// A cache of `entries` transcripts over as many devices; the projection keeps every other one.
void BM_TranscriptCachePrune(benchmark::State& state)
{
    const int entries = int(state.range(0));
    QSet<QString> kept;
    for (int i = 0; i < entries; i += 2)
        kept.insert(QStringLiteral("dev-%1").arg(i));
    for (auto _ : state) {
        state.PauseTiming();
        TranscriptCache cache(
            PrincipalCacheNamespace::forProvider(BusinessProviderCode::pellum, QStringLiteral("42")),
            1 << 24);
        for (int i = 0; i < entries; ++i)
            cache.put(QStringLiteral("t\x1e") + QStringLiteral("dev-%1").arg(i)
                          + QStringLiteral("\x1fsession"),
                      TranscriptCacheEntry{.bytes = QByteArray(16, 'x')});
        state.ResumeTiming();
        cache.retainProjectedDevices(kept);
        benchmark::DoNotOptimize(cache.totalBytes());
    }
}
BENCHMARK(BM_TranscriptCachePrune)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
