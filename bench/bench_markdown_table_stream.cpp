// A table that streams into an answer: 300 or 3,000 rows of four columns arriving in 150 pieces,
// the answer in a scrolling view of the desktop's size that follows its end, as a conversation
// does while an answer streams. The work the UI thread does per piece (the model's update, the
// view's layout and its frame) is what a reader feels: its 50th and 99th percentiles and its
// largest, in milliseconds. The resident memory the streamed table adds (rss_added_mib) and what
// is still held once the view is gone and the allocator was asked to give its free memory back
// (rss_kept_mib), as the program does when a conversation is left; and how many of the table's
// rows have a view at the end (rows_made, the header's included). BM_StreamedTableModel: the
// same pieces into the document and the table's row model alone; BM_StreamedLinkedAnswerModel: a
// long answer with links everywhere, cut anywhere, into the document alone.
#include "quick_bench_main.h"
#include "ui/markdown/markdown_lite_model.h"
#include "ui/markdown/markdown_table_rows.h"
#include "ui/qml_types.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

using namespace vandrel;

namespace {

const QByteArray kTableStreamScene = R"(
import QtQuick
import Vandrel
Flickable {
    anchors.fill: parent
    contentWidth: width
    contentHeight: answer.height + 80
    MarkdownLite {
        id: answer
        objectName: "answer"
        x: 40
        y: 40
        width: 780
        fontSize: 15
        lineHeight: 1.8
    }
}
)";

QString tableBenchRows(int from, int to)
{
    QString rows;
    for (int k = from; k < to; ++k)
        rows += QStringLiteral("| 第%1店 | 针织衫 | %2 | %3 元 |\n").arg(k).arg(100 + k % 50).arg(3800 + k);
    return rows;
}

// The table's rows that have a view: the cells of the first column.
int tableBenchMadeRows(QQuickItem* item)
{
    int rows = item->objectName().startsWith(QLatin1String("markdown-table-cell-"))
                       && item->objectName().endsWith(QLatin1String("-0"))
                   ? 1
                   : 0;
    for (QQuickItem* child : item->childItems())
        rows += tableBenchMadeRows(child);
    return rows;
}

