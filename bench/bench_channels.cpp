// Encode + decode costs of what crosses the channels between the host and the library.
#include "channels/channel_value.h"
#include "channels/standard_message_codec.h"
#include "channels/standard_method_codec.h"

#include <benchmark/benchmark.h>

using namespace vandrel::channels;

namespace {

ChannelValue smallCallArguments()
{
    return ChannelMap{{"unreadCount", 12}};
}

// An update-state snapshot together with an activity snapshot: the largest map either side sends.
ChannelValue updateSnapshot()
{
    QStringList sites;
    for (int i = 0; i < 50; ++i)
        sites.append(QStringLiteral("room-composer:!r%1:vandrel.example").arg(i * 7919));
    return ChannelMap{
        {"availability", "available"},
        {"state", "downloading"},
        {"currentVersion", "1.4.2 (318)"},
        {"availableVersion", "1.5.0 (342)"},
        {"progress", 0.4375},
        {"lastSuccessfulCheckAt", qint64(1781421296123)},
        {"checkRevision", 27},
        {"failureKind", nullptr},
        {"revision", 1042},
        {"ready", true},
        {"transferCount", 2},
        {"draftCount", 5},
        {"blockingOperationCount", 0},
        {"installGate", "waitingForIdle"},
        {"activeSiteIds", sites},
    };
}

void roundTrip(benchmark::State& state, const ChannelValue& value)
{
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = StandardMessageCodec::encode(value);
        ChannelValue decoded = StandardMessageCodec::decode(encoded);
        benchmark::DoNotOptimize(decoded);
        bytes += encoded.size();
    }
    state.SetBytesProcessed(bytes);
}

void BM_RoundTripSmallMap(benchmark::State& state)
{
    roundTrip(state, smallCallArguments());
}
BENCHMARK(BM_RoundTripSmallMap);

void BM_RoundTripUpdateSnapshot(benchmark::State& state)
{
    roundTrip(state, updateSnapshot());
}
BENCHMARK(BM_RoundTripUpdateSnapshot);

void BM_EncodeUpdateSnapshot(benchmark::State& state)
{
    const ChannelValue value = updateSnapshot();
    for (auto _ : state) {
        QByteArray encoded = StandardMessageCodec::encode(value);
        benchmark::DoNotOptimize(encoded);
    }
}
BENCHMARK(BM_EncodeUpdateSnapshot);

void BM_DecodeUpdateSnapshot(benchmark::State& state)
{
    const QByteArray encoded = StandardMessageCodec::encode(updateSnapshot());
    for (auto _ : state) {
        ChannelValue decoded = StandardMessageCodec::decode(encoded);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeUpdateSnapshot);

void BM_MethodCallRoundTrip(benchmark::State& state)
{
    const MethodCall call(QStringLiteral("setUnreadCount"), ChannelMap{{"unread_count", 12}});
    for (auto _ : state) {
        const QByteArray encoded = StandardMethodCodec::encodeMethodCall(call);
        MethodCall decoded = StandardMethodCodec::decodeMethodCall(encoded);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_MethodCallRoundTrip);

void BM_SnapshotCallAndReplyRoundTrip(benchmark::State& state)
{
    const MethodCall call(QStringLiteral("onStateChanged"), updateSnapshot());
    const MethodResult reply = MethodResult::success();
    for (auto _ : state) {
        MethodCall decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        MethodResult answer = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeResult(reply));
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_SnapshotCallAndReplyRoundTrip);

} // namespace

BENCHMARK_MAIN();
