// The texts of a room's rows as a person reads them, under both scene graphs: Chinese lines
// 1.55 times the type size apart, runs of spaces as they were typed, emoji in colour, and a
// text longer than a row shows cut with "放大阅读", which a click opens whole in the reader; an
// agent's markdown answer of hundreds of bullets shows its first part only, and a short text of
// hundreds of links or mentions shows the first of them, with "放大阅读" for the rest.
#include "base/app_paths.h"
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/markdown/markdown_lite_model.h"
#include "ui/room/room_text_bounds.h"
#include "wait_bounds.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

const QSize kTextScreensWindow(1200, 1000);

Json textScreensMessage(qint64 seq, const std::string& sender, const std::string& content)
{
    return pageMessageJson(seq, pageMorning() + seq * 60, sender, "text", content);
}

QString textScreensLongText()
{
    QString text;
    for (int line = 1; line <= 300; ++line)
        text += QStringLiteral("第%1行：春季面料到货，请按款号核对数量\n").arg(line, 3, 10, QLatin1Char('0'));
    return text.trimmed();
}

// The text pieces of the row of `seq`.
QList<QQuickItem*> textScreensPieces(const PageView& view, qint64 seq)
{
    QList<QQuickItem*> pieces;
    QQuickItem* text = PageView::visibleItem(view.row(seq), QStringLiteral("room-message-text"));
    if (!text)
        return pieces;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* from) {
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == QLatin1String("room-message-text-piece"))
                pieces.append(child);
            collect(child);
        }
    };
    collect(text);
    return pieces;
}

// Whether some pixel of `area` is clearly red: a colour heart, never the text's grey.
bool textScreensShowsRed(const QImage& image, const QRect& area)
{
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 170 && pixel.green() < 90 && pixel.blue() < 90)
                return true;
        }
    }
    return false;
}

bool textScreensSave(QQuickWindow& window, const QString& name)
{
    QTest::qWait(200);
    const QString path = SceneGraphRun::screenshotPath(window, name);
    return !path.isEmpty() && window.grabWindow().save(path);
}

} // namespace

class TstRoomTextScreens : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void textsAsWritten();
    void agentAnswerOfManyBullets();
    void manyLinksAndMentionsCut();
};

void TstRoomTextScreens::textsAsWritten()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    const QString longText = textScreensLongText();
    PageHistoryService history;
    history.messages = {
        textScreensMessage(1, "staff:201", longText.toStdString()),
        textScreensMessage(2, "staff:202", "第一行：春季面料到货\n第二行：请按款号核对\n第三行：周五前回复"),
        textScreensMessage(3, "staff:201", "收到    好的"),
        textScreensMessage(4, "staff:202", "收到 好的"),
        textScreensMessage(5, "staff:me", "好的\u2764\uFE0F 辛苦了"),
    };
    PageRoom room(history);
    room.attachAll();
    PageView view(kTextScreensWindow);
    QVERIFY(view.state);
    QStringList opened;
    view.state->setLargeTextReader([&opened](QString text) -> QCoro::Task<bool> {
        opened.append(text);
        return []() -> QCoro::Task<bool> { co_return true; }();
    });
    view.show(room.controller.get());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QVERIFY(waitFor([&] { return view.row(2) && view.row(5); }));

    // Three lines of Chinese, each 1.55 times the 14 px type apart (22 px), where a proportional
    // height over the face's own spacing stood them about 32 px apart.
    const QList<QQuickItem*> threeLines = textScreensPieces(view, 2);
    QCOMPARE(threeLines.size(), 1);
    QVERIFY2(threeLines.first()->height() >= 3 * 20 && threeLines.first()->height() <= 3 * 23,
             qPrintable(QString::number(threeLines.first()->height())));

    // Four spaces stay four spaces.
    const QList<QQuickItem*> spaced = textScreensPieces(view, 3);
    const QList<QQuickItem*> single = textScreensPieces(view, 4);
    QVERIFY(!spaced.isEmpty() && !single.isEmpty());
    QVERIFY2(spaced.first()->implicitWidth() - single.first()->implicitWidth() >= 8,
             qPrintable(QStringLiteral("%1 against %2")
                            .arg(spaced.first()->implicitWidth())
                            .arg(single.first()->implicitWidth())));

    // The heart is drawn in colour, as the composer draws it.
    const QList<QQuickItem*> heart = textScreensPieces(view, 5);
    QVERIFY(!heart.isEmpty());
    QVERIFY(waitFor([&] {
        return textScreensShowsRed(
            view.scene.window().grabWindow(),
            heart.first()->mapRectToScene(heart.first()->boundingRect()).toAlignedRect());
    }));

    QVERIFY(textScreensSave(view.scene.window(), QStringLiteral("room-text-rows-newest")));

    // The long text: the lines a row shows, then the notice with "放大阅读".
    QVERIFY(waitFor([&] { return view.row(1); }));
    const QString shown = PageView::visibleItem(view.row(1), QStringLiteral("room-message-text"))
                              ->property("plainText")
                              .toString();
    QCOMPARE(shown, longText.left(roomRowShownLength(longText)));
    QCOMPARE(shown.count(u'\n'), kRoomRowTextLines - 1);
    QQuickItem* reader = PageView::visibleItem(view.row(1), QStringLiteral("room-text-cut-reader"));
    QVERIFY(reader);
    view.list->setProperty("contentY", view.list->property("contentY").toReal() - 120);
    QVERIFY(waitFor([&] { return view.onScreen(reader); }));
    QVERIFY(textScreensSave(view.scene.window(), QStringLiteral("room-text-rows")));
    QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {},
                      reader->mapToScene(QPointF(reader->width() / 2, reader->height() / 2)).toPoint());
    QVERIFY(waitFor([&] { return opened.size() == 1; }));
    QCOMPARE(opened.first(), longText);
    // The short texts show whole, without the notice.
    QVERIFY(!PageView::visibleItem(view.row(2), QStringLiteral("room-text-cut-notice")));
}

