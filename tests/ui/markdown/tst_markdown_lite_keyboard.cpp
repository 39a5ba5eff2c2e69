// Markdown-lite as a reader uses it beyond looking: its text is selected with the pointer or the
// keyboard and copied (Ctrl+C, the context menu), a quick prompt's button is named as its bullet
// reads, and a table wider than its space scrolls by its scroll bar, the wheel's sideways turn,
// Shift and the wheel, and the arrows, while a plain turn of the wheel scrolls the page around it.
// Real pointer, wheel and key events go to the window.
#include "../qml_scene.h"
#include "scene_graph_run.h"
#include "wait_bounds.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWheelEvent>
#include <QtTest>

using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The raw string passes each \n on as a backslash and an n, and QML turns them into the line
// breaks that part the paragraph, the table and the list. The content is the view's height plus
// 600, always more than the 400 of the window, so the page has room to scroll. The table's five
// columns have to stay wider than the view's 420, which wideTableScrolls checks before it starts.
const QByteArray kMdKeyboardScene = R"qml(
import QtQuick
import Vandrel
Rectangle {
    width: 520
    height: 400
    color: "white"
    Flickable {
        objectName: "page-flick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: view.height + 600
        MarkdownLite {
            id: view
            objectName: "view"
            x: 20
            y: 16
            width: 420
            offersQuickPrompts: true
            text: "本月共售出 **1,280** 件，环比增长 12%。\n\n| 款号 | 面料说明 | 供应商 | 交期 | 备注说明 |\n| --- | --- | --- | --- | --- |\n| K-2031 | 精梳棉针织面料（含氨纶） | 绍兴华纺纺织有限公司 | 2026-03-14 | 需要提前确认色卡与缩水率 |\n\n你可以这样问我：\n- 下个月应该补多少**针织衫**？"
        }
    }
}
)qml";

// The first item of that name drawn under `from`, popups included.
QQuickItem* mdKbItem(QQuickItem* from, const QString& name)
{
    // Searches depth first and leaves out `from` itself. A match that is hidden, by itself or
    // through a parent, is passed over, but the search still goes on beneath it. A null result
    // therefore also means "not shown", which is how the tests notice that a menu has closed.
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem* found = mdKbItem(child, name))
            return found;
    }
    return nullptr;
}

// Every item of that name drawn under `from`.
void mdKbItems(QQuickItem* from, const QString& name, QList<QQuickItem*>& found)
{
    // Unlike mdKbItem this takes hidden items too, and it appends to `found` without clearing it.
    // The caller filters by visibility where that matters.
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        mdKbItems(child, name, found);
    }
}

// Rounds to whole pixels, since the mouse and wheel events take integer positions in the window.
QPoint mdKbScenePoint(const QQuickItem* item, QPointF at) { return item->mapToScene(at).toPoint(); }

void mdKbWheel(QWindow* window, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The angle is in eighths of a degree, so 120 is one notch of a common wheel. The pixel delta
    // is left empty and there is no scroll phase, as with a plain mouse and not a touchpad. A
    // negative y turns towards the page's end, a negative x towards the right.
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window, &event);
}

// Sets up the scene and finds the items the tests work on. The constructor can't fail a test
// itself, so a set-up that went wrong leaves the pointers null, and each test has to check the one
// it needs before using it.
struct MdKeyboardPage {
    // The scene owns the items that body and table point to. The pointers hold only while the page
    // lives and the view's text stays the same: new text can destroy the blocks behind them.
    QmlScene scene{kMdKeyboardScene, QSize(520, 400)};
    QQuickItem* body = nullptr;
    QQuickItem* table = nullptr;

    MdKeyboardPage()
    {
        if (!scene.root() || !QTest::qWaitForWindowExposed(&scene.window()))
            return;
        QQuickItem* content = scene.window().contentItem();
        // The blocks need not be there as soon as the window is exposed, so this waits for the
        // table before looking for anything. If it never shows, body stays null as well.
        if (!vandrel::testing::waitFor(
                [&] { return mdKbItem(content, QStringLiteral("markdown-table")) != nullptr; }))
            return;
        table = mdKbItem(content, QStringLiteral("markdown-table"));
        // The first paragraph's text.
        QList<QQuickItem*> bodies;
        mdKbItems(content, QStringLiteral("markdown-text-body"), bodies);
        for (QQuickItem* candidate : std::as_const(bodies)) {
            // The number is looked for without its bold marks, which stand outside it in the
            // source text, so the match doesn't depend on whether the property keeps them.
            if (candidate->property("text").toString().contains(QStringLiteral("1,280"))) {
                body = candidate;
                break;
            }
        }
    }
    QWindow* window() { return &scene.window(); }
};

} // namespace

