// Markdown-lite as every view build and link check reads it: splitting an answer into blocks,
// then the inline runs of each block and cell (bare links included), and the listing of a
// text's links. Answers of 2, 5 and 10 KB and one of 1 MB, then the inputs a backtracking
// pattern engine would take quadratic time over: ten thousand unmatched "**" on one line, a
// table row of five thousand cells and a fence left open over a hundred thousand lines.
#include "records/markdown/markdown_blocks.h"
#include "records/markdown/markdown_inline.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace vandrel;

namespace {

QString benchAnswer(qsizetype size)
{
    const QString section = QStringLiteral(
        "## 本月销售概览\n"
        "本月共售出 **1,280** 件，环比增长 `12%`，详见[销售报表](https://report.example.cn/monthly)，"
        "原始数据 https://data.example.cn/export?id=42 。\n"
        "\n"
        "| 品类 | 销量 | 占比 |\n"
        "| :--- | :---: | ---: |\n"
        "| 针织衫 | 520 | 40.6% |\n"
        "| 衬衫 | [410](https://report.example.cn/shirts) | 32.0% |\n"
        "\n"
        "### 补充说明\n"
        "数据截至本月 15 日，不含退货。\n"
        "```sql\n"
        "SELECT category, SUM(qty) FROM sales GROUP BY category;\n"
        "```\n"
        "你可以这样问我：\n"
        "- 哪个品类的退货率最高？\n"
        "- 下个月应该补多少**针织衫**？\n\n");
    QString text;
    while (text.size() < size)
        text += section;
    text.truncate(size);
    return text;
}

// What one build of the view reads: the blocks, then the runs of every text in them.
qsizetype benchRenderRuns(const QString& text)
{
    qsizetype runs = 0;
    for (const MdBlock& block : parseMdBlocks(text)) {
        if (const auto* paragraph = std::get_if<MdParagraph>(&block)) {
            runs += markdownInlineRuns(paragraph->text, true).size();
        } else if (const auto* heading = std::get_if<MdHeading>(&block)) {
            runs += markdownInlineRuns(heading->text, true).size();
        } else if (const auto* table = std::get_if<MdTable>(&block)) {
            for (const QString& cell : table->header)
                runs += markdownInlineRuns(cell, true).size();
            for (const QStringList& row : table->rows) {
                for (const QString& cell : row)
                    runs += markdownInlineRuns(cell, true).size();
            }
        }
    }
    return runs;
}

void benchBytes(benchmark::State& state, const QString& text)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size()
                            * static_cast<int64_t>(sizeof(QChar)));
}

void BM_ParseBlocks(benchmark::State& state)
{
    const QString text = benchAnswer(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMdBlocks(text));
    benchBytes(state, text);
}
BENCHMARK(BM_ParseBlocks)
    ->Arg(2 << 10)
    ->Arg(5 << 10)
    ->Arg(10 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

void BM_BlocksAndInlineRuns(benchmark::State& state)
{
    const QString text = benchAnswer(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(benchRenderRuns(text));
    benchBytes(state, text);
}
BENCHMARK(BM_BlocksAndInlineRuns)
    ->Arg(2 << 10)
    ->Arg(5 << 10)
    ->Arg(10 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

void BM_LinkListing(benchmark::State& state)
{
    const QString text = benchAnswer(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(markdownLinkActivations(text));
    benchBytes(state, text);
}
BENCHMARK(BM_LinkListing)
    ->Arg(2 << 10)
    ->Arg(5 << 10)
    ->Arg(10 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

void BM_UnmatchedBoldMarkers(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral("**a ");
    for (auto _ : state)
        benchmark::DoNotOptimize(benchRenderRuns(text));
    benchBytes(state, text);
}
BENCHMARK(BM_UnmatchedBoldMarkers)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WideTableRow(benchmark::State& state)
{
    QString header;
    QString separator;
    QString row;
    for (int i = 0; i < state.range(0); ++i) {
        header += QStringLiteral("| h%1 ").arg(i);
        separator += QStringLiteral("| --- ");
        row += QStringLiteral("| `c|%1` ").arg(i);
    }
    const QString text = header + QStringLiteral("|\n") + separator + QStringLiteral("|\n") + row + u'|';
    for (auto _ : state)
        benchmark::DoNotOptimize(benchRenderRuns(text));
    benchBytes(state, text);
}
BENCHMARK(BM_WideTableRow)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_UnterminatedFence(benchmark::State& state)
{
    QString text = QStringLiteral("```python\n");
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral("| x | y | # line\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMdBlocks(text));
    benchBytes(state, text);
}
BENCHMARK(BM_UnterminatedFence)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
