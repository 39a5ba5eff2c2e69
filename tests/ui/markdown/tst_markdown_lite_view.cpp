#include "ui/markdown/markdown_lite_model.h"
#include "wait_bounds.h"

#include "../qml_scene.h"
#include "scene_graph_run.h"

#include <QAccessible>
#include <QtTest>

using namespace vandrel;
using vandrel::test::evaluateQml;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QString kMdAnswer = QStringLiteral(
    "## 本月销售概览\n"
    "本月共售出 **1,280** 件，环比增长 `12%`，详见[销售报表](https://report.example.cn/monthly)。\n"
    "\n"
    "| 品类 | 销量 | 占比 |\n"
    "| :--- | :---: | ---: |\n"
    "| 针织衫 | 520 | 40.6% |\n"
    "| 衬衫 | 410 | 32.0% |\n"
    "| 外套 | 350 | 27.4% |\n"
    "\n"
    "### 补充说明\n"
    "数据截至本月 15 日，不含退货。\n"
    "\n"
    "```sql\n"
    "SELECT category, SUM(qty) FROM sales GROUP BY category;\n"
    "```\n"
    "\n"
    "你可以这样问我：\n"
    "- 哪个品类的退货率最高？\n"
    "- 下个月应该补多少**针织衫**？");

const QString kMdRoomText =
    QStringLiteral("报价单已生成，原文见 https://docs.example.cn/quote/2026-03-14 。\n"
                   "\n"
                   "| 款号 | 面料 | 链接 |\n"
                   "| --- | --- | --- |\n"
                   "| K-2031 | 精梳棉 | https://docs.example.cn/sku/K-2031/detail/fabric-sheets |\n"
                   "| K-2032 | 莫代尔混纺针织面料（含氨纶） | [规格](https://docs.example.cn/sku/K-2032) |");

QByteArray mdScene(const QString& properties, int width)
{
    return QStringLiteral(R"qml(
import QtQuick
import Vandrel
Rectangle {
    id: page
    property string lastPrompt
    property string lastUrl
    property string lastKind
    anchors.fill: parent
    color: "white"
    MarkdownLite {
        objectName: "view"
        x: 20
        y: 16
        width: %1
        %2
        onQuickPromptPressed: prompt => page.lastPrompt = prompt
        onLinkTapped: (url, kind) => { page.lastUrl = url; page.lastKind = kind }
    }
}
)qml")
        .arg(width)
        .arg(properties)
        .toUtf8();
}

QString mdQmlString(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', QStringLiteral("\\n"));
    return u'"' + quoted + u'"';
}

// Every item under `from` through the visual tree (loaded and repeated items are not always
// QObject children of the scene).
void mdItemsUnder(QQuickItem* from, QList<QQuickItem*>& into)
{
    for (QQuickItem* child : from->childItems()) {
        into.append(child);
        mdItemsUnder(child, into);
    }
}

QQuickItem* mdItemNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> items;
    mdItemsUnder(root, items);
    for (QQuickItem* item : std::as_const(items)) {
        if (item->objectName() == name)
            return item;
    }
    return nullptr;
}

// The scene point of the `offset`-th character of the block text that contains `needle`.
std::optional<QPointF> mdPointOf(QQuickItem* root, const QString& needle, int offset)
{
    // The text views of the blocks are Qt Quick's TextEdit, reached through its invokables.
    QList<QQuickItem*> items;
    mdItemsUnder(root, items);
    for (QQuickItem* edit : std::as_const(items)) {
        if (qstrcmp(edit->metaObject()->className(), "QQuickTextEdit") != 0)
            continue;
        QString text;
        QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                  Q_ARG(int, edit->property("length").toInt()));
        const qsizetype at = text.indexOf(needle);
        if (at < 0)
            continue;
        QRectF caret;
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                                  Q_ARG(int, static_cast<int>(at) + offset));
        return edit->mapToScene(QPointF(caret.x() + 2, caret.center().y()));
    }
    return std::nullopt;
}

MarkdownLiteModel* mdDocumentOf(QQuickItem* view)
{
    return qobject_cast<MarkdownLiteModel*>(view->property("document").value<QObject*>());
}

// The rows of `image` (a window grab) that hold ink, darker than mid grey, within the columns
// [left, right).
QList<int> mdInkRows(const QImage& image, int left, int right)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = qMax(0, left); x < qMin(image.width(), right); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