class TestMarkdownLiteKeyboard : public QObject {
    Q_OBJECT

public:
    // Qt Test calls initMain before it creates the application object, so this is the place for
    // set-up that has to come that early.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void textSelectsWithThePointerAndCopies();
    void textSelectsWithTheKeyboard();
    void contextMenuCopies();
    void contextMenuOutlivesItsText();
    void quickPromptIsNamedAsItReads();
    void wideTableScrolls_data();
    void wideTableScrolls();
};

void TestMarkdownLiteKeyboard::textSelectsWithThePointerAndCopies()
{
    MdKeyboardPage page;
    QVERIFY(page.body);
    // An emptied clipboard makes sure that the text compared at the end was put there by this
    // test.
    QGuiApplication::clipboard()->clear();
    const qreal y = page.body->height() / 2;
    // The press lands one pixel into the line, before the middle of the first character, so the
    // selection starts with 本月. The moves then go in steps of 20 up to 120, as a hand would drag,
    // instead of one jump.
    QTest::mousePress(page.window(), Qt::LeftButton, {}, mdKbScenePoint(page.body, QPointF(1, y)));
    for (int x = 20; x <= 120; x += 20)
        QTest::mouseMove(page.window(), mdKbScenePoint(page.body, QPointF(x, y)));
    QTest::mouseRelease(page.window(), Qt::LeftButton, {}, mdKbScenePoint(page.body, QPointF(120, y)));
    const QString selected = page.body->property("selectedText").toString();
    // Where the drag ends in the text depends on the font's widths, so only the beginning is
    // fixed. The copy is then compared with whatever was selected.
    QVERIFY2(selected.startsWith(QStringLiteral("本月")), qPrintable(selected));
    QTest::keyClick(page.window(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);
}

void TestMarkdownLiteKeyboard::textSelectsWithTheKeyboard()
{
    MdKeyboardPage page;
    QVERIFY(page.body);
    QGuiApplication::clipboard()->clear();
    // A click puts the focus (and the caret) in the text; Shift+End selects to the line's end.
    QTest::mouseClick(page.window(), Qt::LeftButton, {},
                      mdKbScenePoint(page.body, QPointF(1, page.body->height() / 2)));
    QVERIFY(page.body->hasActiveFocus());
    // Home puts the caret before the first character wherever the click left it, so that Shift+End
    // takes in the whole line.
    QTest::keyClick(page.window(), Qt::Key_Home);
    QTest::keyClick(page.window(), Qt::Key_End, Qt::ShiftModifier);
    // The selection holds the text as it is read: the ** around 1,280 in the source are gone.
    QCOMPARE(page.body->property("selectedText").toString(),
             QStringLiteral("本月共售出 1,280 件，环比增长 12%。"));
    QTest::keyClick(page.window(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("本月共售出 1,280 件，环比增长 12%。"));
}

void TestMarkdownLiteKeyboard::contextMenuCopies()
{
    MdKeyboardPage page;
    QVERIFY(page.body);
    QGuiApplication::clipboard()->clear();
    const QPoint inside = mdKbScenePoint(page.body, QPointF(10, page.body->height() / 2));
    QTest::mouseClick(page.window(), Qt::RightButton, {}, inside);
    QQuickItem* content = page.scene.window().contentItem();
    QVERIFY(vandrel::testing::waitFor(
        [&] { return mdKbItem(content, QStringLiteral("selectable-text-select-all")); }));
    QQuickItem* copy = mdKbItem(content, QStringLiteral("selectable-text-copy"));
    QVERIFY(copy);
    // Nothing is selected yet: "复制" is greyed. "全选" selects the block.
    QVERIFY(!copy->isEnabled());
    QQuickItem* all = mdKbItem(content, QStringLiteral("selectable-text-select-all"));
    QTest::mouseClick(page.window(), Qt::LeftButton, {},
                      mdKbScenePoint(all, QPointF(all->width() / 2, all->height() / 2)));
    // Waits until the menu has gone, so that the next right click opens it again and doesn't land
    // on one still closing.
    QVERIFY(vandrel::testing::waitFor(
        [&] { return !mdKbItem(content, QStringLiteral("selectable-text-copy")); }));
    QCOMPARE(page.body->property("selectedText").toString(),
             QStringLiteral("本月共售出 1,280 件，环比增长 12%。"));
    QTest::mouseClick(page.window(), Qt::RightButton, {}, inside);
    // The entry is looked up again on each try, and it must be enabled as well as shown: the
    // selection made through the first menu has to survive that menu's closing and the second
    // right click.
    QVERIFY(vandrel::testing::waitFor([&] {
        QQuickItem* item = mdKbItem(content, QStringLiteral("selectable-text-copy"));
        return item && item->isEnabled();
    }));
    copy = mdKbItem(content, QStringLiteral("selectable-text-copy"));
    QTest::mouseClick(page.window(), Qt::LeftButton, {},
                      mdKbScenePoint(copy, QPointF(copy->width() / 2, copy->height() / 2)));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("本月共售出 1,280 件，环比增长 12%。"));
}

// One menu serves the view's texts: it opens where the secondary click was, and a text that
// goes while it is open (a streamed answer's block made anew) leaves it harmless.
void TestMarkdownLiteKeyboard::contextMenuOutlivesItsText()
{
    MdKeyboardPage page;
    QVERIFY(page.body);
    // The QPointer turns null when the item is destroyed. page.body is a plain pointer and must
    // not be used once the text has been replaced.
    QPointer<QQuickItem> body = page.body;
    const QPoint inside = mdKbScenePoint(page.body, QPointF(10, page.body->height() / 2));
    QTest::mouseClick(page.window(), Qt::RightButton, {}, inside);
    QQuickItem* content = page.scene.window().contentItem();
    QQuickItem* all = nullptr;
    QVERIFY(vandrel::testing::waitFor([&] {
        all = mdKbItem(content, QStringLiteral("selectable-text-select-all"));
        return all != nullptr;
    }));
    // The menu's corner stands at the click.
    QQuickItem* view = page.scene.find("view");
    QVERIFY(view);
    // The menu is a popup and not an item, so it is found among the view's child objects. Its x
    // and y are relative to its parent item and have to be mapped through that item before they
    // can be compared with the click.
    QObject* menu = view->findChild<QObject*>(QStringLiteral("selectable-text-menu"));
    QVERIFY(menu);
    auto* host = qobject_cast<QQuickItem*>(menu->property("parent").value<QObject*>());
    QVERIFY(host);
    const QPointF corner =
        host->mapToScene(QPointF(menu->property("x").toReal(), menu->property("y").toReal()));
    // Two pixels are allowed for rounding on the way between item and window positions.
    QVERIFY2(qAbs(corner.x() - inside.x()) <= 2 && qAbs(corner.y() - inside.y()) <= 2,
             qPrintable(QStringLiteral("menu at %1,%2, click at %3,%4")
                            .arg(corner.x())
                            .arg(corner.y())
                            .arg(inside.x())
                            .arg(inside.y())));

    // A heading where the paragraph stood: its block is made anew while the menu stands.
    view->setProperty("text", QStringLiteral("## 另一段话\n\n- 第二行"));
    // Once the pointer is null the menu stands open over a text that no longer exists, which is
    // the state the next click is meant for.
    QVERIFY(vandrel::testing::waitFor([&] { return body.isNull(); }));
    // No wait here: the menu has to be open still after its text went. The click on "全选" then has
    // nothing to select, and the menu must simply close.
    all = mdKbItem(content, QStringLiteral("selectable-text-select-all"));
    QVERIFY(all);
    QTest::mouseClick(page.window(), Qt::LeftButton, {},
                      mdKbScenePoint(all, QPointF(all->width() / 2, all->height() / 2)));
    QVERIFY(vandrel::testing::waitFor(
        [&] { return !mdKbItem(content, QStringLiteral("selectable-text-select-all")); }));
    // The view goes on: the new text's menu opens and selects it.
    QList<QQuickItem*> bodies;
    mdKbItems(content, QStringLiteral("markdown-text-body"), bodies);
    QQuickItem* fresh = nullptr;
    // Hidden bodies are left out because mdKbItems returns them too. There is no break, so the
    // last visible match is taken.
    for (QQuickItem* candidate : std::as_const(bodies)) {
        if (candidate->isVisible()
            && candidate->property("text").toString().contains(QStringLiteral("另一段话")))
            fresh = candidate;
    }
    QVERIFY(fresh);
    QTest::mouseClick(page.window(), Qt::RightButton, {},
                      mdKbScenePoint(fresh, QPointF(10, fresh->height() / 2)));
    // The single = is meant: each try stores the entry in `all`, and the pointer itself is the
    // condition.
    QVERIFY(vandrel::testing::waitFor(
        [&] { return (all = mdKbItem(content, QStringLiteral("selectable-text-select-all"))); }));
    QTest::mouseClick(page.window(), Qt::LeftButton, {},
                      mdKbScenePoint(all, QPointF(all->width() / 2, all->height() / 2)));
    QVERIFY(vandrel::testing::waitFor(
        [&] { return fresh->property("selectedText").toString() == QStringLiteral("另一段话"); }));
}

void TestMarkdownLiteKeyboard::quickPromptIsNamedAsItReads()
{
    MdKeyboardPage page;
    QVERIFY(page.scene.root());
    // The object name carries the bullet's source text with its ** marks, while the accessible
    // name checked below has to read without them.
    QQuickItem* button = mdKbItem(page.scene.window().contentItem(),
                                  QStringLiteral("markdown-quick-prompt-下个月应该补多少**针织衫**？"));
    QVERIFY(button);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("发送问题：下个月应该补多少针织衫？"));
}

