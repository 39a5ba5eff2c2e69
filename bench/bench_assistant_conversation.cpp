// The assistant's conversation view: a conversation of 100 or 1,000 answers of 5 KB each opened
// (the model alone, and the model with the view's list laid out and drawn in an offscreen window:
// the time to the first frame), a conversation shown again whose list was kept laid out while
// another showed (the first frame after the switch), and one answer of 200 KB arriving in 2,000
// chunks, where the work the UI thread does per chunk (the model's update and the view's layout
// and frame) is what a reader feels: its 50th and 99th percentiles are reported as counters, in
// milliseconds. The same per chunk for an answer that streams a table of 2,000 rows, a row at a
// time. Then answers of extreme shapes set whole: one line of a million characters, 10,000 and
// 50,000 bullets; the time to the first frame and the resident memory they add (counter rss_mib).
// Last, a conversation whose last answer has 1,000 short lines (bullets, or headings, bullets,
// code and tables): its first frame, and the frames of a scroll through it, each with the
// deletion of the rows it let go.
#include "quick_bench_main.h"
#include "records/assistant/assistant_models.h"
#include "ui/assistant/assistant_conversation_model.h"
#include "ui/qml_types.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

using namespace vandrel;

namespace {

// The conversation's list as the view makes it: its rows, header and footer, in a window of the
// desktop's size; a second list stands beside it, hidden, as the pane keeps the view of a
// conversation shown before.
const QByteArray kConversationBenchScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    AssistantMessageList {
        objectName: "rows"
        anchors.fill: parent
        leftMargin: 40
        rightMargin: 40
        bubbleMaxWidth: 780
        header: AssistantConversationHeader {}
        footer: AssistantConversationFooter {}
        delegate: AssistantMessageRow {}
    }
    AssistantMessageList {
        objectName: "kept"
        anchors.fill: parent
        visible: false
        leftMargin: 40
        rightMargin: 40
        bubbleMaxWidth: 780
        header: AssistantConversationHeader {}
        footer: AssistantConversationFooter {}
        delegate: AssistantMessageRow {}
    }
}
)";

QString benchText(int bytes, int seed)
{
    const QString line =
        QStringLiteral("第%1段：本周门店销售额环比上升，外套与针织品贡献最多，库存周转天数下降到 32 天。\n")
            .arg(seed);
    QString text;
    while (text.toUtf8().size() < bytes)
        text += line;
    return text;
}

AssistantMessage benchAnswer(int index, const QString& text)
{
    return AssistantMessage{.id = QStringLiteral("a%1").arg(index),
                            .conversationId = QStringLiteral("bench"),
                            .role = AssistantMessageRole::assistant,
                            .markdown = text,
                            .status = AssistantMessageStatus::completed,
                            .createdAt = index,
                            .requestId = QStringLiteral("r%1").arg(index),
                            .replyMeta = AssistantReplyMeta{}};
}

QList<AssistantMessage> benchConversation(int answers = 100)
{
    QList<AssistantMessage> messages;
    for (int i = 0; i < answers; ++i)
        messages.append(benchAnswer(i, benchText(5 * 1024, i)));
    return messages;
}

// The lists in a window of the desktop's size, drawn with the software scene graph.
struct BenchView {
    BenchView()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(kConversationBenchScene, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root)
            return;
        root->setParentItem(window.contentItem());
        component.completeCreate();
        list = root->findChild<QQuickItem*>(QStringLiteral("rows"));
        keptList = root->findChild<QQuickItem*>(QStringLiteral("kept"));
        window.resize(1000, 800);
        window.show();
        // The offscreen window tells its content item its size only when events are handled;
        // the lists fill it from the first frame.
        window.contentItem()->setSize(QSizeF(window.size()));
        frame();
    }

    void showModel() { list->setProperty("model", QVariant::fromValue<QObject*>(model.blockRows())); }
    // The view's end, where a conversation opens.
    void toEnd(QQuickItem* at) { QMetaObject::invokeMethod(at, "positionViewAtEnd"); }

    // Lays the rows out and draws the frame, as the UI thread does before the next frame.
    void frame() { benchmark::DoNotOptimize(window.grabWindow()); }

    QQmlEngine engine;
    QQuickWindow window;
    AssistantConversationModel model;
    AssistantConversationModel keptModel;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* list = nullptr;
    QQuickItem* keptList = nullptr;
};