void TstRoomTextScreens::agentAnswerOfManyBullets()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    QString answer = QStringLiteral("本周需要跟进的事项如下：\n");
    for (int i = 0; i < 600; ++i)
        answer += QStringLiteral("- 第%1项：核对 **款号** A-%1 的面料到货\n").arg(i);
    Json message =
        pageMessageJson(1, pageMorning(), "agent:ops", "agent", Json{{"text", answer.toStdString()}}.dump());
    message["sender_role"] = "agent";
    PageHistoryService history;
    history.messages = {message};
    PageRoom room(history);
    room.attachAll();
    PageView view(kTextScreensWindow);
    QVERIFY(view.state);
    view.show(room.controller.get());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QVERIFY(waitFor([&] { return view.row(1); }));

    QQuickItem* markdown = PageView::visibleItem(view.row(1), QStringLiteral("room-markdown-view"));
    QVERIFY(markdown);
    auto* blocks = markdown->property("document").value<MarkdownLiteModel*>();
    QVERIFY(blocks);
    // The lead-in and the bullets of the lines a row shows, each a block; never all 600.
    QCOMPARE(blocks->rowCount(), kRoomRowMarkdownLines);
    QVERIFY(blocks->text().endsWith(QStringLiteral("A-%1 的面料到货").arg(kRoomRowMarkdownLines - 2)));
    QVERIFY(PageView::visibleItem(view.row(1), QStringLiteral("room-text-cut-notice")));
    QVERIFY(PageView::visibleItem(view.row(1), QStringLiteral("room-text-cut-reader")));
}

void TstRoomTextScreens::manyLinksAndMentionsCut()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    // Both well within the row's code-unit and line bounds.
    QString links;
    for (int i = 0; i < 600; ++i)
        links += QStringLiteral("http://a.cn/") + QString::number(i, 36) + u' ';
    QString mentions;
    Json mentionList = Json::array();
    QList<ImMention> mentionRecords;
    for (int i = 0; i < 600; ++i) {
        const QString name = QStringLiteral("成员%1").arg(i, 3, 10, QLatin1Char('0'));
        mentions += u'@' + name + u' ';
        mentionList.push_back(Json{{"kind", "person"},
                                   {"id", "staff:" + std::to_string(1000 + i)},
                                   {"display", name.toStdString()}});
        mentionRecords.append(ImMention{.kind = QStringLiteral("person"),
                                        .id = QStringLiteral("staff:%1").arg(1000 + i),
                                        .display = name});
    }
    links = links.trimmed();
    mentions = mentions.trimmed();
    QVERIFY(links.size() < kRoomRowTextChars && mentions.size() < kRoomRowTextChars);
    Json mentioning = textScreensMessage(2, "staff:202", mentions.toStdString());
    mentioning["mentions"] = mentionList;
    PageHistoryService history;
    history.messages = {textScreensMessage(1, "staff:201", links.toStdString()), mentioning};
    PageRoom room(history);
    room.attachAll();
    PageView view(kTextScreensWindow);
    QVERIFY(view.state);
    QStringList opened;
    view.state->setLargeTextReader([&opened](QString text) -> QCoro::Task<bool> {
        opened.append(text);
        return []() -> QCoro::Task<bool> { co_return true; }();
    });
    view.show(room.controller.get());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QVERIFY(waitFor([&] { return view.row(1) && view.row(2); }));

    const struct {
        qint64 seq;
        QString text;
        QList<ImMention> mentions;
        QString style;
    } rows[] = {{1, links, {}, QStringLiteral("color:#576b95")},
                {2, mentions, mentionRecords, QStringLiteral("#c25e3f")}};
    for (const auto& row : rows) {
        // The text before the first link or mention past the bound, then the notice.
        const QString shown = PageView::visibleItem(view.row(row.seq), QStringLiteral("room-message-text"))
                                  ->property("plainText")
                                  .toString();
        QCOMPARE(shown,
                 row.text.left(roomRowShownLength(row.text, RoomTextCutStyle::anywhere, row.mentions)));
        qsizetype styled = 0;
        for (QQuickItem* piece : textScreensPieces(view, row.seq))
            styled += piece->property("html").toString().count(row.style);
        QCOMPARE(styled, kRoomRowTextSpans);
        QVERIFY(PageView::visibleItem(view.row(row.seq), QStringLiteral("room-text-cut-notice")));
        QVERIFY(PageView::visibleItem(view.row(row.seq), QStringLiteral("room-text-cut-reader")));
    }
    QVERIFY(textScreensSave(view.scene.window(), QStringLiteral("room-text-many-spans")));

    // "放大阅读" opens the whole text.
    QQuickItem* reader = PageView::visibleItem(view.row(2), QStringLiteral("room-text-cut-reader"));
    QVERIFY(waitFor([&] { return view.onScreen(reader); }));
    QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {},
                      reader->mapToScene(QPointF(reader->width() / 2, reader->height() / 2)).toPoint());
    QVERIFY(waitFor([&] { return opened.size() == 1; }));
    QCOMPARE(opened.first(), mentions);
}

QTEST_MAIN(TstRoomTextScreens)
#include "tst_room_text_screens.moc"