void TestMarkdownLiteKeyboard::wideTableScrolls_data()
{
    // Each row names one gesture and states for both the table and the page whether it may move,
    // so a turn of the wheel that scrolls both at once fails as well.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("tableMoves");
    QTest::addColumn<bool>("pageMoves");
    QTest::newRow("the wheel turned sideways") << QStringLiteral("sideways") << true << false;
    QTest::newRow("Shift and the wheel") << QStringLiteral("shift") << true << false;
    QTest::newRow("a plain turn scrolls the page") << QStringLiteral("plain") << false << true;
    QTest::newRow("the right arrow") << QStringLiteral("right") << true << false;
    QTest::newRow("End") << QStringLiteral("end") << true << false;
    QTest::newRow("the scroll bar") << QStringLiteral("bar") << true << false;
}

void TestMarkdownLiteKeyboard::wideTableScrolls()
{
    QFETCH(QString, how);
    QFETCH(bool, tableMoves);
    QFETCH(bool, pageMoves);
    MdKeyboardPage page;
    QVERIFY(page.table);
    // Without overflow there would be nothing to scroll, and the rows would fail for a reason that
    // has nothing to do with the gesture.
    QVERIFY(page.table->property("contentWidth").toReal() > page.table->width());
    QQuickItem* flick = page.scene.root()->findChild<QQuickItem*>(QStringLiteral("page-flick"));
    const QPoint over = mdKbScenePoint(page.table, QPointF(page.table->width() / 2, 20));
    if (how == QStringLiteral("sideways")) {
        mdKbWheel(page.window(), over, QPoint(-120, 0));
    } else if (how == QStringLiteral("shift")) {
        mdKbWheel(page.window(), over, QPoint(0, -120), Qt::ShiftModifier);
    } else if (how == QStringLiteral("plain")) {
        mdKbWheel(page.window(), over, QPoint(0, -120));
    } else if (how == QStringLiteral("right") || how == QStringLiteral("end")) {
        // A wide table takes the focus by Tab.
        QVERIFY(page.table->property("activeFocusOnTab").toBool());
        // The focus is given directly, with Tab as its reason, so the test doesn't depend on what
        // else on the page comes earlier in the tab order.
        page.table->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(page.window(), how == QStringLiteral("end") ? Qt::Key_End : Qt::Key_Right);
    } else {
        QQuickItem* bar =
            mdKbItem(page.scene.window().contentItem(), QStringLiteral("markdown-table-scroll-bar"));
        QVERIFY(bar);
        QVERIFY(bar->height() > 0);
        // Below the table's last row: the bar does not cover the cells.
        QQuickItem* frame = mdKbItem(page.table, QStringLiteral("markdown-table-frame"));
        // The bar's top edge may lie at most half a pixel above the frame's lower edge, which
        // leaves room for fractional positions.
        QVERIFY(bar->mapToScene(QPointF(0, 0)).y()
                >= frame->mapToScene(QPointF(0, frame->height())).y() - 0.5);
        // Four pixels from the right end is the far side of the track, as the table still stands
        // at its left edge. The click there has to bring the table along.
        const QPoint track = mdKbScenePoint(bar, QPointF(bar->width() - 4, bar->height() / 2));
        QTest::mouseClick(page.window(), Qt::LeftButton, {}, track);
    }
    // Both offsets start at 0, so the condition is false at first and comes true only through
    // movement: each data row expects exactly one of the two to move. The two seconds leave time
    // for a scroll that is animated.
    QVERIFY(vandrel::testing::waitFor(
        [&] {
            const bool tableMoved = page.table->property("contentX").toReal() > 0;
            const bool pageMoved = flick->property("contentY").toReal() > 0;
            return tableMoved == tableMoves && pageMoved == pageMoves;
        },
        std::chrono::seconds(2)));
}

// The window, the clipboard and the accessibility interface need a GUI application, which
// QTEST_MAIN creates after it has called initMain.
QTEST_MAIN(TestMarkdownLiteKeyboard)
#include "tst_markdown_lite_keyboard.moc"
