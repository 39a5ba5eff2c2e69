// The large-text reader window as the host shows it: the view in the host's QML engine, placed,
// restyled by its font buttons, kept on a screen, wiped when it closes; looked at under both
// scene graphs.

#include "../fakes/wait_bounds.h"
#include "host/reader/reader_window_controller.h"

#include "scene_graph_run.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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
        QVERIFY(item("reader-text")->hasActiveFocus());
        QCOMPARE(m_reader->textDocument()->toPlainText(),
                 LargeTextReaderMarkdownRenderer::render(kReaderText).text);
        // The text sits in its margins: 5.5 % of 720 at the sides, 34 above and below.
        QCOMPARE(item("reader-text")->property("leftPadding").toReal(), 39.6);
        QCOMPARE(item("reader-text")->property("topPadding").toReal(), 34.0);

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
        QTRY_VERIFY(scroller->property("contentHeight").toReal() > 2 * scroller->height());
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        QImage end;
        QTRY_VERIFY((end = window->grabWindow()) != shot);
        QVERIFY(end.save(vandrel::test::SceneGraphRun::screenshotPath(
            *window, QStringLiteral("reader-window-32px-end.png"))));
    }

    // A megabyte on one line: the document takes it a part at a time, the top at once, and no
    // line of the view is laid out whole; copying the whole gives the line as it came.
    void aMegabyteLineFillsAPartAtATime()
    {
        QString line;
        while (line.size() < (1 << 20))
            line += QStringLiteral("面料到货后请按款号核对数量并在周五前回复，");
        QVERIFY(m_reader->show(line, kScreen));
        QTextDocument* document = m_reader->textDocument();
        QVERIFY(document->characterCount() - 1 <= LargeTextReaderWindowController::kFillChars);
        QVERIFY(!m_reader->filled());
        QVERIFY(QTest::qWaitForWindowExposed(m_reader->window()));
        QVERIFY(vandrel::testing::waitFor([this] { return m_reader->filled(); }, std::chrono::seconds(120)));
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
            QVERIFY(block.length() <= LargeTextReaderWindowController::kLineChars + 1);
        m_reader->copyPlainText(0, document->characterCount() - 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), line);
        // Another text replaces it before it is in: nothing of the first comes after.
        showReader(line, kScreen);
        showReader(QStringLiteral("短文"), kScreen);
        QTRY_COMPARE(document->toPlainText(), QStringLiteral("短文"));
        QTest::qWait(50);
        QCOMPARE(document->toPlainText(), QStringLiteral("短文"));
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
        // The text follows: the first heading two sizes up.
        QTextCursor cursor(m_reader->textDocument());
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().font().pixelSize(), 66);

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
        showReader(QStringLiteral("# 新消息\n") + longText(), kScreen);
        QCOMPARE(m_reader->fontSize(), 40);
        QCOMPARE(m_reader->window()->geometry(), QRect(100, 80, 800, 600));
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
        QVERIFY(m_reader->textDocument()->toPlainText().startsWith(QStringLiteral("新消息\n")));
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
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        m_reader->setFontSize(20);
        const auto atEnd = [&] {
            return qFuzzyCompare(scroller->property("contentY").toReal() + scroller->height(),
                                 scroller->property("contentHeight").toReal());
        };
        QTRY_VERIFY(atEnd());
        QCOMPARE(scroller->property("contentX").toReal(), 0.0);
    }

    // However the window closes, the text goes with it, as do its styles, the undo history and
    // the selection, and the size is 24 again; showing again brings it back where it was.
    void closingWipesTheReader()
    {
        showReader(kReaderText, kScreen);
        m_reader->setFontSize(40);
        m_reader->window()->setGeometry(QRect(60, 50, 700, 500));
        auto* text = item("reader-text");
        QMetaObject::invokeMethod(text, "selectAll");
        QVERIFY(!text->property("selectedText").toString().isEmpty());

        m_reader->window()->close();
        QTRY_VERIFY(!m_reader->window()->isVisible());
        QCOMPARE(m_reader->fontSize(), 24);
        QVERIFY(m_reader->textDocument()->isEmpty());
        QVERIFY(!m_reader->textDocument()->isUndoAvailable());
        QVERIFY(m_reader->markdownStyleRuns().isEmpty());
        QVERIFY(text->property("selectedText").toString().isEmpty());
        QCOMPARE(m_reader->retainedFrame(), std::optional<QRect>(QRect(60, 50, 700, 500)));

        showReader(QStringLiteral("正文"), kScreen);
        // The same window again, where it was.
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_reader->window()->geometry(), QRect(60, 50, 700, 500));
        QCOMPARE(m_reader->fontSize(), 24);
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
        QVERIFY(m_reader->textDocument()->isEmpty());
        QCOMPARE(m_reader->fontSize(), 24);
        QCOMPARE(m_reader->retainedFrame(), std::optional<QRect>(frame));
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
        QTRY_COMPARE(item("reader-text")->property("leftPadding").toReal(), 550.0);
        QCOMPARE(item("reader-text")->property("rightPadding").toReal(), 550.0);
        QCOMPARE(item("reader-text")->property("topPadding").toReal(), 34.0);
    }

    void copyTakesPlainTextOnly()
    {
        showReader(QStringLiteral("说明 **加粗** 与 `代码`"), kScreen);
        QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
        auto* text = item("reader-text");
        // An empty selection leaves the clipboard as it was.
        QTest::keyClick(m_reader->window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的内容"));

        QMetaObject::invokeMethod(text, "selectAll");
        QTest::keyClick(m_reader->window(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("说明 加粗 与 代码"));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(),
                 QStringList{QStringLiteral("text/plain")});
    }
};

QTEST_MAIN(TestReaderWindow)
#include "tst_reader_window.moc"
