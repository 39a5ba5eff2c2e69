// The large-text reader's markdown: rendering a message into display text and style runs, and
// styling a document with the runs at a font size (as the reader does for each new text and each
// step of the size). A long message of every kind of block, and a megabyte of brackets that no
// link closes (the input a regular expression engine would take quadratic time over).
#include "bench_main.h"
#include "host/reader/reader_markdown.h"
#include "host/reader/reader_window_controller.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTextDocument>

#include <algorithm>

using namespace vandrel;

namespace {

// A message of about `bytes` characters: headings, paragraphs with bold, code and links, items,
// a table and fenced code, repeated.
QString benchMessage(qsizetype bytes)
{
    const QString section =
        QStringLiteral("## 第二季度面料采购\n"
                       "各位同事：本周到货的面料如下，请按 **款号** 核对数量，并在 `周五` 前回复，详见 "
                       "[采购单](https://docs.example/po/1024)。\n"
                       "- 样衣由 **周敏** 负责，明天寄出\n"
                       "- 剩余布料放在二号仓库\n"
                       "| 款号 | 面料 | 数量 |\n"
                       "| --- | --- | ---: |\n"
                       "| A-01 | 棉麻混纺 | 120 米 |\n"
                       "| A-02 | 真丝双绉 | 80 米 |\n"
                       "```\n"
                       "SKU: A-01  color=#D97757\n"
                       "```\n\n");
    QString text;
    while (text.size() < bytes)
        text += section;
    return text;
}

void BM_RenderMessage(benchmark::State& state)
{
    const QString text = benchMessage(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(LargeTextReaderMarkdownRenderer::render(text));
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_RenderMessage)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_RenderUnclosedBrackets(benchmark::State& state)
{
    const QString text(state.range(0), u'[');
    for (auto _ : state)
        benchmark::DoNotOptimize(LargeTextReaderMarkdownRenderer::render(text));
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_RenderUnclosedBrackets)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// A new text: the document takes the rendered text and its styles.
void BM_ShowText(benchmark::State& state)
{
    const LargeTextReaderRenderedMarkdown rendered =
        LargeTextReaderMarkdownRenderer::render(benchMessage(state.range(0)));
    QTextDocument document;
    for (auto _ : state) {
        document.setPlainText(rendered.text);
        LargeTextReaderMarkdownRenderer::applyStyles(document, rendered.runs, 24);
    }
}
BENCHMARK(BM_ShowText)->Arg(4 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

// One step of the font size: the same runs at another size.
void BM_RestyleAtANewSize(benchmark::State& state)
{
    const LargeTextReaderRenderedMarkdown rendered =
        LargeTextReaderMarkdownRenderer::render(benchMessage(state.range(0)));
    QTextDocument document;
    document.setPlainText(rendered.text);
    int size = 24;
    for (auto _ : state) {
        size = size == 24 ? 28 : 24;
        LargeTextReaderMarkdownRenderer::applyStyles(document, rendered.runs, size);
    }
}
BENCHMARK(BM_RestyleAtANewSize)->Arg(4 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

// The reader window showing one text until its first frame is drawn (the time), then until
// the whole text is in (fill_ms, with the longest turn of the event loop meanwhile, each turn
// drawing a frame: turn_max_ms): a megabyte on 20,000 lines, and a megabyte on one line of
// Chinese, of Latin words, of one word (the view lays out what it shows on the UI thread).
void BM_ReaderWindowShows(benchmark::State& state)
{
    // 0: a megabyte on 20,000 lines; 1: on one line of Chinese; 2: one line of Latin words;
    // 3: one word of a megabyte.
    const QString phrase = state.range(0) >= 2 ? QStringLiteral("fabric sample order delivery ")
                                               : QStringLiteral("面料到货后请按款号核对数量并在周五前回复，");
    QString text;
    if (state.range(0) == 3)
        text = QString(1 << 20, u'a');
    while (text.size() < (1 << 20))
        text += state.range(0) == 0 ? phrase + u'\n' : phrase;
    LargeTextReaderWindowController::Dependencies dependencies;
    dependencies.visibleFrames = [] { return std::vector<QRect>{QRect(0, 0, 1280, 860)}; };
    for (auto _ : state) {
        state.PauseTiming();
        LargeTextReaderWindowController reader(dependencies);
        state.ResumeTiming();
        if (!reader.show(text, QRect(0, 0, 1200, 760))) {
            state.SkipWithError("the reader did not show");
            return;
        }
        benchmark::DoNotOptimize(reader.window()->grabWindow());
        state.PauseTiming();
        // The rest comes a part per turn of the event loop: the longest turn is what a reader
        // feels, the whole is how soon the end of the text is there.
        QElapsedTimer whole;
        whole.start();
        double longest = 0;
        while (!reader.filled()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            reader.window()->grabWindow();
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        }
        state.counters["fill_ms"] = double(whole.nsecsElapsed()) / 1e6;
        state.counters["turn_max_ms"] = longest;
        reader.clearAndClose();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReaderWindowShows)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Fonts need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
