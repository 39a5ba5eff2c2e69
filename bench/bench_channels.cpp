// Encode + decode costs of what crosses the channels between the host and the library.
#include "channels/channel_value.h"
#include "channels/standard_message_codec.h"
#include "channels/standard_method_codec.h"

#include <benchmark/benchmark.h>

#include <unordered_map>

using namespace vandrel::channels;

namespace {

// Times the message and method codecs on a one-entry map, on a fifteen-entry snapshot of mixed
// value types, and on large maps whose keys are chosen for their hashes. Each payload is built
// before the timed loop, so building it is not measured. The colliding-key results mean something
// only beside the ordinary-key one. Their builders run ChannelValue's hash arithmetic backwards,
// so a change to that hash must be carried over here, or the keys scatter and the benchmarks no
// longer exercise collisions.
ChannelValue smallCallArguments() { return ChannelMap{{"unreadCount", 12}}; }

// An update-state snapshot together with an activity snapshot: the largest map either side sends.
ChannelValue updateSnapshot()
{
    QStringList sites;
    // The step of 7919 gives fifty distinct ids of uneven length, from r0 to r388031 for i = 49.
    for (int i = 0; i < 50; ++i)
        sites.append(QStringLiteral("room-composer:!r%1:vandrel.example").arg(i * 7919));
    // Strings, a double, integers, a null, booleans and a list stand side by side, so one pass
    // exercises many value types. The check time is beyond 32 bits and therefore goes in as a
    // qint64, beside counters that are plain ints.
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
    // A running total over the iterations, which is what SetBytesProcessed expects. Each pass adds
    // the encoded size once, although those bytes are both written and read.
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = StandardMessageCodec::encode(value);
        ChannelValue decoded = StandardMessageCodec::decode(encoded);
        benchmark::DoNotOptimize(decoded);
        bytes += encoded.size();
    }
    state.SetBytesProcessed(bytes);
}

void BM_RoundTripSmallMap(benchmark::State& state) { roundTrip(state, smallCallArguments()); }
BENCHMARK(BM_RoundTripSmallMap);

void BM_RoundTripUpdateSnapshot(benchmark::State& state) { roundTrip(state, updateSnapshot()); }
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
        // The encoded bytes are a temporary that lives until the end of this statement, long
        // enough for the decoder to read them.
        MethodCall decoded =
            StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        MethodResult answer = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeResult(reply));
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_SnapshotCallAndReplyRoundTrip);

// Integer keys chosen so that their unseeded hashes all fall into one bucket of the map the
// decoder builds: decoding must stay linear all the same.
QByteArray collidingIntKeysMessage(std::size_t count)
{
    // Never filled: it only tells how many buckets this standard library gives a map reserved for
    // `count` entries. The collisions rely on the decoder's map having the same bucket count.
    std::unordered_map<qint64, int> probe;
    probe.reserve(count);
    const std::size_t buckets = probe.bucket_count();
    ChannelMap::Entries entries;
    entries.reserve(count);
    // ChannelValue::hash of an integer: 2 ^ (x + 0x9e3779b97f4a7c15 + 128).
    for (std::size_t i = 0; i < count; ++i) {
        // A multiple of the bucket count leaves remainder 0, so each key lands in bucket 0 while
        // its full hash stays different from the others.
        const quint64 wanted = quint64(i) * buckets;
        // Solves the hash formula for x, undoing the xor first and then the additions. For i = 0
        // the wanted hash is 0 and x is 2 - golden - 128; hashing it gives 2 ^ 2 = 0 again.
        // Unsigned arithmetic wraps, so the inversion is exact.
        const quint64 key = (wanted ^ 2u) - 0x9e3779b97f4a7c15ULL - 128u;
        entries.emplace_back(ChannelValue(qint64(key)), ChannelValue(true));
    }
    return StandardMessageCodec::encode(ChannelMap(std::move(entries)));
}

// Two-integer list keys whose unseeded hashes are all one value: each first item is free, the
// second is chosen to bring the list's hash back to the same number. Decoding must stay linear.
QByteArray collidingListKeysMessage(std::size_t count)
{
    constexpr quint64 golden = 0x9e3779b97f4a7c15ULL;
    const auto combined = [](quint64 seed, quint64 value) {
        return seed ^ (value + golden + (seed << 6) + (seed >> 2));
    };
    // With seed 2 the shifts give 2 << 6 = 128 and 2 >> 2 = 0, which is where the 128 in the
    // integer formula comes from.
    const auto intHash = [&combined](qint64 x) { return combined(2, quint64(x)); };
    const quint64 listIndex = 6;
    // Any constant would do, since equal hashes share a bucket whatever the bucket count is. That
    // is why no probe map is needed here.
    const quint64 target = 0x5bd1e9955bd1e995ULL;
    ChannelMap::Entries entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const quint64 afterFirst = combined(listIndex, intHash(qint64(i)));
        // The list's hash ends as combined(afterFirst, hash of the second item); this solves that
        // for the second item's hash, so that the result is `target`. The line after it turns that
        // hash back into the integer.
        const quint64 secondHash = (target ^ afterFirst) - golden - (afterFirst << 6) - (afterFirst >> 2);
        const qint64 second = qint64((secondHash ^ 2u) - golden - 128u);
        entries.emplace_back(ChannelValue(ChannelValue::List{ChannelValue(qint64(i)), ChannelValue(second)}),
                             ChannelValue(true));
    }
    return StandardMessageCodec::encode(ChannelMap(std::move(entries)));
}

// The baseline: the same shape of message as the colliding integers, with keys 0 to count - 1.
QByteArray ordinaryIntKeysMessage(std::size_t count)
{
    ChannelMap::Entries entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.emplace_back(ChannelValue(qint64(i)), ChannelValue(true));
    return StandardMessageCodec::encode(ChannelMap(std::move(entries)));
}

} // namespace

void BM_DecodeMapCollidingKeys(benchmark::State& state)
{
    const QByteArray message = collidingIntKeysMessage(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StandardMessageCodec::decode(message));
}
// Has to use the same count as the ordinary keys to be comparable. If all 20,000 keys were
// compared within one bucket, that would be 199,990,000 pairs, which shows clearly against a
// linear decode.
BENCHMARK(BM_DecodeMapCollidingKeys)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DecodeMapOrdinaryKeys(benchmark::State& state)
{
    const QByteArray message = ordinaryIntKeysMessage(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StandardMessageCodec::decode(message));
}
BENCHMARK(BM_DecodeMapOrdinaryKeys)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DecodeMapCollidingListKeys(benchmark::State& state)
{
    const QByteArray message = collidingListKeysMessage(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StandardMessageCodec::decode(message));
}
BENCHMARK(BM_DecodeMapCollidingListKeys)->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