void BM_StreamedTable(benchmark::State& state)
{
    const int rows = int(state.range(0));
    constexpr int pieces = 150;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1000, 800);
    window.show();
    window.contentItem()->setSize(QSizeF(window.size()));
    const auto frame = [&window] { benchmark::DoNotOptimize(window.grabWindow()); };
    std::vector<double> perPiece;
    std::vector<double> updates;
    double added = 0;
    double kept = 0;
    int made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.collectGarbage();
        malloc_trim(0);
        const double before = residentMiB();
        QQmlComponent component(&engine);
        component.setData(kTableStreamScene, QUrl(QStringLiteral("qrc:/bench/TableStream.qml")));
        std::unique_ptr<QQuickItem> root(
            qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!root) {
            state.SkipWithError("the view did not load");
            return;
        }
        root->setParentItem(window.contentItem());
        component.completeCreate();
        QQuickItem* answer = root->findChild<QQuickItem*>(QStringLiteral("answer"));
        QString text = QStringLiteral(
            "本周各门店的销售如下：\n\n| 门店 | 品类 | 销量 | 金额 |\n| --- | --- | ---: | ---: |\n");
        answer->setProperty("text", text);
        frame();
        perPiece.clear();
        updates.clear();
        state.ResumeTiming();
        for (int piece = 0; piece < pieces; ++piece) {
            text += tableBenchRows(piece * rows / pieces, (piece + 1) * rows / pieces);
            QElapsedTimer timer;
            timer.start();
            answer->setProperty("text", text);
            updates.push_back(double(timer.nsecsElapsed()) / 1e6);
            // The conversation follows the end of the answer as it streams.
            const qreal end = root->property("contentHeight").toReal() - root->height();
            root->setProperty("contentY", std::max<qreal>(0, end));
            // What the UI thread's event loop does before the frame: the views that went are
            // deleted and the list's incubated rows come in.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            frame();
            perPiece.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        state.PauseTiming();
        if (answer->height() < rows * 20) {
            state.SkipWithError("the table did not grow to its rows");
            return;
        }
        added = residentMiB() - before;
        made = tableBenchMadeRows(root.get());
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame();
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        kept = residentMiB() - before;
        state.ResumeTiming();
    }
    std::sort(perPiece.begin(), perPiece.end());
    std::sort(updates.begin(), updates.end());
    state.counters["p50_ms"] = quantileOf(perPiece, 0.50);
    state.counters["p99_ms"] = quantileOf(perPiece, 0.99);
    // The part of it the text's update takes, before the layout and the frame.
    state.counters["update_p99_ms"] = quantileOf(updates, 0.99);
    state.counters["max_ms"] = perPiece.empty() ? 0.0 : perPiece.back();
    state.counters["rss_added_mib"] = added;
    state.counters["rss_kept_mib"] = kept;
    state.counters["rows_made"] = made;
}
BENCHMARK(BM_StreamedTable)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same pieces into the document and the table's row model alone, without a view: the part
// of each piece's work that is not the view's.
void BM_StreamedTableModel(benchmark::State& state)
{
    const int rows = int(state.range(0));
    constexpr int pieces = 150;
    std::vector<double> perPiece;
    for (auto _ : state) {
        MarkdownLiteModel document;
        MarkdownTableRows tableRows;
        tableRows.setDocument(&document);
        tableRows.setBlock(1);
        tableRows.setAvailableWidth(780);
        QString text = QStringLiteral(
            "本周各门店的销售如下：\n\n| 门店 | 品类 | 销量 | 金额 |\n| --- | --- | ---: | ---: |\n");
        document.setText(text);
        perPiece.clear();
        for (int piece = 0; piece < pieces; ++piece) {
            text += tableBenchRows(piece * rows / pieces, (piece + 1) * rows / pieces);
            QElapsedTimer timer;
            timer.start();
            document.setText(text);
            perPiece.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        if (tableRows.rowCount() != rows) {
            state.SkipWithError("the row model did not follow the table");
            return;
        }
    }
    std::sort(perPiece.begin(), perPiece.end());
    state.counters["p99_ms"] = quantileOf(perPiece, 0.99);
}
BENCHMARK(BM_StreamedTableModel)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The document alone as a long answer streams in at cuts that fall anywhere (mid-row, mid-link):
// 200 paragraphs with a link each, then a table of 300 or 3,000 rows with a link in every row, in
// 150 pieces. Each piece should cost what it brings, not the links and rows before it.
void BM_StreamedLinkedAnswerModel(benchmark::State& state)
{
    const int rows = int(state.range(0));
    constexpr int pieces = 150;
    QString whole;
    for (int k = 0; k < 200; ++k)
        whole += QStringLiteral("第%1段：本周销售上升，详见 [报表](https://example.cn/r/%1)。\n\n").arg(k);
    whole += QStringLiteral("| 门店 | 报表 | 金额 |\n| --- | --- | ---: |\n");
    for (int k = 0; k < rows; ++k)
        whole +=
            QStringLiteral("| 第%1店 | [报表](https://example.cn/s/%1) | %2 元 |\n").arg(k).arg(3800 + k);
    std::vector<double> perPiece;
    for (auto _ : state) {
        MarkdownLiteModel document;
        perPiece.clear();
        for (int piece = 1; piece <= pieces; ++piece) {
            const QString text = whole.first(whole.size() * piece / pieces);
            QElapsedTimer timer;
            timer.start();
            document.setText(text);
            benchmark::DoNotOptimize(document.contentWidthsOf(document.rowCount() - 1));
            perPiece.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        if (document.interactiveDescriptors().size() != 200 + rows) {
            state.SkipWithError("the links did not all show");
            return;
        }
    }
    std::sort(perPiece.begin(), perPiece.end());
    state.counters["p50_ms"] = quantileOf(perPiece, 0.50);
    state.counters["p99_ms"] = quantileOf(perPiece, 0.99);
}
BENCHMARK(BM_StreamedLinkedAnswerModel)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runQuickBenchmarks(argc, argv); }