void BM_ConversationRebuildModel(benchmark::State& state)
{
    const QList<AssistantMessage> messages = benchConversation();
    for (auto _ : state) {
        AssistantConversationModel model;
        model.setMessages(messages);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ConversationRebuildModel)->Unit(benchmark::kMillisecond);

// Opening a conversation: its messages into the view's rows, the list at its end, the first
// frame drawn.
void BM_ConversationOpenView(benchmark::State& state)
{
    const QList<AssistantMessage> messages = benchConversation(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<BenchView>();
        if (!view->list) {
            state.SkipWithError("the view did not load");
            return;
        }
        state.ResumeTiming();
        view->model.setMessages(messages);
        view->showModel();
        view->toEnd(view->list);
        view->frame();
        state.PauseTiming();
        if (view->list->height() <= 0) {
            state.SkipWithError("the list has no height");
            return;
        }
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationOpenView)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Going back to a conversation shown before, whose view was kept laid out: the first frame after
// the switch.
void BM_ConversationReturnToKept(benchmark::State& state)
{
    const QList<AssistantMessage> messages = benchConversation(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<BenchView>();
        if (!view->list) {
            state.SkipWithError("the view did not load");
            return;
        }
        view->keptModel.setMessages(messages);
        view->keptList->setProperty("model", QVariant::fromValue<QObject*>(view->keptModel.blockRows()));
        view->keptList->setVisible(true);
        view->list->setVisible(false);
        view->toEnd(view->keptList);
        view->frame();
        view->model.setMessages(benchConversation(2));
        view->showModel();
        view->keptList->setVisible(false);
        view->list->setVisible(true);
        view->frame();
        state.ResumeTiming();
        view->list->setVisible(false);
        view->keptList->setVisible(true);
        view->frame();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationReturnToKept)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamedAnswerChunk(benchmark::State& state)
{
    const bool withView = state.range(0) != 0;
    constexpr int chunks = 2000;
    const QString whole = benchText(200 * 1024, 7);
    const qsizetype chunkSize = (whole.size() + chunks - 1) / chunks;
    QList<AssistantMessage> messages = benchConversation().mid(0, 10);
    // The answer streams as the pending answer does in the application: its text so far over
    // the spinner.
    AssistantMessage streaming = benchAnswer(100, QString());
    streaming.status = AssistantMessageStatus::pending;
    streaming.replyMeta.reset();
    messages.append(streaming);
    std::vector<double> perChunk;
    perChunk.reserve(chunks);
    for (auto _ : state) {
        state.PauseTiming();
        BenchView view;
        AssistantConversationModel alone;
        if (!view.list) {
            state.SkipWithError("the view did not load");
            return;
        }
        AssistantConversationModel& model = withView ? view.model : alone;
        model.setMessages(messages);
        if (withView) {
            view.showModel();
            view.toEnd(view.list);
        }
        view.frame();
        QString text;
        perChunk.clear();
        state.ResumeTiming();
        for (int k = 0; k < chunks; ++k) {
            text += whole.mid(k * chunkSize, chunkSize);
            messages.last().markdown = text;
            QElapsedTimer timer;
            timer.start();
            model.setMessages(messages);
            if (withView)
                view.frame();
            perChunk.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(perChunk.begin(), perChunk.end());
    state.counters["p50_ms"] = quantileOf(perChunk, 0.50);
    state.counters["p99_ms"] = quantileOf(perChunk, 0.99);
    state.counters["max_ms"] = perChunk.empty() ? 0.0 : perChunk.back();
}
BENCHMARK(BM_StreamedAnswerChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// An answer that streams a table, a row at a time, as a provider writes one.
void BM_StreamedTableRow(benchmark::State& state)
{
    constexpr int rows = 2000;
    QList<AssistantMessage> messages = benchConversation().mid(0, 2);
    AssistantMessage streaming = benchAnswer(100, QString());
    streaming.status = AssistantMessageStatus::pending;
    streaming.replyMeta.reset();
    messages.append(streaming);
    std::vector<double> perRow;
    perRow.reserve(rows);
    for (auto _ : state) {
        state.PauseTiming();
        BenchView view;
        if (!view.root) {
            state.SkipWithError("the view did not load");
            return;
        }
        view.model.setMessages(messages);
        view.showModel();
        view.toEnd(view.list);
        view.frame();
        QString text = QStringLiteral(
            "本周各门店的销售如下：\n\n| 门店 | 品类 | 销量 | 金额 |\n| --- | --- | ---: | ---: |\n");
        perRow.clear();
        state.ResumeTiming();
        for (int k = 0; k < rows; ++k) {
            text +=
                QStringLiteral("| 第%1店 | 针织衫 | %2 | %3 元 |\n").arg(k).arg(100 + k % 50).arg(3800 + k);
            messages.last().markdown = text;
            QElapsedTimer timer;
            timer.start();
            view.model.setMessages(messages);
            view.frame();
            perRow.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(perRow.begin(), perRow.end());
    state.counters["p50_ms"] = quantileOf(perRow, 0.50);
    state.counters["p99_ms"] = quantileOf(perRow, 0.99);
    state.counters["last_ms"] = perRow.empty() ? 0.0 : perRow.back();
}
BENCHMARK(BM_StreamedTableRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// 0: one line of a million characters; 1 and 2: 10,000 and 50,000 bullets of about four
// characters each.
QString benchShapeText(int shape)
{
    if (shape == 0) {
        QString line;
        const QString phrase = QStringLiteral("面料到货后请按款号核对数量并在周五前回复 ");
        while (line.size() < 1000000)
            line += phrase;
        return line;
    }
    QString bullets;
    const int count = shape == 1 ? 10000 : 50000;
    for (int i = 0; i < count; ++i)
        bullets += QStringLiteral("- %1\n").arg(i % 100, 2, 10, QLatin1Char('0'));
    return bullets;
}

void BM_AnswerShape(benchmark::State& state)
{
    const QList<AssistantMessage> messages{benchAnswer(0, benchShapeText(int(state.range(0))))};
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<BenchView>();
        if (!view->root) {
            state.SkipWithError("the view did not load");
            return;
        }
        const double before = residentMiB();
        state.ResumeTiming();
        view->model.setMessages(messages);
        view->showModel();
        view->frame();
        state.PauseTiming();
        added = residentMiB() - before;
        view.reset();
        state.ResumeTiming();
    }
    state.counters["rss_mib"] = added;
}
BENCHMARK(BM_AnswerShape)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// An answer of `lines` lines: 0 short bullets alone; 1 a report of headings, bullets, code and
// a table in turn, as a provider writes a long one.
QString benchLongAnswerText(int shape, int lines)
{
    QStringList out;
    for (int part = 0; out.size() < lines; ++part) {
        if (shape == 0) {
            out << QStringLiteral("- 第%1项：核对款号 A-%1").arg(out.size());
            continue;
        }
        out << QStringLiteral("## 第%1部分 门店与品类").arg(part) << QString();
        for (int i = 0; i < 12; ++i)
            out << QStringLiteral("- 第%1店 **针织衫** 本周 %2 件，环比 +%3%").arg(i).arg(80 + i).arg(i % 9);
        out << QString() << QStringLiteral("```") << QStringLiteral("SELECT store, SUM(qty) FROM sales")
            << QStringLiteral("WHERE week = %1").arg(part) << QStringLiteral("GROUP BY store;")
            << QStringLiteral("```") << QString();
        out << QStringLiteral("| 门店 | 销量 | 金额 |") << QStringLiteral("| --- | ---: | ---: |");
        for (int i = 0; i < 4; ++i)
            out << QStringLiteral("| 第%1店 | %2 | %3 元 |").arg(i).arg(100 + i).arg(3800 + i * 7);
        out << QString();
    }
    out.resize(lines);
    return out.join(QLatin1Char('\n'));
}

// A conversation whose last answer has 1,000 lines (arg 0: bullets; 1: headings, bullets, code
// and tables): the time to its first frame, then each frame of a scroll from its end to its
// top, a wheel step at a time (its 50th and 99th percentiles as counters, in milliseconds).
void BM_LongAnswerOpenAndScroll(benchmark::State& state)
{
    QList<AssistantMessage> messages = benchConversation(4);
    messages.append(benchAnswer(4, benchLongAnswerText(int(state.range(0)), 1000)));
    std::vector<double> perFrame;
    double firstFrame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<BenchView>();
        if (!view->list) {
            state.SkipWithError("the view did not load");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer opening;
        opening.start();
        view->model.setMessages(messages);
        view->showModel();
        view->toEnd(view->list);
        view->frame();
        firstFrame = double(opening.nsecsElapsed()) / 1e6;
        perFrame.clear();
        // A wheel step moves the list by three lines of text.
        for (int step = 0; step < 2000; ++step) {
            const qreal y = view->list->property("contentY").toReal();
            const qreal top = view->list->property("originY").toReal();
            if (y <= top + 0.5)
                break;
            QElapsedTimer timer;
            timer.start();
            view->list->setProperty("contentY", std::max(top, y - 80));
            view->frame();
            // The rows the list let go are deleted later, when the UI thread's loop comes round
            // before the next frame; with no loop running they would pile up, every one of them
            // still walked by the script's collector, which then took ever longer as the scroll
            // went on. Their deletion is the frame's work as it is in the program.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            perFrame.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    std::sort(perFrame.begin(), perFrame.end());
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["frames"] = double(perFrame.size());
    state.counters["scroll_p50_ms"] = quantileOf(perFrame, 0.50);
    state.counters["scroll_p99_ms"] = quantileOf(perFrame, 0.99);
}
BENCHMARK(BM_LongAnswerOpenAndScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runQuickBenchmarks(argc, argv); }
