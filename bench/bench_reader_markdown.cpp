// The large-text reader's markdown: rendering a message into display text and style runs, and
// styling a document with the runs at a font size (as the reader does for each new text and each
// step of the size). A long message of every kind of block, and a megabyte of brackets that no
// link closes (the input a regular expression engine would take quadratic time over). Then the
// reader window itself with texts of a megabyte (BM_ReaderWindowShows), each in a process of its
// own that starts as the program does (the allocator bounded as the application library loads).
#include "bench_main.h"
#include "host/reader/reader_markdown.h"
#include "host/reader/reader_window_controller.h"

#include <benchmark/benchmark.h>

#include "virtual_x_display.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTextDocument>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>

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

// The reader window showing one text, in a process of its own on a private X server, under each
// scene graph (the second argument: 0 software, 1 OpenGL), with one thread drawing so that a
// turn of the UI thread shows whole as a gap between two frames. The window is made and shown
// once with a short text and closed first, so what is measured is the text's own cost.
// Counters:
// - first_frame_ms: from the show to the first frame that holds the text (the reported time);
// - turn_max_ms: the longest gap between two frames, from the show until a second after the
//   whole text is in;
// - fill_ms: until the whole text is in (-1: not within two minutes, when the measurement stops
//   waiting);
// - added_mib: the resident memory a second after that over what the process held before the
//   show; peak_mib: the most meanwhile;
// - kept_mib: what is still held a second and a half after the window closed;
// - close_ms: how long the close itself held the UI thread.
// The shapes: 0, a megabyte on 20,000 lines; 1, a megabyte on one line of Chinese; 2, on one
// line of Latin words; 3, one word of a megabyte; 4, 60,000 short links on one line (972 KB, the
// message the room's own bench also sends).
QString readerShapeText(int shape)
{
    QString text;
    if (shape == 3)
        return QString(1 << 20, u'a');
    if (shape == 4) {
        for (int i = 0; i < 60000; ++i)
            text += QStringLiteral("http://a.cn/") + QString::number(i, 36) + u' ';
        return text;
    }
    const QString phrase = shape == 2 ? QStringLiteral("fabric sample order delivery ")
                                      : QStringLiteral("面料到货后请按款号核对数量并在周五前回复，");
    while (text.size() < (1 << 20))
        text += shape == 0 ? phrase + u'\n' : phrase;
    return text;
}

// How long a text may take to come in before the measurement stops waiting for it.
constexpr int kReaderFillCap = 120000;

int runReaderWindowChild(int shape, bool openGl, int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(openGl ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QString text = readerShapeText(shape);
    LargeTextReaderWindowController::Dependencies dependencies;
    dependencies.visibleFrames = [] { return std::vector<QRect>{QRect(0, 0, 1280, 860)}; };
    LargeTextReaderWindowController reader(dependencies);
    const QRect anchor(0, 0, 1200, 760);
    if (!reader.show(QStringLiteral("# 预热\n面料到货说明"), anchor))
        return 1;

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> shown;
    Clock::time_point lastFrame = Clock::now();
    double firstFrame = -1;
    double stall = 0;
    double fill = -1;
    double before = 0;
    double filledMiB = 0;
    double peak = 0;
    double closed = 0;
    double closeTook = 0;
    bool measuring = false;
    bool finishing = false;
    const auto since = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    QQuickWindow* window = reader.window();
    // A second more of frames, then the window closes as a user closes it; a second and a half
    // later what is still held is read.
    const auto finish = [&] {
        if (finishing)
            return;
        finishing = true;
        QTimer::singleShot(1000, window, [&] {
            measuring = false;
            filledMiB = residentMiB();
            peak = std::max(peak, filledMiB);
            const Clock::time_point closing = Clock::now();
            reader.window()->close();
            closeTook = since(closing);
            QTimer::singleShot(1500, &app, [&] {
                closed = residentMiB();
                QCoreApplication::exit(0);
            });
        });
    };
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (measuring && shown) {
                stall = std::max(stall, since(lastFrame));
                peak = std::max(peak, residentMiB());
                if (firstFrame < 0 && !reader.textModel()->isEmpty())
                    firstFrame = since(*shown);
                if (fill < 0 && reader.filled()) {
                    fill = since(*shown);
                    finish();
                }
            }
            lastFrame = Clock::now();
            if (measuring)
                window->update();
        },
        Qt::DirectConnection);

    // The window made and shown, then closed: what follows is the text's own.
    QTimer::singleShot(800, &app, [&] { reader.window()->close(); });
    QTimer::singleShot(1600, &app, [&] {
        before = residentMiB();
        peak = before;
        measuring = true;
        shown = Clock::now();
        lastFrame = *shown;
        if (!reader.show(text, anchor))
            QCoreApplication::exit(1);
        window->update();
        // A text that is not in after this long is reported as such (a fill of -1), with what
        // the turns and the memory came to meanwhile.
        QTimer::singleShot(kReaderFillCap, window, finish);
    });
    QTimer::singleShot(kReaderFillCap + 600000, &app, [] { QCoreApplication::exit(1); });
    if (app.exec() != 0)
        return 1;
    std::printf(
        "RESULT first %.1f stall %.1f fill %.1f before %.1f filled %.1f peak %.1f closed %.1f close %.1f\n",
        firstFrame, stall, fill, before, filledMiB, peak, closed, closeTook);
    return 0;
}

void BM_ReaderWindowShows(benchmark::State& state)
{
    static vandrel::bench::VirtualDisplay display;
    static const bool started = display.start();
    if (!started) {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        env.insert(QStringLiteral("DISPLAY"), display.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        vandrel::bench::endWithParent(child);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--reader-window"), QString::number(state.range(0)),
                     QString::number(state.range(1))});
        const bool done = child.waitForFinished(kReaderFillCap + 660000) && child.exitCode() == 0;
        const QByteArray out = child.readAllStandardOutput();
        const QList<QByteArray> words = out.mid(std::max<qsizetype>(0, out.indexOf("RESULT "))).split(' ');
        if (!done || words.size() < 17 || words[0] != "RESULT") {
            state.SkipWithError("the reader's process failed");
            return;
        }
        const auto value = [&words](int at) { return words[at].trimmed().toDouble(); };
        state.SetIterationTime(value(2) / 1000);
        state.counters["first_frame_ms"] = value(2);
        state.counters["turn_max_ms"] = value(4);
        state.counters["fill_ms"] = value(6);
        state.counters["added_mib"] = value(10) - value(8);
        state.counters["peak_mib"] = value(12) - value(8);
        state.counters["kept_mib"] = value(14) - value(8);
        state.counters["close_ms"] = value(16);
    }
}
BENCHMARK(BM_ReaderWindowShows)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The reader window's own process: shape and scene graph.
    if (argc >= 4 && qstrcmp(argv[1], "--reader-window") == 0)
        return runReaderWindowChild(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt() == 1, argc,
                                    argv);
    // Fonts need a GUI application; no window is shown here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
