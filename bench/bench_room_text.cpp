// The text work of one room message, off the view: where its @-mentions stand in its text (a
// message naming 12,000 and 50,000 members), as the row and every link tap ask.
#include "records/im/im_message.h"
#include "ui/room/room_reply_logic.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace vandrel;

namespace {

void BM_MentionMatchRanges(benchmark::State& state)
{
    QString text;
    QList<ImMention> mentions;
    for (int i = 0; i < state.range(0); ++i) {
        const QString name = QStringLiteral("成员%1").arg(i, 5, 10, QLatin1Char('0'));
        mentions.append(ImMention{
            .kind = QStringLiteral("person"), .id = QStringLiteral("staff:%1").arg(i), .display = name});
        text += u'@' + name + u' ';
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(mentionMatchRanges(text, mentions));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MentionMatchRanges)->Arg(1000)->Arg(12000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
