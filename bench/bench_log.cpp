// Cost of one log call on the caller's side: format, redaction and the buffer append.
// No store is attached, so nothing touches the disk and the buffer stays at its cap.
#include "base/log/log.h"
#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

using namespace vandrel;

namespace {

const QString kTag = QStringLiteral("im.room");

void BM_LogPlainLine(benchmark::State& state)
{
    Log::resetForTesting();
    const QString message =
        QStringLiteral("room 1842 opened: 37 messages loaded, 3 unread, cursor at seq 99120");
    for (auto _ : state)
        Log::i(kTag, message);
    Log::resetForTesting();
}
BENCHMARK(BM_LogPlainLine);

void BM_LogLineWithSecrets(benchmark::State& state)
{
    Log::resetForTesting();
    const QString message = QStringLiteral(
        R"(POST /auth?ticket=tk-88f1 Authorization: Bearer eyJhbGciOi.x.y body {"phone":"13812345678",)"
        R"("captcha":"402913","accessToken":"a.b.c"} password=hunter2)");
    for (auto _ : state)
        Log::i(kTag, message);
    Log::resetForTesting();
}
BENCHMARK(BM_LogLineWithSecrets);

void BM_RedactPlainMessage(benchmark::State& state)
{
    const QString message =
        QStringLiteral("room 1842 opened: 37 messages loaded, 3 unread, cursor at seq 99120");
    for (auto _ : state)
        benchmark::DoNotOptimize(Log::redact(message));
}
BENCHMARK(BM_RedactPlainMessage);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
