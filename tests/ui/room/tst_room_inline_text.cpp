// A plain message's text as the bubble draws it: mentions marked, bare links tappable (never
// where they run into a mention), the rich text escaped with the hovered and pressed looks, its
// white space, emoji and line spacing as written; the text in pieces no link or mention is cut
// through, and a row showing no more of a text than its bounds.
#include "ui/room/room_inline_text.h"
#include "ui/room/room_text_bounds.h"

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
    void htmlKeepsSpacesAndColourEmoji();
    void pieces_data();
    void pieces();
    void shownLength_data();
    void shownLength();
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
    const QVariantList pieces =
        roomInlineRunsValue(text, roomInlineRuns(text, {inlineTextMention(QStringLiteral("张三"))}));
    QCOMPARE(pieces.size(), 1);
    const QVariantList runs = pieces.at(0).toMap().value(QStringLiteral("runs")).toList();
    const QString plain = roomInlineRunsHtml(runs, -1, -1, true);
    // Outside text is never markup.
    QVERIFY(plain.startsWith(QStringLiteral("<div style=\"white-space:pre-wrap\">&lt;b&gt;")));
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

void TestRoomInlineText::htmlKeepsSpacesAndColourEmoji()
{
    const QString text = QStringLiteral("好的  收到\u2764\uFE0F 👍🏽");
    const QVariantList runs = roomInlineRunsValue(text, roomInlineRuns(text, {}))
                                  .at(0)
                                  .toMap()
                                  .value(QStringLiteral("runs"))
                                  .toList();
    const QString html = roomInlineRunsHtml(runs, -1, -1, true, 22);
    // Lines a fixed 22 px apart (the CJK face's own spacing would stretch a proportional one),
    // white space as written.
    QVERIFY(
        html.startsWith(QStringLiteral("<div style=\"white-space:pre-wrap;line-height:22px\">好的  收到")));
    const QString colour = QStringLiteral("<span style=\"font-family:'Noto Color Emoji'\">");
    QVERIFY(html.contains(colour + QStringLiteral("\u2764\uFE0F</span>")));
    QVERIFY(html.contains(colour + QStringLiteral("👍🏽</span>")));
    QCOMPARE(html.count(colour), 2);
}

namespace {

// "<text of piece>|<kinds of its runs>|<first link>+<link count>" per piece.
QStringList inlinePieceShape(const QVariantList& pieces)
{
    QStringList shape;
    for (const QVariant& entry : pieces) {
        const QVariantMap piece = entry.toMap();
        QString text;
        QStringList kinds;
        for (const QVariant& run : piece.value(QStringLiteral("runs")).toList()) {
            text += run.toMap().value(QStringLiteral("text")).toString();
            kinds << run.toMap().value(QStringLiteral("kind")).toString().left(1);
        }
        shape << QStringLiteral("%1|%2|%3+%4")
                     .arg(text.size() > 12 ? QString::number(text.size()) : text, kinds.join(QString()))
                     .arg(piece.value(QStringLiteral("firstLink")).toInt())
                     .arg(piece.value(QStringLiteral("linkCount")).toInt());
    }
    return shape;
}

} // namespace

void TestRoomInlineText::pieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<QStringList>("shape");
    const QString line(1000, u'字');
    const QString link = QStringLiteral("https://a.example.com/x");
    QTest::newRow("short stays whole")
        << QStringLiteral("a\nb https://a.example.com") << QStringList{} << QStringList{"25|pl|0+1"};
    // The line break where a piece ends belongs to neither piece.
    QTest::newRow("lines gather to a piece")
        << line + u'\n' + line + u'\n' + link << QStringList{} << QStringList{"2001|p|0+0", "23|l|0+1"};
    // A line of 5,000 characters: cut after the space in its last quarter.
    QTest::newRow("long line cut after a space") << QString(3500, u'a') + u' ' + QString(1499, u'b')
                                                 << QStringList{} << QStringList{"3501|p|0+0", "1499|p|0+0"};
    QTest::newRow("long line without a space")
        << QString(5000, u'a') << QStringList{} << QStringList{"4096|p|0+0", "904|p|0+0"};
    // Where the cut would fall inside a link, the piece ends before it (after a space) or after it.
    const QString longLink = QStringLiteral("https://a.example.com/") + QString(200, u'q');
    QTest::newRow("link after a space goes whole to the next piece")
        << QString(4000, u'a') + u' ' + longLink + QStringLiteral(" tail") << QStringList{}
        << QStringList{"4001|p|0+0", "227|lp|0+1"};
    QTest::newRow("no link cut through") << QString(4000, u'a') + u'。' + longLink + QStringLiteral(" tail")
                                         << QStringList{} << QStringList{"4223|pl|0+1", " tail|p|1+0"};
    QTest::newRow("no mention cut through")
        << QString(4090, u'a') + QStringLiteral("@张三三三三三") + QStringLiteral("x")
        << QStringList{"张三三三三三"} << QStringList{"4097|pm|0+0", "x|p|0+0"};
    QTest::newRow("empty") << QString() << QStringList{} << QStringList{};
}

