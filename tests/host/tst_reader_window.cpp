// The large-text reader window as the host shows it: the view in the host's QML engine, placed,
// restyled by its font buttons, kept on a screen, wiped when it closes; the text selected with
// the pointer and the keys across the blocks the view makes, copied as rendered, read through
// the accessibility tree; looked at under both scene graphs.

#include "../fakes/wait_bounds.h"
#include "host/reader/reader_text_area.h"
#include "host/reader/reader_window_controller.h"

#include "scene_graph_run.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <memory>

using namespace vandrel;

namespace {

const QString kReaderText =
    QString::fromUtf8("# 春季面料到货说明\n"
                      "各位同事：本周到货的面料如下，请按 **款号** 核对数量，并在 `周五` 前回复。\n"
                      "\n"
                      "## 到货明细\n"
                      "| 款号 | 面料 | 数量 |\n"
                      "| --- | --- | ---: |\n"
                      "| A-01 | 棉麻混纺 | 120 米 |\n"
                      "| A-02 | 真丝双绉 | 80 米 |\n"
                      "\n"
                      "- 样衣由 **周敏** 负责，明天寄出\n"
                      "- 剩余布料放在二号仓库\n"
                      "\n"
                      "```\n"
                      "SKU: A-01  color=#D97757\n"
                      "```\n"
                      "详情见 [采购单](https://docs.example/po/1024)。");

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

void findItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (!item)
        return;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        findItems(child, name, found);
}

QTextDocument* documentOf(QQuickItem* block)
{
    auto* document = block ? block->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    return document ? document->textDocument() : nullptr;
}

// The accessible nodes under `node` (itself included) of a role.
void collectAccessible(QAccessibleInterface* node, QAccessible::Role role,
                       QList<QAccessibleInterface*>& found, int depth = 0)
{
    if (!node || depth > 64)
        return;
    if (node->role() == role)
        found << node;
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessible(node->child(i), role, found, depth + 1);
}

// A megabyte on one line.
QString megabyteLine()
{
    QString line;
    while (line.size() < (1 << 20))
        line += QStringLiteral("面料到货后请按款号核对数量并在周五前回复，");
    return line;
}

// A text of many lines, to scroll.
QString longText()
{
    QString text;
    for (int line = 1; line <= 120; ++line)
        text += QStringLiteral("第 %1 行：面料、辅料与样衣的说明。\n").arg(line);
    return text;
}

} // namespace

class TestReaderWindow : public QObject {
    Q_OBJECT

public:
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private:
    std::vector<QRect> m_screens{QRect(0, 0, 1280, 860)};
    bool m_factoryGivesNone = false;
    // The frames the windows were asked for. The headless platform itself keeps a window's
    // frame off the area left of and above its screen, so the asked frame is what is compared.
    QList<QRect> m_asked;
    std::unique_ptr<LargeTextReaderWindowController> m_reader;
    const QRect kScreen{0, 0, 1280, 860};

    QQuickItem* item(const QString& name) const
    {
        return m_reader->window() ? findItem(m_reader->window()->contentItem(), name) : nullptr;
    }

    LargeTextReaderTextArea* body() const
    {
        return qobject_cast<LargeTextReaderTextArea*>(item(QStringLiteral("reader-text")));
    }

    LargeTextReaderTextModel& model() const { return *m_reader->textModel(); }

    QList<QQuickItem*> blockItems() const
    {
        QList<QQuickItem*> found;
        if (m_reader->window())
            findItems(m_reader->window()->contentItem(), QStringLiteral("reader-block"), found);
        return found;
    }

    QQuickItem* blockItem(int index) const
    {
        for (QQuickItem* block : blockItems()) {
            if (block->property("index").toInt() == index)
                return block;
        }
        return nullptr;
    }

