// A plain message's text as the bubble draws it: mentions marked, bare links tappable (never
// where they run into a mention), and the rich text escaped with the hovered and pressed looks.
#include "ui/room/room_inline_text.h"

#include <QTest>

using namespace vandrel;

namespace {

ImMention inlineTextMention(const QString& display)
{
    return ImMention{.kind = QStringLiteral("person"), .id = QStringLiteral("staff:5"), .display = display};
}

// "kind:start-end" per run.
QStringList inlineTextShape(const QList<RoomInlineRun>& runs)
{
    QStringList shape;
    for (const RoomInlineRun& run : runs) {
        const char* kind = run.kind == RoomInlineRunKind::link      ? "link"
                           : run.kind == RoomInlineRunKind::mention ? "mention"
                                                                    : "plain";
        shape.append(QStringLiteral("%1:%2-%3").arg(QLatin1String(kind)).arg(run.start).arg(run.end));
    }
    return shape;
}

} // namespace

class TestRoomInlineText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runs_data();
    void runs();
    void html();
};

void TestRoomInlineText::runs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<QStringList>("shape");
    QTest::newRow("plain") << "你好" << QStringList{} << QStringList{"plain:0-2"};
    QTest::newRow("empty") << "" << QStringList{} << QStringList{};
    QTest::newRow("mention then link") << "@张三 https://a.example.com 看看" << QStringList{"张三"}
                                       << QStringList{"mention:0-3", "plain:3-4", "link:4-25", "plain:25-28"};
    QTest::newRow("link running into a mention is no link")
        << "https://a.example.com/@张三" << QStringList{"张三"} << QStringList{"plain:0-22", "mention:22-25"};
    QTest::newRow("link only") << "see https://x.example.com" << QStringList{}
                               << QStringList{"plain:0-4", "link:4-25"};
    QTest::newRow("two mentions") << "@A @AB" << QStringList{"A", "AB"}
                                  << QStringList{"mention:0-2", "plain:2-3", "mention:3-6"};
}

void TestRoomInlineText::runs()
{
    QFETCH(QString, text);
    QFETCH(QStringList, mentions);
    QFETCH(QStringList, shape);
    QList<ImMention> list;
    for (const QString& display : mentions)
        list.append(inlineTextMention(display));
    QCOMPARE(inlineTextShape(roomInlineRuns(text, list)), shape);
}

void TestRoomInlineText::html()
{
    const QString text = QStringLiteral("<b>@张三</b> https://a.example.com?x=1&y=2");
    const QVariantList runs =
        roomInlineRunsValue(text, roomInlineRuns(text, {inlineTextMention(QStringLiteral("张三"))}));
    const QString plain = roomInlineRunsHtml(runs, -1, -1, true);
    // Outside text is never markup.
    QVERIFY(plain.startsWith(QStringLiteral("&lt;b&gt;")));
    QVERIFY(plain.contains(QStringLiteral("<span style=\"color:#c25e3f;font-weight:600\">@张三</span>")));
    QVERIFY(plain.contains(QStringLiteral(
        "<a href=\"0\" style=\"color:#576b95;text-decoration:none\">https://a.example.com?x=1&amp;y=2</a>")));
    // Hovered: underlined; pressed: 18 % toward #202020.
    QVERIFY(roomInlineRunsHtml(runs, 0, -1, true).contains(QStringLiteral("text-decoration:underline")));
    QVERIFY(
        roomInlineRunsHtml(runs, -1, 0, true).contains(QStringLiteral("color:#4d5e80;text-decoration:none")));
    // Without interaction the link keeps its colour, has no anchor and never underlines.
    const QString still = roomInlineRunsHtml(runs, 0, 0, false);
    QVERIFY(!still.contains(QStringLiteral("<a ")));
    QVERIFY(still.contains(QStringLiteral("color:#576b95;text-decoration:none")));
    // The anchor leads back to the link's run.
    RoomInlineTextFormat format;
    QCOMPARE(format.link(runs, QStringLiteral("0")).value(QStringLiteral("url")).toString(),
             QStringLiteral("https://a.example.com?x=1&y=2"));
    QVERIFY(format.link(runs, QStringLiteral("1")).isEmpty());
}

QTEST_MAIN(TestRoomInlineText)
#include "tst_room_inline_text.moc"