void TestRoomInlineText::pieces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, mentions);
    QFETCH(QStringList, shape);
    QList<ImMention> list;
    for (const QString& display : mentions)
        list.append(inlineTextMention(display));
    const QVariantList value = roomInlineRunsValue(text, roomInlineRuns(text, list));
    QCOMPARE(inlinePieceShape(value), shape);
    // Every piece a text item can lay out in a moment, links with their whole-text index.
    int links = 0;
    for (const QVariant& entry : value) {
        qsizetype size = 0;
        for (const QVariant& run : entry.toMap().value(QStringLiteral("runs")).toList()) {
            size += run.toMap().value(QStringLiteral("text")).toString().size();
            if (run.toMap().value(QStringLiteral("kind")).toString() == QLatin1String("link"))
                QCOMPARE(run.toMap().value(QStringLiteral("link")).toInt(), links++);
        }
        QVERIFY(size <= kRoomInlineLineChars + 256);
    }
}

void TestRoomInlineText::shownLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<bool>("lineEnd");
    QTest::addColumn<qsizetype>("shown");
    // The bound the cut ends at: "none", "chars", "lines" or "spans".
    QTest::addColumn<QString>("bound");
    const QStringList none;
    const QString within(kRoomRowTextChars, u'字');
    QTest::newRow("at the bound, whole") << within << none << false << kRoomRowTextChars << "none";
    QTest::newRow("one past, cut") << within + u'字' << none << false << kRoomRowTextChars << "chars";
    QString lines;
    for (int i = 0; i < 300; ++i)
        lines += QStringLiteral("第%1行\n").arg(i, 3, 10, QLatin1Char('0'));
    // The bound's lines of six characters and their breaks, the last break not shown.
    QTest::newRow("too many lines") << lines << none << false << qsizetype(kRoomRowTextLines * 6 - 1)
                                    << "lines";
    // Markdown lines are blocks of views each: fewer of them.
    QTest::newRow("too many markdown lines")
        << lines << none << true << qsizetype(kRoomRowMarkdownLines * 6 - 1) << "lines";
    QString megabyteLine(1 << 20, u'a');
    QTest::newRow("a line of a megabyte") << megabyteLine << none << false << kRoomRowTextChars << "chars";
    // Never between the halves of an emoji.
    QTest::newRow("surrogate pair at the bound")
        << QString(kRoomRowTextChars - 1, u'a') + QStringLiteral("😀😀") << none << false
        << kRoomRowTextChars - 1 << "chars";
    // A link the bound falls inside goes whole to the part not shown.
    QTest::newRow("link across the bound")
        << QString(kRoomRowTextChars - 10, u'a') + QStringLiteral(" https://a.example.com/path") << none
        << false << kRoomRowTextChars - 9 << "chars";
    // So does a mention: cut, it would read as plain text.
    QTest::newRow("mention across the bound")
        << QString(kRoomRowTextChars - 3, u'a') + QStringLiteral(" @张三丰 好")
        << QStringList{QStringLiteral("张三丰")} << false << kRoomRowTextChars - 2 << "chars";
    // A link longer than the reach the cut looks over stays cut.
    QTest::newRow("link longer than the reach")
        << QStringLiteral("见 https://a.cn/") + QString(kRoomRowTextChars, u'x') << none << false
        << kRoomRowTextChars << "chars";
    // Markdown is cut at the end of a line in the bound's latter half.
    QString markdown;
    while (markdown.size() < kRoomRowTextChars + 100)
        markdown += QStringLiteral("- 核对 **款号** 的面料") + QString(600, u'料') + u'\n';
    QTest::newRow("markdown at a line end")
        << markdown << none << true << qsizetype(markdown.lastIndexOf(u'\n', kRoomRowTextChars - 1))
        << "chars";
    QTest::newRow("markdown one long line")
        << QString(kRoomRowTextChars * 2, u'b') << none << true << kRoomRowTextChars << "chars";

    // Links and mentions count together; the one past the bound and all after it are not shown,
    // whatever room the other bounds leave.
    QString links;
    for (int i = 0; i < kRoomRowTextSpans; ++i)
        links += QStringLiteral("http://a.cn/%1 ").arg(i);
    QTest::newRow("as many links as the bound, whole") << links << none << false << links.size() << "none";
    QTest::newRow("one link past the bound")
        << links + QStringLiteral("http://a.cn/x") << none << false << links.size() << "spans";
    QStringList names;
    QString mentions;
    qsizetype mentionsShown = -1;
    for (int i = 0; i < kRoomRowTextSpans + 100; ++i) {
        if (i == kRoomRowTextSpans)
            mentionsShown = mentions.size();
        names.append(QStringLiteral("成员%1").arg(i, 5, 10, QLatin1Char('0')));
        mentions += u'@' + names.last() + u' ';
    }
    QTest::newRow("mentions past the bound") << mentions << names << false << mentionsShown << "spans";
    // The same text without its mentions' names is plain text, shown whole.
    QTest::newRow("at signs of no mention") << mentions << none << false << mentions.size() << "none";
    QString mixed;
    for (int i = 0; i < kRoomRowTextSpans; ++i)
        mixed += i % 2 == 0 ? QStringLiteral("http://a.cn/%1 ").arg(i) : u'@' + names.at(i) + u' ';
    const qsizetype mixedShown = mixed.size();
    mixed += u'@' + names.at(kRoomRowTextSpans) + QStringLiteral(" http://a.cn/z");
    QTest::newRow("links and mentions together") << mixed << names << false << mixedShown << "spans";
    // The span bound before the line and code-unit bounds (a markdown row's too): sixteen links
    // a line, 14 lines.
    QString spannedLines;
    qsizetype spannedShown = -1;
    const int spannedLineCount = 14;
    for (int line = 0; line < spannedLineCount; ++line) {
        for (int i = 0; i < 16; ++i) {
            // The cut falls before the link, after the word and space that lead to it.
            if (line * 16 + i == kRoomRowTextSpans)
                spannedShown = spannedLines.size() + 2;
            spannedLines += QStringLiteral("款 http://a.cn/%1 ").arg(line * 16 + i);
        }
        spannedLines += u'\n';
    }
    QVERIFY(spannedShown > 0 && spannedLines.size() < kRoomRowTextChars);
    QVERIFY(spannedLineCount < kRoomRowMarkdownLines);
    QTest::newRow("links on few lines") << spannedLines << none << false << spannedShown << "spans";
    // Markdown falls back to the end of the line before the span past the bound.
    QTest::newRow("markdown links at a line end")
        << spannedLines << none << true << qsizetype(spannedLines.lastIndexOf(u'\n', spannedShown))
        << "spans";
}