    // Where the character at `position` stands in the window (its left half), when its block
    // is on the screen.
    QPoint pointOf(int position) const
    {
        const int block = model().blockAt(position);
        QQuickItem* editor = blockItem(block);
        if (!editor)
            return {};
        QRectF rect;
        QMetaObject::invokeMethod(editor, "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                  Q_ARG(int, position - model().blockStart(block)));
        return editor->mapToScene(QPointF(rect.x() + 2, rect.center().y())).toPoint();
    }

    void click(const QString& name)
    {
        QQuickItem* button = item(name);
        QVERIFY(button);
        QTest::mouseClick(m_reader->window(), Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }

    void showReader(const QString& text, std::optional<QRect> anchor)
    {
        QVERIFY(m_reader->show(text, anchor));
        QVERIFY(QTest::qWaitForWindowExposed(m_reader->window()));
        // A megabyte takes a while in a sanitized build.
        QTRY_VERIFY_WITH_TIMEOUT(m_reader->filled(), 120000);
        QTRY_VERIFY(model().isEmpty() || !blockItems().isEmpty());
    }

    void keys(const QList<QPair<Qt::Key, Qt::KeyboardModifiers>>& presses)
    {
        for (const auto& [key, modifiers] : presses)
            QTest::keyClick(m_reader->window(), key, modifiers);
    }

private Q_SLOTS:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    void init()
    {
        m_screens = {kScreen};
        m_factoryGivesNone = false;
        m_asked.clear();
        LargeTextReaderWindowController::Dependencies dependencies;
        dependencies.visibleFrames = [this] { return m_screens; };
        dependencies.windowFactory = [this](LargeTextReaderWindowController& controller, QRect frame) {
            m_asked.append(frame);
            return m_factoryGivesNone ? nullptr : controller.makeViewWindow(frame);
        };
        m_reader = std::make_unique<LargeTextReaderWindowController>(std::move(dependencies));
    }

    void cleanup() { m_reader.reset(); }

    void showOpensTheReader()
    {
        showReader(kReaderText, kScreen);
        QQuickWindow* window = m_reader->window();
        QCOMPARE(window->title(), QStringLiteral("放大阅读"));
        QCOMPARE(m_asked, QList<QRect>{QRect(280, 170, 720, 520)});
        QCOMPARE(window->geometry(), QRect(280, 170, 720, 520));
        QCOMPARE(window->minimumSize(), QSize(420, 300));
        QCOMPARE(m_reader->fontSize(), 24);
        QCOMPARE(item("reader-font-size")->property("text").toString(), QStringLiteral("24 px"));
        QVERIFY(item("reader-decrease-font")->isEnabled());
        QVERIFY(item("reader-increase-font")->isEnabled());
        QVERIFY(body()->hasActiveFocus());
        QCOMPARE(model().text(), LargeTextReaderMarkdownRenderer::render(kReaderText).text);
        // The text sits in its margins: 5.5 % of 720 at the sides, 34 above and below; the view
        // stands at its top, whenever the window took its width.
        QCOMPARE(blockItem(0)->property("leftPadding").toReal(), 39.6);
        QCOMPARE(item("reader-scroller")->property("endInset").toReal(), 34.0);
        QTRY_COMPARE(blockItem(0)->mapToItem(item("reader-scroller"), QPointF(0, 0)).y(), 34.0);

        const QImage shot = window->grabWindow();
        QVERIFY(shot.save(
            vandrel::test::SceneGraphRun::screenshotPath(*window, QStringLiteral("reader-window.png"))));
        // The header bar, the line under it, the page.
        QCOMPARE(shot.pixelColor(12, 12), QColor(252, 252, 252));
        QCOMPARE(shot.pixelColor(12, 52), QColor(236, 236, 238));
        QCOMPARE(shot.pixelColor(12, 200), QColor(252, 252, 252));

        // Two steps up, at the end of the text: the items, the code and the link.
        click(QStringLiteral("reader-increase-font"));
        click(QStringLiteral("reader-increase-font"));
        QCOMPARE(item("reader-font-size")->property("text").toString(), QStringLiteral("32 px"));
        QQuickItem* scroller = item("reader-scroller");
        QTRY_VERIFY(scroller->property("contentHeight").toReal() > scroller->height());
        body()->scrollToEnd();
        QImage end;
        QTRY_VERIFY((end = window->grabWindow()) != shot);
        QVERIFY(end.save(vandrel::test::SceneGraphRun::screenshotPath(
            *window, QStringLiteral("reader-window-32px-end.png"))));
    }

    // A megabyte on one line, or on 20,000: the view makes only the blocks on the screen, none
    // longer than the bound; the whole text selected and copied is the text as it came.
    void aMegabyteShowsOnlyWhatIsOnTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one line") << megabyteLine();
        QString lines;
        for (int i = 0; lines.size() < (1 << 20); ++i)
            lines += QStringLiteral("第%1行：面料到货后请按款号核对数量。\n").arg(i);
        QTest::newRow("20,000 lines") << lines;
    }

    void aMegabyteShowsOnlyWhatIsOnTheScreen()
    {
        QFETCH(QString, text);
        showReader(text, kScreen);
        QCOMPARE(model().text(), text);
        for (int block = 0; block < model().blockCount(); ++block)
            QVERIFY(model().blockEnd(block) - model().blockStart(block)
                    <= LargeTextReaderWindowController::kLineChars);
        QVERIFY2(body()->madeBlockCount() < 80, qPrintable(QString::number(body()->madeBlockCount())));
        QTRY_COMPARE(body()->madeBlockCount(), blockItems().size());

        // Down to the end and back: still only a screenful made.
        keys({{Qt::Key_End, Qt::ControlModifier}});
        QCOMPARE(model().cursorPosition(), model().characterCount());
        QTRY_VERIFY(item("reader-scroller")->property("atYEnd").toBool());
        QVERIFY(body()->madeBlockCount() < 80);
        keys({{Qt::Key_Home, Qt::ControlModifier}});
        QTRY_VERIFY(item("reader-scroller")->property("atYBeginning").toBool());

        QGuiApplication::clipboard()->clear();
        keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}});
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // A page down moves the view a page and the cursor with it; a drag past the view's edge
    // scrolls it and selects on.
    void pagesAndDragsPastTheEdgeScroll()
    {
        showReader(longText(), kScreen);
        QQuickItem* scroller = item("reader-scroller");
        const qreal top = scroller->property("contentY").toReal();
        keys({{Qt::Key_PageDown, Qt::NoModifier}});
        QVERIFY(scroller->property("contentY").toReal() > top + body()->height() / 2);
        QVERIFY(model().cursorPosition() > 0);
        QVERIFY(!body()->positionRectangle(model().cursorPosition()).isNull());
        keys({{Qt::Key_Home, Qt::ControlModifier}});
        QTRY_VERIFY(scroller->property("atYBeginning").toBool());

        const QPoint start = pointOf(3);
        QTest::mousePress(m_reader->window(), Qt::LeftButton, Qt::NoModifier, start);
        const QPoint below(start.x(), m_reader->window()->height() + 40);
        QTest::mouseMove(m_reader->window(), below);
        QTRY_VERIFY(model().selectionEnd() > model().blockStart(40));
        QTest::mouseRelease(m_reader->window(), Qt::LeftButton, Qt::NoModifier, below);
        QVERIFY(scroller->property("contentY").toReal() > top);
        QCOMPARE(model().selectionStart(), 3);
        const int end = model().selectionEnd();
        QTest::qWait(100);
        QCOMPARE(model().selectionEnd(), end);
    }

    // Another text replaces one before it is in: nothing of the first comes after.
    void aNewTextReplacesOneOnItsWay()
    {
        QVERIFY(m_reader->show(megabyteLine(), kScreen));
        QVERIFY(m_reader->show(QStringLiteral("短文"), kScreen));
        QTRY_VERIFY_WITH_TIMEOUT(m_reader->filled(), 120000);
        QCOMPARE(model().text(), QStringLiteral("短文"));
        // Long enough for the first text to have been made meanwhile.
        QTest::qWait(300);
        QCOMPARE(model().text(), QStringLiteral("短文"));
        // A close while a text is on its way: nothing comes after either.
        QVERIFY(m_reader->show(megabyteLine(), kScreen));
        m_reader->window()->close();
        QTest::qWait(300);
        QVERIFY(model().isEmpty());
        QVERIFY(m_reader->filled());
    }

    // Words wrap where they end; a run without a break still wraps within the column.
    void wordsWrapAtTheirBoundaries()
    {
        QString words;
        while (words.size() < 600)
            words += QStringLiteral("fabric sample order delivery ");
        showReader(QString(200, u'w') + u'\n' + words, kScreen);
        QTextDocument* run = documentOf(blockItem(0));
        QVERIFY(run);
        QVERIFY(run->firstBlock().layout()->lineCount() > 1);
        QVERIFY(run->idealWidth() <= blockItem(0)->width());
        QTextDocument* text = documentOf(blockItem(1));
        QVERIFY(text);
        const QTextLayout* layout = text->firstBlock().layout();
        QVERIFY(layout->lineCount() > 3);
        for (int line = 1; line < layout->lineCount(); ++line) {
            const int start = layout->lineAt(line).textStart();
            QCOMPARE(words.at(start - 1), u' ');
        }
    }

    // A press in one block and a drag into another select across them; copying gives the text
    // as rendered, line feeds and all, and nothing else.
    void aDragSelectsAcrossBlocks()
    {
        showReader(QStringLiteral("第一行面料\n第二行 **辅料**\n\n第四行样衣"), kScreen);
        QCOMPARE(model().text(), QStringLiteral("第一行面料\n第二行 辅料\n\n第四行样衣"));
        const int from = 2;
        const int to = int(model().text().indexOf(QStringLiteral("样衣")));
        QTest::mousePress(m_reader->window(), Qt::LeftButton, Qt::NoModifier, pointOf(from));
        QTest::mouseMove(m_reader->window(), pointOf(8));
        QTest::mouseMove(m_reader->window(), pointOf(to));
        QTest::mouseRelease(m_reader->window(), Qt::LeftButton, Qt::NoModifier, pointOf(to));
        QCOMPARE(model().selectionStart(), from);
        QCOMPARE(model().selectionEnd(), to);
        QVERIFY(body()->hasActiveFocus());
        // Every block shows its part of it.
        QCOMPARE(blockItem(1)->property("selectedText").toString(), QStringLiteral("第二行 辅料"));
        keys({{Qt::Key_C, Qt::ControlModifier}});
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("行面料\n第二行 辅料\n\n第四行"));

        // Shift and a click take the selection on from where it was anchored.
        QTest::mouseClick(m_reader->window(), Qt::LeftButton, Qt::ShiftModifier, pointOf(4));
        QCOMPARE(model().selectionStart(), from);
        QCOMPARE(model().selectionEnd(), 4);
        // A double click takes a word.
        showReader(QStringLiteral("fabric sample order"), kScreen);
        QTest::mouseDClick(m_reader->window(), Qt::LeftButton, Qt::NoModifier, pointOf(9));
        QCOMPARE(model().selectedText(), QStringLiteral("sample"));
    }

    // The keys move the cursor and, with Shift, select: by characters (a pair of surrogates is
    // one), words, lines, to a line's and the text's ends; Ctrl+A takes all.
    void theKeysSelect_data()
    {
        using Presses = QList<QPair<Qt::Key, Qt::KeyboardModifiers>>;
        QTest::addColumn<QString>("text");
        QTest::addColumn<Presses>("presses");
        QTest::addColumn<QString>("selected");
        const QString lines = QStringLiteral("第一行\n第二行\n第三行");
        QTest::newRow("three characters")
            << lines << Presses(3, {Qt::Key_Right, Qt::ShiftModifier}) << QStringLiteral("第一行");
        QTest::newRow("over a line feed")
            << lines << Presses(5, {Qt::Key_Right, Qt::ShiftModifier}) << QStringLiteral("第一行\n第");
        QTest::newRow("a line down") << lines
                                     << Presses{{Qt::Key_Right, Qt::NoModifier},
                                                {Qt::Key_Down, Qt::ShiftModifier}}
                                     << QStringLiteral("一行\n第");
        QTest::newRow("two lines down, one up") << lines
                                                << Presses{{Qt::Key_Down, Qt::ShiftModifier},
                                                           {Qt::Key_Down, Qt::ShiftModifier},
                                                           {Qt::Key_Up, Qt::ShiftModifier}}
                                                << QStringLiteral("第一行\n");
        QTest::newRow("to the line's end")
            << lines << Presses{{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_End, Qt::ShiftModifier}}
            << QStringLiteral("第二行");
        QTest::newRow("to the text's end")
            << lines
            << Presses{{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier}}
            << QStringLiteral("第二行\n第三行");
        QTest::newRow("all") << lines
                             << Presses{{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_A, Qt::ControlModifier}}
                             << lines;
        QTest::newRow("a word") << QStringLiteral("fabric sample order")
                                << Presses{{Qt::Key_Right, Qt::ControlModifier},
                                           {Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier}}
                                << QStringLiteral("sample ");
        QTest::newRow("a word back") << QStringLiteral("fabric sample order")
                                     << Presses{{Qt::Key_End, Qt::ControlModifier},
                                                {Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier}}
                                     << QStringLiteral("order");
        QTest::newRow("an emoji is one character") << (QString::fromUtf8("😀") + QStringLiteral("面料"))
                                                   << Presses(2, {Qt::Key_Right, Qt::ShiftModifier})
                                                   << (QString::fromUtf8("😀") + QStringLiteral("面"));
        QTest::newRow("nothing before the start")
            << lines << Presses(2, {Qt::Key_Left, Qt::ShiftModifier}) << QString();
        QTest::newRow("an arrow lets a selection go")
            << lines << Presses{{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::NoModifier}}
            << QString();
    }

    void theKeysSelect()
    {
        using Presses = QList<QPair<Qt::Key, Qt::KeyboardModifiers>>;
        QFETCH(QString, text);
        QFETCH(Presses, presses);
        QFETCH(QString, selected);
        showReader(text, kScreen);
        keys(presses);
        QCOMPARE(model().selectedText(), selected);
        QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
        keys({{Qt::Key_C, Qt::ControlModifier}});
        QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                     selected.isEmpty() ? QStringLiteral("之前的内容") : selected);
    }

    // A cut line (past the bound) is one line again in what is copied, and the cursor walks
    // over the cut as over any place between two characters.
    void aCutLineCopiesWhole()
    {
        QString line;
        while (line.size() < 3 * LargeTextReaderWindowController::kLineChars)
            line += QStringLiteral("fabric sample order delivery ");
        showReader(line, kScreen);
        QVERIFY(model().blockCount() >= 3);
        const int cut = model().blockStart(1);
        QCOMPARE(model().blockEnd(0), cut);
        model().setCursorPosition(cut - 2, false);
        keys(QList<QPair<Qt::Key, Qt::KeyboardModifiers>>(4, {Qt::Key_Right, Qt::ShiftModifier}));
        QCOMPARE(model().selectedText(), line.mid(cut - 2, 4));
        keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}});
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), line);
    }

    void theWindowGoesWhereThereIsRoom_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("a large screen") << QRect(0, 0, 1280, 860) << QRect(280, 170, 720, 520);
        QTest::newRow("a 600 x 400 screen") << QRect(0, 0, 600, 400) << QRect(0, 0, 600, 400);
        QTest::newRow("the main window's second screen")
            << QRect(1280, 0, 1920, 1080) << QRect(1880, 280, 720, 520);
    }

    void theWindowGoesWhereThereIsRoom()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, frame);
        m_screens = {kScreen, QRect(1280, 0, 1920, 1080)};
        showReader(QStringLiteral("正文"), anchor);
        QCOMPARE(m_asked, QList<QRect>{frame});
        QCOMPARE(m_reader->window()->size(), frame.size());
    }

    void theFontButtonsStepTheSize()
    {
        showReader(kReaderText, kScreen);
        QList<int> sizes;
        for (int press = 0; press < 10; ++press) {
            click(QStringLiteral("reader-increase-font"));
            sizes << m_reader->fontSize();
        }
        QCOMPARE(sizes, (QList<int>{28, 32, 36, 40, 44, 48, 52, 56, 60, 64}));
        QVERIFY(!item("reader-increase-font")->isEnabled());
        QVERIFY(item("reader-decrease-font")->isEnabled());
        QCOMPARE(item("reader-font-size")->property("text").toString(), QStringLiteral("64 px"));
        QCOMPARE(m_reader->fontSizeAccessibleName(), QStringLiteral("当前字号 64 px"));
        // The text follows: the first heading two sizes up, the body at the size.
        QTextCursor cursor(documentOf(blockItem(0)));
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().font().pixelSize(), 66);
        QTextCursor bodyCursor(documentOf(blockItem(1)));
        bodyCursor.setPosition(1);
        QCOMPARE(bodyCursor.charFormat().font().pixelSize(), 64);

        m_reader->setFontSize(24);
        click(QStringLiteral("reader-decrease-font"));
        QCOMPARE(m_reader->fontSize(), 20);
        QVERIFY(!item("reader-decrease-font")->isEnabled());
        QCOMPARE(item("reader-font-size")->property("text").toString(), QStringLiteral("20 px"));
        click(QStringLiteral("reader-decrease-font"));
        QCOMPARE(m_reader->fontSize(), 20);
    }

    // A second text while the reader is open: it goes to the top of the new text and keeps the
    // size and the place the user gave it.
    void aSecondShowKeepsSizeAndPlace()
    {
        showReader(longText(), kScreen);
        m_reader->setFontSize(40);
        m_reader->window()->setGeometry(QRect(100, 80, 800, 600));
        QQuickItem* scroller = item("reader-scroller");
        QTRY_VERIFY(scroller->property("contentHeight").toReal() > 2000);
        scroller->setProperty("contentY", 900);
        QVERIFY(!scroller->property("atYBeginning").toBool());
        showReader(QStringLiteral("# 新消息\n") + longText(), kScreen);
        QCOMPARE(m_reader->fontSize(), 40);
        QCOMPARE(m_reader->window()->geometry(), QRect(100, 80, 800, 600));
        QTRY_VERIFY(scroller->property("atYBeginning").toBool());
        QVERIFY(model().text().startsWith(QStringLiteral("新消息\n")));
        QCOMPARE(model().selectionStart(), 0);
        QCOMPARE(model().selectionEnd(), 0);
    }

    void aNewSizeKeepsTheScrollOffset()
    {
        showReader(longText(), kScreen);
        QQuickItem* scroller = item("reader-scroller");
        QTRY_VERIFY(scroller->property("contentHeight").toReal() > 3000);
        scroller->setProperty("contentY", 1500);
        m_reader->setFontSize(28);
        QTRY_VERIFY(scroller->property("contentHeight").toReal() > 3500);
        QCOMPARE(scroller->property("contentY").toReal(), 1500.0);
        // A smaller text ends sooner: the offset comes back to its new end.
        body()->scrollToEnd();
        m_reader->setFontSize(20);
        QTRY_VERIFY(scroller->property("atYEnd").toBool());
        QCOMPARE(scroller->property("contentX").toReal(), 0.0);
    }

    // However the window closes, the text goes with it, as do its styles and the selection,
    // and the size is 24 again; showing again brings it back where it was.
    void closingWipesTheReader()
    {
        showReader(kReaderText, kScreen);
        m_reader->setFontSize(40);
        m_reader->window()->setGeometry(QRect(60, 50, 700, 500));
        keys({{Qt::Key_A, Qt::ControlModifier}});
        QVERIFY(model().hasSelection());
        QVERIFY(!blockItem(0)->property("selectedText").toString().isEmpty());

        m_reader->window()->close();
        QTRY_VERIFY(!m_reader->window()->isVisible());
        QCOMPARE(m_reader->fontSize(), 24);
        QVERIFY(model().isEmpty());
        QCOMPARE(model().rowCount(), 0);
        QVERIFY(!model().hasSelection());
        QVERIFY(m_reader->markdownStyleRuns().isEmpty());
        QTRY_VERIFY(blockItems().isEmpty());
        QCOMPARE(m_reader->retainedFrame(), std::optional<QRect>(QRect(60, 50, 700, 500)));

        showReader(QStringLiteral("正文"), kScreen);
        // The same window again, where it was.
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_reader->window()->geometry(), QRect(60, 50, 700, 500));
        QCOMPARE(m_reader->fontSize(), 24);
        QVERIFY(documentOf(blockItem(0)));
        QVERIFY(!documentOf(blockItem(0))->isUndoAvailable());
    }

    void clearWipesAndCloses()
    {
        // Nothing shown yet: clearing still succeeds.
        QVERIFY(m_reader->clearAndClose());
        QVERIFY(!m_reader->window());

        showReader(kReaderText, kScreen);
        m_reader->setFontSize(48);
        const QRect frame = m_reader->window()->geometry();
        QVERIFY(m_reader->clearAndClose());
        QTRY_VERIFY(!m_reader->window()->isVisible());
        QVERIFY(model().isEmpty());
        QCOMPARE(m_reader->fontSize(), 24);
        QCOMPARE(m_reader->retainedFrame(), std::optional<QRect>(frame));
    }

    // Escape closes the reader, and the window the user came from has the keyboard again, on
    // the item that had it.
    void escapeClosesAndGivesTheFocusBack()
    {
        QQuickWindow main;
        main.setGeometry(QRect(0, 0, 400, 300));
        QQuickItem row(main.contentItem());
        row.setObjectName(QStringLiteral("message-row"));
        row.setSize(QSizeF(400, 40));
        row.setActiveFocusOnTab(true);
        main.show();
        main.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        row.forceActiveFocus();
        QVERIFY(row.hasActiveFocus());

        showReader(kReaderText, kScreen);
        QVERIFY(QTest::qWaitForWindowActive(m_reader->window()));
        QCOMPARE(QGuiApplication::focusWindow(), m_reader->window());
        QTest::keyClick(m_reader->window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_reader->window()->isVisible());
        QVERIFY(model().isEmpty());
        QTRY_COMPARE(QGuiApplication::focusWindow(), &main);
        QVERIFY(row.hasActiveFocus());

        // Escape from a font button closes it as well.
        showReader(kReaderText, kScreen);
        QVERIFY(QTest::qWaitForWindowActive(m_reader->window()));
        keys({{Qt::Key_Tab, Qt::NoModifier}});
        QVERIFY(item("reader-decrease-font")->hasActiveFocus());
        QTest::keyClick(m_reader->window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_reader->window()->isVisible());
        QTRY_COMPARE(QGuiApplication::focusWindow(), &main);
    }

    // A screen reader finds one text, named, focused, with the text as rendered, its cursor and
    // selection, and where its characters stand; the scroll bar has a name.
    void theTextIsReadableThroughTheAccessibilityTree()
    {
        showReader(kReaderText, kScreen);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(m_reader->window());
        QVERIFY(root);
        QList<QAccessibleInterface*> texts;
        collectAccessible(root, QAccessible::EditableText, texts);
        QCOMPARE(texts.size(), 1);
        QAccessibleInterface* text = texts.first();
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("放大阅读正文"));
        QVERIFY(text->state().focused);
        QVERIFY(text->state().focusable);
        QVERIFY(text->state().readOnly);
        QVERIFY(text->state().multiLine);
        QCOMPARE(text->parent()->indexOfChild(text) >= 0, true);
        QCOMPARE(text->rect().size(), body()->size().toSize());
        QAccessibleTextInterface* face = text->textInterface();
        QVERIFY(face);
        const QString rendered = LargeTextReaderMarkdownRenderer::render(kReaderText).text;
        QCOMPARE(face->characterCount(), int(rendered.size()));
        QCOMPARE(face->text(0, face->characterCount()), rendered);
        int start = -1;
        int end = -1;
        QCOMPARE(face->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("春季面料到货说明\n"));
        QCOMPARE(start, 0);
        QCOMPARE(face->textAfterOffset(0, QAccessible::LineBoundary, &start, &end).left(4),
                 QStringLiteral("各位同事"));
        QCOMPARE(face->textAtOffset(2, QAccessible::CharBoundary, &start, &end), QStringLiteral("面"));
        QCOMPARE(face->cursorPosition(), 0);
        QCOMPARE(face->selectionCount(), 0);

        keys({{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}});
        QCOMPARE(face->selectionCount(), 1);
        face->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 2));
        QCOMPARE(face->cursorPosition(), 2);
        // The reader may set them too.
        face->setSelection(0, 4, 8);
        QCOMPARE(model().selectedText(), rendered.mid(4, 4));
        face->setCursorPosition(5);
        QCOMPARE(model().cursorPosition(), 5);
        QVERIFY(!model().hasSelection());

        const QRect place = face->characterRect(3);
        QVERIFY(!place.isEmpty());
        // The left half of a character is before it.
        QCOMPARE(face->offsetAtPoint(QPoint(place.left() + place.width() / 4, place.center().y())), 3);
        QCOMPARE(face->offsetAtPoint(QPoint(-50, -50)), -1);

        QList<QAccessibleInterface*> bars;
        collectAccessible(root, QAccessible::ScrollBar, bars);
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.first()->text(QAccessible::Name), QStringLiteral("正文滚动条"));

        // Closed, the reader's text is off the screen for a screen reader too.
        QVERIFY(!text->state().invisible);
        m_reader->window()->close();
        QTRY_VERIFY(!m_reader->window()->isVisible());
        QVERIFY(QAccessible::queryAccessibleInterface(body())->state().invisible);
    }

    // The text shows that it has the keyboard with a ring in the accent colour, which goes with
    // the focus.
    void theFocusShows()
    {
        showReader(kReaderText, kScreen);
        QQuickWindow* window = m_reader->window();
        QVERIFY(body()->hasActiveFocus());
        const QPoint ring = body()->mapToScene(QPointF(2, body()->height() / 2)).toPoint();
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8
                   && std::abs(a.blue() - b.blue()) <= 8;
        };
        QImage focused;
        QTRY_VERIFY(near((focused = window->grabWindow()).pixelColor(ring), QColor(217, 119, 87)));
        QVERIFY(focused.save(vandrel::test::SceneGraphRun::screenshotPath(
            *window, QStringLiteral("reader-window-focused.png"))));
        // So does the cursor, at the start of the text.
        QQuickItem* caret = findItem(blockItem(0), QStringLiteral("reader-caret"));
        QVERIFY(caret);
        QVERIFY(caret->isVisible());
        QVERIFY(std::abs(caret->x() - blockItem(0)->property("leftPadding").toReal()) < 1);
        keys({{Qt::Key_Tab, Qt::NoModifier}});
        QVERIFY(item("reader-decrease-font")->hasActiveFocus());
        QTRY_VERIFY(near(window->grabWindow().pixelColor(ring), QColor(252, 252, 252)));
        QVERIFY(!caret->isVisible());
    }

    // A window left on a screen that has gone comes back, fitted into the anchor's area.
    void aWindowOffEveryScreenComesBack()
    {
        m_screens = {kScreen, QRect(1280, 0, 1920, 1080)};
        showReader(QStringLiteral("正文"), kScreen);
        m_reader->window()->setGeometry(QRect(2400, 300, 720, 520));
        m_screens = {kScreen};
        showReader(QStringLiteral("正文"), QRect(100, 100, 600, 400));
        QCOMPARE(m_reader->window()->geometry(), QRect(100, 100, 600, 400));
    }

    void withoutAWindowNothingShows()
    {
        m_factoryGivesNone = true;
        QVERIFY(!m_reader->show(QStringLiteral("正文"), kScreen));
        QVERIFY(!m_reader->window());
        m_factoryGivesNone = false;
        // No anchor and no screen to put a new window on.
        m_screens.clear();
        QVERIFY(!m_reader->show(QStringLiteral("正文"), std::nullopt));
        QVERIFY(!m_reader->window());
        // The first screen when no anchor is given.
        m_screens = {QRect(0, 0, 600, 400)};
        QVERIFY(m_reader->show(QStringLiteral("正文"), std::nullopt));
        QCOMPARE(m_asked.last(), QRect(0, 0, 600, 400));
    }

    void wideWindowsKeepAColumn()
    {
        showReader(kReaderText, QRect(0, 0, 2400, 1400));
        m_reader->window()->resize(2000, 700);
        QTRY_COMPARE(blockItem(0)->property("leftPadding").toReal(), 550.0);
        QCOMPARE(blockItem(0)->property("rightPadding").toReal(), 550.0);
        QCOMPARE(item("reader-scroller")->property("endInset").toReal(), 34.0);
    }

    void copyTakesPlainTextOnly()
    {
        showReader(QStringLiteral("说明 **加粗** 与 `代码`"), kScreen);
        QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
        // An empty selection leaves the clipboard as it was.
        QTest::keyClick(m_reader->window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的内容"));

        keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}});
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("说明 加粗 与 代码"));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(),
                 QStringList{QStringLiteral("text/plain")});
    }
};

QTEST_MAIN(TestReaderWindow)
#include "tst_reader_window.moc"