// How far two images of one size differ: the largest difference of a colour channel over their
// pixels, less the few levels that blending may differ by between two draws of the same glyphs.
int mdLargestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max(
                {most, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return most <= 8 ? 0 : most;
}

// A long answer in a view that scrolls as a whole, as a conversation shows one.
QByteArray mdScrollingScene(const QString& text)
{
    return QStringLiteral(R"qml(
import QtQuick
import Vandrel
Flickable {
    anchors.fill: parent
    contentWidth: width
    contentHeight: answer.height + 40
    MarkdownLite {
        id: answer
        objectName: "view"
        x: 20
        y: 20
        width: 560
        fontSize: 15
        lineHeight: 1.8
        text: %1
    }
}
)qml")
        .arg(text)
        .toUtf8();
}

QString mdStoreRows(int from, int to)
{
    QString rows;
    for (int row = from; row < to; ++row)
        rows += QStringLiteral("| 第%1店 | 针织衫 | %2 |\n").arg(row).arg(100 + row);
    return rows;
}

const QString kMdStoreHead = QStringLiteral("各门店：\n\n| 门店 | 品类 | 销量 |\n| --- | --- | ---: |\n");

// The body rows whose first cell the table has made, by row.
QMap<int, QQuickItem*> mdMadeRows(QQuickItem* root)
{
    QList<QQuickItem*> items;
    mdItemsUnder(root, items);
    QMap<int, QQuickItem*> rows;
    const QString prefix = QStringLiteral("markdown-table-cell-");
    for (QQuickItem* item : std::as_const(items)) {
        const QString name = item->objectName();
        if (!name.startsWith(prefix) || !name.endsWith(QStringLiteral("-0")))
            continue;
        const int row = name.mid(prefix.size()).section(u'-', 0, 0).toInt();
        if (!name.mid(prefix.size()).startsWith(u'-'))
            rows.insert(row, item);
    }
    return rows;
}

} // namespace