void TestRoomInlineText::shownLength()
{
    QFETCH(QString, text);
    QFETCH(QStringList, mentions);
    QFETCH(bool, lineEnd);
    QFETCH(qsizetype, shown);
    QFETCH(QString, bound);
    QList<ImMention> list;
    for (const QString& display : mentions)
        list.append(inlineTextMention(display));
    const RoomTextCutStyle style = lineEnd ? RoomTextCutStyle::lineEnd : RoomTextCutStyle::anywhere;
    QList<RoomInlineRun> shownRuns;
    const RoomTextCut cut = roomRowTextCutOf(text, style, list, &shownRuns);
    QCOMPARE(cut.shown, shown);
    const char* const names[] = {"none", "chars", "lines", "spans"};
    QCOMPARE(QString::fromLatin1(names[int(cut.bound)]), bound);
    QCOMPARE(roomRowShownLength(text, style, list), shown);
    QCOMPARE(roomRowTextCut(text, style, list), shown < text.size());
    // What the row shows holds no link or mention cut through and at most the bound's spans of
    // them.
    const QString part = text.first(shown);
    // The runs found on the way are those of the part itself.
    QVERIFY(shownRuns == roomInlineRuns(part, list));
    const QList<RoomInlineRun> whole = roomInlineRuns(text, list);
    qsizetype spans = 0;
    for (const RoomInlineRun& run : roomInlineRuns(part, list)) {
        if (run.kind == RoomInlineRunKind::plain)
            continue;
        ++spans;
        if (run.end - run.start < kRoomRowLinkReach)
            QVERIFY2(whole.contains(run), qPrintable(QStringLiteral("%1-%2").arg(run.start).arg(run.end)));
    }
    QVERIFY(spans <= kRoomRowTextSpans);
}

QTEST_MAIN(TestRoomInlineText)
#include "tst_room_inline_text.moc"