class TestMarkdownLiteView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void answerWithPromptsCodeAndTable()
    {
        QmlScene scene(mdScene(QStringLiteral("fontSize: 15; lineHeight: 1.8; textColor: \"#383838\"; "
                                              "offersQuickPrompts: true; routesLinkTaps: true; text: ")
                                   + mdQmlString(kMdAnswer),
                               560),
                       QSize(600, 860));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* view = scene.find("view");
        QVERIFY(view);
        QTRY_VERIFY(view->height() > 200);

        // The short table fills the view's width.
        QQuickItem* frame = mdItemNamed(scene.root(), QStringLiteral("markdown-table-frame"));
        QVERIFY(frame);
        QCOMPARE(frame->width(), 560.0);

        // Both bullets under the lead-in offer their text, markers included.
        QQuickItem* first =
            mdItemNamed(scene.root(), QStringLiteral("markdown-quick-prompt-哪个品类的退货率最高？"));
        QQuickItem* second =
            mdItemNamed(scene.root(), QStringLiteral("markdown-quick-prompt-下个月应该补多少**针织衫**？"));
        QVERIFY(first && second);
        QVERIFY(first->isVisible() && second->isVisible());
        // The arrows are canvases that paint after the frame that first shows them.
        QTRY_VERIFY(vandrel::test::sceneShowsColour(scene.window(), first, QColor(0x66, 0x66, 0x66)));
        QVERIFY(scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("markdown-lite-answer.png"))));

        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, second->mapToScene(QPointF(12, 12)).toPoint());
        QCOMPARE(scene.root()->property("lastPrompt").toString(),
                 QStringLiteral("下个月应该补多少**针织衫**？"));

        // Disabled prompts show and do nothing.
        view->setProperty("quickPromptsEnabled", false);
        scene.root()->setProperty("lastPrompt", QString());
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, first->mapToScene(QPointF(12, 12)).toPoint());
        QCOMPARE(scene.root()->property("lastPrompt").toString(), QString());

        // The link reacts to the pointer and a tap goes to the host.
        MarkdownLiteModel* document = mdDocumentOf(view);
        QVERIFY(document);
        const std::optional<QPointF> link = mdPointOf(scene.root(), QStringLiteral("销售报表"), 1);
        QVERIFY(link);
        QTest::mouseMove(&scene.window(), link->toPoint());
        QTRY_VERIFY(!document->hoveredLink().isEmpty());
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, link->toPoint());
        QCOMPARE(scene.root()->property("lastUrl").toString(),
                 QStringLiteral("https://report.example.cn/monthly"));
        QCOMPARE(scene.root()->property("lastKind").toString(), QStringLiteral("explicit"));
        // Away from the link the hover goes, and plain text takes no taps.
        const std::optional<QPointF> plain = mdPointOf(scene.root(), QStringLiteral("本月共售出"), 1);
        QVERIFY(plain);
        QTest::mouseMove(&scene.window(), plain->toPoint());
        QTRY_VERIFY(document->hoveredLink().isEmpty());
        scene.root()->setProperty("lastUrl", QString());
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, plain->toPoint());
        QCOMPARE(scene.root()->property("lastUrl").toString(), QString());
    }

    // A bullet's marker is plain text set beside its item's rich text: its dot stands level with
    // the same dot set first in the item's text, whatever the size and line height. (A line of
    // the item with glyphs of another face, Chinese ones, may stand a pixel off: its room is
    // that face's.)
    void bulletMarkerIsLevelWithItsText_data()
    {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<qreal>("lineHeight");
        QTest::newRow("room, 14 px at 1.55") << 14 << 1.55;
        QTest::newRow("room's narrow form, 14 px at 1.5") << 14 << 1.5;
        QTest::newRow("answer, 15 px at 1.8") << 15 << 1.8;
        QTest::newRow("16 px at 1.6") << 16 << 1.6;
        QTest::newRow("13 px at 2") << 13 << 2.0;
        QTest::newRow("the face's own line height") << 15 << 0.0;
    }
    void bulletMarkerIsLevelWithItsText()
    {
        QFETCH(int, fontSize);
        QFETCH(qreal, lineHeight);
        QmlScene scene(mdScene(QStringLiteral("fontSize: %1; lineHeight: %2; textColor: \"#202020\"; text: ")
                                       .arg(fontSize)
                                       .arg(lineHeight)
                                   + mdQmlString(QStringLiteral("- •")),
                               300),
                       QSize(340, 120));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* marker = nullptr;
        QTRY_VERIFY((marker = mdItemNamed(scene.root(), QStringLiteral("markdown-bullet-marker")))
                    != nullptr);
        QQuickItem* body = mdItemNamed(scene.root(), QStringLiteral("markdown-text-body"));
        QVERIFY(body);
        QVERIFY(marker->isVisible());
        const QImage grab = scene.window().grabWindow();
        const qreal left = marker->mapToScene(QPointF(0, 0)).x();
        const qreal textLeft = body->mapToScene(QPointF(0, 0)).x();
        // The marker's own ink and the first character of the text.
        const QList<int> markerInk = mdInkRows(grab, qFloor(left), qFloor(textLeft));
        const QList<int> textInk = mdInkRows(grab, qCeil(textLeft), qCeil(textLeft + 0.6 * fontSize));
        QVERIFY(!markerInk.isEmpty());
        QCOMPARE(markerInk, textInk);
    }

    // The cells of a row share the baseline of their first lines, whatever face their text is
    // set in: digits alone take the primary face, whose ascent is smaller than the CJK face's.
    // Each row's cells start with Latin letters or digits, which stand on the baseline: the
    // foot of that ink is the same in both.
    void tableCellsOfARowShareABaseline_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("row");
        QTest::addColumn<qreal>("lineHeight");
        const QString pieces = QStringLiteral("| 件数 | 销量 |\n| --- | ---: |\n| 12件 | 12 |\n| 8件 | 8 |");
        QTest::newRow("Chinese beside right-aligned digits") << pieces << 0 << 0.0;
        QTest::newRow("the same, answer's line height") << pieces << 0 << 1.8;
        QTest::newRow("the same, room's line height") << pieces << 0 << 1.55;
        QTest::newRow("right-aligned digits before Chinese")
            << QStringLiteral("| 销量 | 门店 |\n| ---: | --- |\n| 1280 | 12号绍兴一店 |") << 0 << 0.0;
        QTest::newRow("Latin code beside Chinese, centred")
            << QStringLiteral("| 款号 | 面料 |\n| :---: | --- |\n| K-2031 | K-2031 精梳棉 |") << 0 << 0.0;
        QTest::newRow("bold digits beside Chinese")
            << QStringLiteral("| 品类 | 占比 |\n| --- | ---: |\n| 40.6%针织衫 | **40.6%** |") << 0 << 0.0;
        QTest::newRow("header of Latin and Chinese")
            << QStringLiteral("| SKU | SKU 销量 |\n| --- | ---: |\n| K-2031 | 12 |") << -1 << 0.0;
    }
    void tableCellsOfARowShareABaseline()
    {
        QFETCH(QString, table);
        QFETCH(int, row);
        QFETCH(qreal, lineHeight);
        QmlScene scene(
            mdScene(
                QStringLiteral("fontSize: 15; textColor: \"#202020\"; lineHeight: %1; text: ").arg(lineHeight)
                    + mdQmlString(table),
                420),
            QSize(460, 240));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* first = nullptr;
        QQuickItem* second = nullptr;
        QTRY_VERIFY(
            (first = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-%1-0").arg(row)))
            && (second = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-%1-1").arg(row))));
        QQuickItem* firstText = mdItemNamed(first, QStringLiteral("markdown-table-cell-text"));
        QQuickItem* secondText = mdItemNamed(second, QStringLiteral("markdown-table-cell-text"));
        QVERIFY(firstText && secondText);
        QTRY_VERIFY(firstText->width() > 10 && secondText->width() > 10);
        QTest::qWait(50);
        const QImage grab = scene.window().grabWindow();
        // The foot of the ink of a label's first 12 pixels, within its own height.
        const auto footOf = [&grab](QQuickItem* text) {
            const QRectF at = text->mapRectToScene(text->boundingRect());
            int foot = -1;
            for (int y : mdInkRows(grab, qFloor(at.left()), qFloor(at.left()) + 12)) {
                if (y >= at.top() && y < at.bottom())
                    foot = y;
            }
            return foot;
        };
        const int firstFoot = footOf(firstText);
        const int secondFoot = footOf(secondText);
        QVERIFY(firstFoot > 0 && secondFoot > 0);
        QVERIFY(grab.save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("markdown-lite-table-baseline-%1.png")
                                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')))));
        QCOMPARE(firstFoot, secondFoot);
    }

    // A cell of text alone is set as plain text, a cell with a link as rich text: drawn alike
    // (a link in the text's colour, without underline or reaction), the two stand and measure
    // the same to the pixel, on any line height, in the header's weight as in the body's.
    void plainCellDrawsAsItsRichTextWould_data()
    {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<qreal>("lineHeight");
        QTest::addColumn<bool>("header");
        QTest::newRow("answer, 15 px at 1.8") << 15 << 1.8 << false;
        QTest::newRow("room, 14 px at 1.55") << 14 << 1.55 << false;
        QTest::newRow("13 px at 2") << 13 << 2.0 << false;
        QTest::newRow("the face's own line height") << 15 << 0.0 << false;
        QTest::newRow("header, 15 px at 1.8") << 15 << 1.8 << true;
        QTest::newRow("header, the face's own line height") << 14 << 0.0 << true;
    }
    void plainCellDrawsAsItsRichTextWould()
    {
        QFETCH(int, fontSize);
        QFETCH(qreal, lineHeight);
        QFETCH(bool, header);
        // One column, so both cells stand at the same x: the plain one first, the rich one in
        // the next row, and a last row below it (the frame rounds the last row's corners); for
        // the header, its two cells side by side.
        const QString words = QStringLiteral("12件 K-2031 针织衫");
        const QString link = QStringLiteral("[%1](https://docs.example.cn/k)").arg(words);
        const QString table =
            header ? QStringLiteral("| %1 | %2 |\n| --- | --- |\n| 甲 | 乙 |").arg(words, link)
                   : QStringLiteral("| 款号 |\n| --- |\n| %1 |\n| %2 |\n| 末 |").arg(words, link);
        QmlScene scene(
            mdScene(QStringLiteral("fontSize: %1; lineHeight: %2; textColor: \"#202020\"; "
                                   "hasLinkStyle: true; linkColor: \"#202020\"; linkUnderline: false; "
                                   "interactiveLinks: false; text: ")
                            .arg(fontSize)
                            .arg(lineHeight)
                        + mdQmlString(table),
                    420),
            QSize(460, 240));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        const QString plainName =
            header ? QStringLiteral("markdown-table-cell--1-0") : QStringLiteral("markdown-table-cell-0-0");
        const QString richName =
            header ? QStringLiteral("markdown-table-cell--1-1") : QStringLiteral("markdown-table-cell-1-0");
        QQuickItem* plain = nullptr;
        QQuickItem* rich = nullptr;
        QTRY_VERIFY((plain = mdItemNamed(scene.root(), plainName))
                    && (rich = mdItemNamed(scene.root(), richName)));
        QCOMPARE(plain->property("plain").toBool(), true);
        QCOMPARE(rich->property("plain").toBool(), false);
        // Only the rich cell has a pointer area for links.
        QVERIFY(!plain->property("linkArea").value<QObject*>());
        QVERIFY(rich->property("linkArea").value<QObject*>());
        QQuickItem* plainText = mdItemNamed(plain, QStringLiteral("markdown-table-cell-text"));
        QQuickItem* richText = mdItemNamed(rich, QStringLiteral("markdown-table-cell-text"));
        QVERIFY(plainText && richText);
        QTRY_VERIFY(plainText->width() > 20 && richText->width() > 20);
        QCOMPARE(plain->height(), rich->height());
        const QImage grab = scene.window().grabWindow();
        QVERIFY(grab.save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("markdown-lite-plain-cell-%1.png")
                                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')))));
        // The ink of each cell's text, from the cell's top, over the text's columns.
        const auto inkOf = [&grab](QQuickItem* cell, QQuickItem* text) {
            const QRect box =
                cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())).toAlignedRect();
            const QRectF columns = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
            QList<int> rows;
            for (const int y : mdInkRows(grab, qFloor(columns.left()), qCeil(columns.right())))
                if (y >= box.top() && y <= box.bottom())
                    rows.append(y - box.top());
            return rows;
        };
        const QList<int> plainInk = inkOf(plain, plainText);
        QVERIFY(!plainInk.isEmpty());
        QCOMPARE(plainInk, inkOf(rich, richText));
        if (!header) {
            // Same column, same place in their cells: the same pixels (give or take the few levels
            // OpenGL's blending may differ by; a glyph a pixel off differs by far more).
            const QRect plainBox = plain->mapRectToScene(plain->boundingRect()).toAlignedRect();
            const QRect richBox = rich->mapRectToScene(rich->boundingRect()).toAlignedRect();
            QCOMPARE(mdLargestDifference(grab.copy(plainBox), grab.copy(richBox)), 0);
        }
    }

    // With keyboard stops, Tab reaches a block's text and then each of its links, named by its
    // text as a link; Enter, the keypad's Enter and Space open the link as a tap does. Without
    // them (a room's rows keep their own keyboard) neither takes Tab.
    void linksAreTabStopsThatKeysOpen_data()
    {
        QTest::addColumn<bool>("stops");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << true << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << true << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << true << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("no stops") << false << int(Qt::Key_Return) << int(Qt::NoModifier);
    }
    void linksAreTabStopsThatKeysOpen()
    {
        QFETCH(bool, stops);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const QString text = QStringLiteral("本月数据详见[销售看板](https://bi.example.cn/sales)和"
                                            "[库存日报](https://bi.example.cn/stock)。\n\n下一段没有链接。");
        QmlScene scene(
            mdScene(QStringLiteral("fontSize: 15; lineHeight: 1.8; routesLinkTaps: true; keyboardStops: %1; "
                                   "text: ")
                            .arg(stops ? QStringLiteral("true") : QStringLiteral("false"))
                        + mdQmlString(text),
                    420),
            QSize(460, 240));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* body = nullptr;
        QTRY_VERIFY((body = mdItemNamed(scene.root(), QStringLiteral("markdown-text-body"))) != nullptr);
        QQuickWindow& window = scene.window();
        for (int press = 0; press < 4 && window.activeFocusItem() != body; ++press)
            QTest::keyClick(&window, Qt::Key_Tab);
        if (!stops) {
            QVERIFY(window.activeFocusItem() != body);
            QVERIFY(!mdItemNamed(scene.root(), QStringLiteral("markdown-link-stop")));
            return;
        }
        QCOMPARE(window.activeFocusItem(), body);
        QStringList names;
        for (int link = 0; link < 2; ++link) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QQuickItem* stop = window.activeFocusItem();
            QVERIFY(stop && stop->objectName() == QStringLiteral("markdown-link-stop"));
            QAccessibleInterface* told = QAccessible::queryAccessibleInterface(stop);
            QVERIFY(told);
            QCOMPARE(told->role(), QAccessible::Link);
            names << told->text(QAccessible::Name);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("销售看板"), QStringLiteral("库存日报")}));
        QTest::keyClick(&window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(scene.root()->property("lastUrl").toString(),
                     QStringLiteral("https://bi.example.cn/stock"));
        QCOMPARE(scene.root()->property("lastKind").toString(), QStringLiteral("explicit"));
        // The next block's text follows the links; Shift+Tab goes back to the last link.
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* next = window.activeFocusItem();
        QVERIFY(next && next != body && next->objectName() == QStringLiteral("markdown-text-body"));
        QTest::keyClick(&window, Qt::Key_Backtab);
        QCOMPARE(QAccessible::queryAccessibleInterface(window.activeFocusItem())->text(QAccessible::Name),
                 QStringLiteral("库存日报"));
        QVERIFY(window.grabWindow().save(SceneGraphRun::screenshotPath(
            window, QStringLiteral("markdown-lite-link-focus-%1.png")
                        .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')))));
    }

    void roomTextWithWrappingLinkCells()
    {
        QmlScene scene(
            mdScene(QStringLiteral("fontSize: 14; lineHeight: 1.55; textColor: \"#202020\"; "
                                   "linkifyBareUrls: true; wrapLinkCells: true; hasLinkStyle: true; "
                                   "linkColor: \"#576b95\"; routesLinkTaps: true; "
                                   "linkFilter: (url, kind) => url.indexOf(\"docs.example.cn\") >= 0; text: ")
                        + mdQmlString(kMdRoomText),
                    380),
            QSize(420, 420));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* view = scene.find("view");
        QVERIFY(view);
        QQuickItem* frame = mdItemNamed(scene.root(), QStringLiteral("markdown-table-frame"));
        QVERIFY(frame);
        // Too wide for 380: the table keeps its measure (the link column at most 220 + 18) and
        // scrolls sideways.
        QTRY_VERIFY(frame->width() > 380);
        QQuickItem* linkCell = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-0-2"));
        QVERIFY(linkCell);
        QCOMPARE(linkCell->width(), 238.0);
        // The long link wraps onto more than one line.
        QQuickItem* plainCell = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-0-0"));
        QVERIFY(plainCell);
        QVERIFY2(linkCell->height() > plainCell->height() + 10,
                 qPrintable(QStringLiteral("%1 vs %2").arg(linkCell->height()).arg(plainCell->height())));
        QVERIFY(scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("markdown-lite-room.png"))));

        const std::optional<QPointF> bare =
            mdPointOf(scene.root(), QStringLiteral("https://docs.example.cn/quote"), 3);
        QVERIFY(bare);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, bare->toPoint());
        QCOMPARE(scene.root()->property("lastUrl").toString(),
                 QStringLiteral("https://docs.example.cn/quote/2026-03-14"));
        QCOMPARE(scene.root()->property("lastKind").toString(), QStringLiteral("bare"));
        QCOMPARE(evaluateQml(view, QStringLiteral("naturalWidth > 380")).toBool(), true);
    }

    // A table that fits its space has no scroll bar (most do, and a long answer makes its tables
    // as they come into view); one that outgrows its space gets the bar below its rows, and loses
    // it, with the room it took, once it fits again.
    void aTableHasAScrollBarOnlyWhileItScrolls()
    {
        QmlScene scene(mdScene(QStringLiteral("fontSize: 15; text: ") + mdQmlString(kMdAnswer), 560),
                       QSize(600, 860));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* view = scene.find("view");
        QQuickItem* table = nullptr;
        QTRY_VERIFY((table = mdItemNamed(scene.root(), QStringLiteral("markdown-table"))) != nullptr);
        QQuickItem* frame = mdItemNamed(table, QStringLiteral("markdown-table-frame"));
        QVERIFY(frame);
        QTRY_COMPARE(frame->width(), 560.0);
        QVERIFY(!mdItemNamed(scene.root(), QStringLiteral("markdown-table-scroll-bar")));
        QCOMPARE(table->implicitHeight(), frame->height());

        view->setWidth(200);
        QQuickItem* bar = nullptr;
        QTRY_VERIFY((bar = mdItemNamed(scene.root(), QStringLiteral("markdown-table-scroll-bar")))
                    != nullptr);
        QTRY_VERIFY(frame->width() > 200);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->height() > 0);
        QCOMPARE(table->implicitHeight(), frame->height() + bar->height());
        QCOMPARE(bar->width(), table->width());
        QVERIFY(bar->mapToScene(QPointF(0, 0)).y()
                >= frame->mapToScene(QPointF(0, frame->height())).y() - 0.5);
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(told);
        QCOMPARE(told->text(QAccessible::Name), QStringLiteral("表格滚动条"));

        view->setWidth(560);
        QTRY_COMPARE(frame->width(), 560.0);
        QTRY_VERIFY(!bar->isVisible());
        QCOMPARE(table->implicitHeight(), frame->height());
    }

    // A table that streams in a row at a time keeps the views of the rows it had: only the new
    // rows (and a row that was still coming) are made.
    void streamedTableKeepsItsRows()
    {
        QString text =
            QStringLiteral("各门店：\n\n| 门店 | 销量 |\n| --- | ---: |\n| 一店 | 12 |\n| 二店 | 8");
        // Tall enough for all 40 rows: a table makes the rows the window shows.
        QmlScene scene(mdScene(QStringLiteral("fontSize: 15; text: ") + mdQmlString(text), 560),
                       QSize(600, 1900));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* view = scene.find("view");
        QVERIFY(view);
        QQuickItem* frame = mdItemNamed(scene.root(), QStringLiteral("markdown-table-frame"));
        QQuickItem* header = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell--1-0"));
        QQuickItem* first = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-0-1"));
        QVERIFY(frame && header && first);
        for (int row = 3; row <= 40; ++row) {
            text += QStringLiteral(" |\n| 第%1店 | %2").arg(row).arg(row * 7);
            view->setProperty("text", text);
            QVERIFY(vandrel::testing::waitFor([&] {
                return mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-%1-1").arg(row - 1));
            }));
        }
        QCOMPARE(mdItemNamed(scene.root(), QStringLiteral("markdown-table-frame")), frame);
        QCOMPARE(mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell--1-0")), header);
        QCOMPARE(mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-0-1")), first);
        // The row that was coming shows what the finished row says.
        QQuickItem* second = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-1-1"));
        QVERIFY(second);
        QCOMPARE(mdDocumentOf(view)->cellPlainText(1, 1, 1), QStringLiteral("8"));
        // A row that comes in halves is told whole once its rest has come: the cell stays, so
        // its accessible name follows the row's text.
        text += QStringLiteral(" |\n| 第41店 | 2");
        view->setProperty("text", text);
        QVERIFY(vandrel::testing::waitFor(
            [&] { return mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-40-1")); }));
        QQuickItem* halves = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-40-1"));
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(halves);
        QVERIFY(told);
        QCOMPARE(told->text(QAccessible::Name), QStringLiteral("2"));
        text += QStringLiteral("87 |\n");
        view->setProperty("text", text);
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(halves)->text(QAccessible::Name),
                     QStringLiteral("287"));
        QCOMPARE(mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell-40-1")), halves);
        QTRY_VERIFY2(frame->height() > 40 * 25, qPrintable(QString::number(frame->height())));
        QVERIFY(scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
            scene.window(), QStringLiteral("markdown-lite-streamed-table.png"))));
    }
    // A table of thousands of rows in a conversation that scrolls makes the rows the window
    // shows (and a few lines beyond), wherever the conversation stands, while it keeps the
    // height of all its rows.
    void longTableMakesTheRowsInView_data()
    {
        QTest::addColumn<double>("at");
        QTest::newRow("top") << 0.0;
        QTest::newRow("middle") << 0.5;
        QTest::newRow("end") << 1.0;
    }

    void longTableMakesTheRowsInView()
    {
        QFETCH(double, at);
        constexpr int rows = 2000;
        QmlScene scene(mdScrollingScene(mdQmlString(kMdStoreHead + mdStoreRows(0, rows))), QSize(600, 600));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* frame = mdItemNamed(scene.root(), QStringLiteral("markdown-table-frame"));
        QVERIFY(frame);
        QQuickItem* flickable = scene.root();
        QTRY_VERIFY(!mdMadeRows(flickable).isEmpty());
        const qreal rowHeight = mdMadeRows(flickable).first()->height();
        QVERIFY(rowHeight > 20);
        QTRY_VERIFY2(qAbs(frame->height() - rowHeight * (rows + 1)) < rowHeight,
                     qPrintable(QStringLiteral("%1 for rows of %2").arg(frame->height()).arg(rowHeight)));
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        flickable->setProperty("contentY", end * at);
        // The rows across the window are made, and none far from it.
        const auto windowCovered = [&] {
            const QMap<int, QQuickItem*> made = mdMadeRows(flickable);
            for (const qreal y : {1.0, 300.0, 599.0}) {
                bool covered = false;
                for (QQuickItem* cell : made) {
                    const QRectF box = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
                    covered = covered || (box.top() <= y && box.bottom() >= y && cell->isVisible());
                }
                const qreal frameTop = frame->mapToScene(QPointF(0, 0)).y();
                const bool inTable = y > frameTop + rowHeight && y < frameTop + frame->height();
                if (inTable && !covered)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(windowCovered());
        const QMap<int, QQuickItem*> made = mdMadeRows(flickable);
        QVERIFY2(made.size() < 60, qPrintable(QString::number(made.size())));
        for (QQuickItem* cell : made) {
            const qreal top = cell->mapToScene(QPointF(0, 0)).y();
            QVERIFY2(top > -20 * rowHeight && top < 600 + 20 * rowHeight, qPrintable(QString::number(top)));
        }
        // The header stays made, at the table's top.
        QQuickItem* header = mdItemNamed(scene.root(), QStringLiteral("markdown-table-cell--1-0"));
        QVERIFY(header);
        QCOMPARE(header->mapToItem(frame, QPointF(0, 0)).y(), 0.0);
        if (at == 0.5)
            QVERIFY(scene.window().grabWindow().save(SceneGraphRun::screenshotPath(
                scene.window(), QStringLiteral("markdown-lite-long-table.png"))));
    }

    // The list takes a row that leaves the view to show another one (a jump of the conversation
    // makes the rows of its new place from those of the old): every row in view then shows its own
    // texts, names and links (a rich cell its pointer area, a plain one none), the link that was
    // under the pointer before the jump is let go, and a link of a row shown by a reused view
    // opens its own address.
    void reusedRowsShowTheirOwnRow_data()
    {
        QTest::addColumn<double>("at");
        QTest::newRow("middle") << 0.5;
        QTest::newRow("end") << 1.0;
    }
    void reusedRowsShowTheirOwnRow()
    {
        QFETCH(double, at);
        constexpr int rows = 2000;
        QString text = QStringLiteral("各门店：\n\n| 门店 | 报表 | 销量 |\n| --- | --- | ---: |\n");
        for (int row = 0; row < rows; ++row)
            text += row % 4 == 0 ? QStringLiteral("| 第%1店 | [报表%1](https://example.cn/s/%1) | %2 |\n")
                                       .arg(row)
                                       .arg(100 + row)
                                 : QStringLiteral("| 第%1店 | 汇总 | %2 |\n").arg(row).arg(100 + row);
        QmlScene scene(mdScrollingScene(mdQmlString(text)), QSize(600, 600));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* flickable = scene.root();
        MarkdownLiteModel* document = mdDocumentOf(scene.find("view"));
        QVERIFY(document);
        QStringList opened;
        document->setUrlLauncher([&opened](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        QTRY_VERIFY(mdMadeRows(flickable).contains(0));
        // The cells of the body rows, by name.
        const auto bodyCells = [flickable] {
            QList<QQuickItem*> items;
            mdItemsUnder(flickable, items);
            QHash<QQuickItem*, QString> cells;
            for (QQuickItem* item : std::as_const(items)) {
                const QString name = item->objectName();
                if (name.startsWith(QStringLiteral("markdown-table-cell-"))
                    && !name.startsWith(QStringLiteral("markdown-table-cell--"))
                    && name != QStringLiteral("markdown-table-cell-text"))
                    cells.insert(item, name);
            }
            return cells;
        };
        // The pointer rests on the first row's link.
        QQuickItem* firstLink = mdItemNamed(flickable, QStringLiteral("markdown-table-cell-0-1"));
        QVERIFY(firstLink);
        QQuickItem* firstLinkText = mdItemNamed(firstLink, QStringLiteral("markdown-table-cell-text"));
        QVERIFY(firstLinkText);
        QTest::mouseMove(&scene.window(), QPoint(2, 2));
        QTest::mouseMove(&scene.window(),
                         firstLinkText->mapToScene(QPointF(6, firstLinkText->height() / 2)).toPoint());
        QTRY_VERIFY(!document->hoveredLink().isEmpty());
        const QString firstHovered = document->hoveredLink();
        const QHash<QQuickItem*, QString> before = bodyCells();

        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        flickable->setProperty("contentY", end * at);
        // The body cells that lie across the window, by row, once the rows there are made.
        const auto shown = [&] {
            QMap<int, QList<QQuickItem*>> byRow;
            const QHash<QQuickItem*, QString> cells = bodyCells();
            for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
                const QRectF box =
                    it.key()->mapRectToScene(QRectF(0, 0, it.key()->width(), it.key()->height()));
                if (it.key()->isVisible() && box.top() >= 0 && box.bottom() <= 600)
                    byRow[it.value().section(u'-', 3, 3).toInt()].append(it.key());
            }
            return byRow;
        };
        QTRY_VERIFY(shown().size() > 8 && shown().firstKey() > 100);
        // The first row's link is no longer under the pointer (another row's may be now).
        QVERIFY(document->hoveredLink() != firstHovered);

        int reusedLinkRow = -1;
        bool reused = false;
        const QMap<int, QList<QQuickItem*>> rowsInView = shown();
        for (auto it = rowsInView.cbegin(); it != rowsInView.cend(); ++it) {
            const int row = it.key();
            QCOMPARE(it.value().size(), 3);
            for (QQuickItem* cell : it.value()) {
                const int column = cell->objectName().section(u'-', 4, 4).toInt();
                const bool plain = document->cellIsPlain(1, row, column, 0);
                QCOMPARE(cell->property("plain").toBool(), plain);
                QCOMPARE(cell->property("linkArea").value<QObject*>() != nullptr, !plain);
                QQuickItem* label = mdItemNamed(cell, QStringLiteral("markdown-table-cell-text"));
                QVERIFY(label);
                QCOMPARE(label->property("text").toString(), plain ? document->cellPlainText(1, row, column)
                                                                   : document->cellHtml(1, row, column, 0));
                QAccessibleInterface* told = QAccessible::queryAccessibleInterface(cell);
                QVERIFY(told);
                QCOMPARE(told->text(QAccessible::Name), document->cellPlainText(1, row, column));
                // The row's cells stand side by side on one line.
                QCOMPARE(cell->mapToScene(QPointF(0, 0)).y(),
                         it.value().first()->mapToScene(QPointF(0, 0)).y());
                const bool wasShown = before.contains(cell);
                reused = reused || (wasShown && before.value(cell) != cell->objectName());
                if (!plain && (reusedLinkRow < 0 || wasShown))
                    reusedLinkRow = row;
            }
        }
        // The rows in view were made of those the jump left.
        QVERIFY(reused);
        QVERIFY(reusedLinkRow >= 0);
        QQuickItem* link =
            mdItemNamed(flickable, QStringLiteral("markdown-table-cell-%1-1").arg(reusedLinkRow));
        QQuickItem* linkText = mdItemNamed(link, QStringLiteral("markdown-table-cell-text"));
        QVERIFY(linkText);
        const QPoint onLink = linkText->mapToScene(QPointF(6, linkText->height() / 2)).toPoint();
        QTest::mouseMove(&scene.window(), onLink);
        QTRY_VERIFY(!document->hoveredLink().isEmpty());
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, onLink);
        QCOMPARE(opened, QStringList{QStringLiteral("https://example.cn/s/%1").arg(reusedLinkRow)});
    }

    // A jump of the conversation past the table's whole view (as each piece of a long table the
    // conversation follows) makes the rows in view alone, from the rows it leaves; a scroll of a
    // few lines after it makes the rows beyond the view's edges again, ahead of the reader.
    void aJumpMakesTheRowsInViewAndAScrollItsMargins()
    {
        constexpr int rows = 2000;
        QmlScene scene(mdScrollingScene(mdQmlString(kMdStoreHead + mdStoreRows(0, rows))), QSize(600, 600));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* flickable = scene.root();
        QTRY_VERIFY(!mdMadeRows(flickable).isEmpty());
        const qreal rowHeight = mdMadeRows(flickable).first()->height();
        QVERIFY(rowHeight > 20);
        // The shown rows' cells that lie wholly beyond the window's edges.
        const auto beyond = [&] {
            int count = 0;
            for (QQuickItem* cell : mdMadeRows(flickable)) {
                const QRectF box = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
                if (cell->isVisible() && (box.bottom() < 0 || box.top() > 600))
                    ++count;
            }
            return count;
        };
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        flickable->setProperty("contentY", end / 2);
        QTRY_VERIFY(mdMadeRows(flickable).size() > 8 && mdMadeRows(flickable).firstKey() > 100);
        // The frame after the jump lays the list out: still no row beyond the view.
        QVERIFY(!scene.window().grabWindow().isNull());
        QCoreApplication::processEvents();
        QCOMPARE(beyond(), 0);
        flickable->setProperty("contentY", end / 2 + 3 * rowHeight);
        QTRY_VERIFY(beyond() > 0);
    }

    // A table streamed in pieces while the conversation follows its end makes, per piece, no
    // more than the rows the window shows, whatever its length.
    void streamedLongTableMakesTheRowsAtItsEnd()
    {
        constexpr int rows = 1500;
        constexpr int pieces = 75;
        QString text = kMdStoreHead;
        QmlScene scene(mdScrollingScene(mdQmlString(text)), QSize(600, 600));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* flickable = scene.root();
        QQuickItem* view = scene.find("view");
        QVERIFY(view);
        int most = 0;
        for (int piece = 0; piece < pieces; ++piece) {
            text += mdStoreRows(piece * rows / pieces, (piece + 1) * rows / pieces);
            view->setProperty("text", text);
            const int last = (piece + 1) * rows / pieces - 1;
            QVERIFY(vandrel::testing::waitFor([&] {
                flickable->setProperty(
                    "contentY",
                    std::max<qreal>(0, flickable->property("contentHeight").toReal() - flickable->height()));
                return mdMadeRows(flickable).contains(last);
            }));
            most = std::max(most, int(mdMadeRows(flickable).size()));
        }
        QVERIFY2(most < 60, qPrintable(QString::number(most)));
        QCOMPARE(mdDocumentOf(view)->cellPlainText(1, rows - 1, 0), QStringLiteral("第%1店").arg(rows - 1));
    }
};

QTEST_MAIN(TestMarkdownLiteView)
#include "tst_markdown_lite_view.moc"
