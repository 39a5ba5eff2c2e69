/*
 * Checks how the text inside a block is split into plain, bold, code and link runs, and what is
 * built on those runs: visible text, link lists, the test for clickable table cells, and the
 * cutting of long paragraphs into pieces. Runs and links are turned into short strings for
 * comparison. The piece tests go further and read each piece separately, shift its run offsets by
 * the piece's start and compare the result with the runs of the whole paragraph. They also grow a
 * text step by step to see that earlier pieces stay put.
 */
#include "records/markdown/markdown_inline.h"

#include <QTest>

using namespace vandrel;

namespace {

// One entry per run: "text" for plain, "*text*" for bold, "`text`" for code and
// "<text>start-end:kind:url" for a link (bold links get a leading "*").
QStringList mdDescribeRuns(const QList<MdInlineRun>& runs)
{
    QStringList lines;
    for (const MdInlineRun& run : runs) {
        switch (run.kind) {
        case MdInlineRun::Kind::plain:
            // Bold is a flag beside the kind, not a kind of its own, so a link inside bold text
            // can carry it too.
            lines << (run.bold ? QStringLiteral("*%1*").arg(run.text) : run.text);
            break;
        case MdInlineRun::Kind::code:
            lines << QStringLiteral("`%1`").arg(run.text);
            break;
        case MdInlineRun::Kind::link:
            // The first call fills %1 and %2 together. Later calls fill the lowest marker left:
            // start, end, then kind and URL as a pair.
            lines << QStringLiteral("%1<%2>%3-%4:%5:%6")
                         .arg(run.bold ? QStringLiteral("*") : QString(), run.text)
                         .arg(run.start)
                         .arg(run.end)
                         .arg(markdownLinkKindName(run.activation.kind), run.activation.url);
            break;
        }
    }
    return lines;
}

// Leaves out offsets and labels, so two links to one address give two equal entries, which the
// test for repeated links counts on.
QStringList mdDescribeActivations(const QList<MarkdownLinkActivation>& links)
{
    QStringList lines;
    for (const MarkdownLinkActivation& link : links)
        lines << markdownLinkKindName(link.kind) + QLatin1Char(':') + link.url;
    return lines;
}

} // namespace

class TestMarkdownInline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("linkify");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("two bold spans")
            << QStringLiteral("**a** and **b**") << false << QStringList{"*a*", " and ", "*b*"};
        // Bold must close on its own line. Code spans and link labels may run over a line break,
        // as rows further down show.
        QTest::newRow("bold never spans lines")
            << QStringLiteral("**a\nb**") << false << QStringList{"**a\nb**"};
        // The first closing pair ends the bold text, so the later pair has no partner and stays as
        // text.
        QTest::newRow("shortest bold") << QStringLiteral("**a**b**") << false << QStringList{"*a*", "b**"};
        // Two asterisks open, one is the content and two close. The helper then puts one asterisk
        // on either side of the bold one, which gives three.
        QTest::newRow("five asterisks make a bold asterisk")
            << QStringLiteral("*****") << false << QStringList{"***"};
        QTest::newRow("markers inside code stay")
            << QStringLiteral("`**x**` y") << false << QStringList{"`**x**`", " y"};
        // Offsets cover the whole source of the link, brackets and URL included, and the end is
        // exclusive: 7 units of bracketed label, 2 parentheses and 12 of URL make 0-21.
        QTest::newRow("markers inside a label stay") << QStringLiteral("[**x**](https://a.cn)") << false
                                                     << QStringList{"<**x**>0-21:explicit:https://a.cn"};
        QTest::newRow("empty code is text") << QStringLiteral("`` x") << false << QStringList{"`` x"};
        QTest::newRow("code spans lines") << QStringLiteral("`a\nb`") << false << QStringList{"`a\nb`"};
        QTest::newRow("space in URL is no link")
            << QStringLiteral("[a](https://x.cn/a b)") << false << QStringList{"[a](https://x.cn/a b)"};
        // The scheme does not decide whether something is a link run. It does matter for listing
        // and for clickable cells, where the mail link is left out.
        QTest::newRow("non-http explicit link is still a link run")
            << QStringLiteral("mail [me](mailto:a@b.cn)") << false
            << QStringList{"mail ", "<me>5-24:explicit:mailto:a@b.cn"};
        // The match that starts first wins: bold starts at 0 and the link at 2, so the link's
        // source becomes bold text.
        QTest::newRow("bold wins over a link starting later")
            << QStringLiteral("**[a](http://x.cn)**") << false << QStringList{"*[a](http://x.cn)*"};
        QTest::newRow("bare links only when linkified")
            << QStringLiteral("see https://x.cn/a。") << false << QStringList{"see https://x.cn/a。"};
        // The ideographic full stop is not part of the address: the link takes 14 units from 4 to
        // 18, and the stop becomes a run of its own.
        QTest::newRow("bare link with offsets")
            << QStringLiteral("see https://x.cn/a。") << true
            << QStringList{"see ", "<https://x.cn/a>4-18:bare:https://x.cn/a", "。"};
        // Offsets count the markers even though they are not shown: "ab " takes 3 units, the
        // asterisks 2 and "go " 3, so the link starts at 8. The bold text is split around it and
        // the link keeps the bold flag.
        QTest::newRow("bare link in bold counts from the block start")
            << QStringLiteral("ab **go http://x.cn now**") << true
            << QStringList{"ab ", "*go *", "*<http://x.cn>8-19:bare:http://x.cn", "* now*"};
        QTest::newRow("bare link after a match")
            << QStringLiteral("`c` http://y.cn") << true
            << QStringList{"`c`", " ", "<http://y.cn>4-15:bare:http://y.cn"};
        QTest::newRow("no bare links in code")
            << QStringLiteral("`http://y.cn`") << true << QStringList{"`http://y.cn`"};
        // The emoji is a surrogate pair of two units, so with the space after it the link starts
        // at 3 and not at 2.
        QTest::newRow("offsets are UTF-16 units") << QStringLiteral("😀 [链接](https://z.cn)") << false
                                                  << QStringList{"😀 ", "<链接>3-21:explicit:https://z.cn"};
        QTest::newRow("unclosed markers stay text")
            << QStringLiteral("**a `b [c](d") << false << QStringList{"**a `b [c](d"};
        QTest::newRow("bracket label spans lines") << QStringLiteral("[a\nb](http://q.cn)") << false
                                                   << QStringList{"<a\nb>0-18:explicit:http://q.cn"};
    }

    void runs()
    {
        QFETCH(QString, text);
        QFETCH(bool, linkify);
        QFETCH(QStringList, expected);
        QCOMPARE(mdDescribeRuns(markdownInlineRuns(text, linkify)), expected);
    }

    void visibleText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("visible");
        QTest::newRow("markers go") << QStringLiteral("**粗** `码` [标签](https://a.cn) 尾")
                                    << QStringLiteral("粗 码 标签 尾");
        QTest::newRow("unmatched stay") << QStringLiteral("** x") << QStringLiteral("** x");
        QTest::newRow("bare URLs stay") << QStringLiteral("https://a.cn") << QStringLiteral("https://a.cn");
    }

    void visibleText()
    {
        QFETCH(QString, text);
        QFETCH(QString, visible);
        QCOMPARE(visibleMarkdownText(text), visible);
    }

    void linkListing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        // Links come in reading order, with table header cells before row cells. The address in
        // the fenced code and the mail link are missing from the result on purpose.
        QTest::newRow("all kinds in order")
            << QStringLiteral(
                   "# Head https://h.cn\npara [a](https://e.cn) **b http://bold.cn**\n"
                   "```\nhttps://code.cn\n```\n| [x](http://t.cn) | y |\n|---|---|\n| https://r.cn | "
                   "[m](mailto:q@r.cn) |")
            << QStringList{"bare:https://h.cn", "explicit:https://e.cn", "bare:http://bold.cn",
                           "explicit:http://t.cn", "bare:https://r.cn"};
        QTest::newRow("code spans list nothing") << QStringLiteral("`https://c.cn`") << QStringList();
        QTest::newRow("identical links are listed twice")
            << QStringLiteral("https://a.cn and https://a.cn")
            << QStringList{"bare:https://a.cn", "bare:https://a.cn"};
        // The scheme is matched without regard to case, but the URL keeps its spelling.
        QTest::newRow("upper-case scheme")
            << QStringLiteral("[a](HTTPS://a.cn)") << QStringList{"explicit:HTTPS://a.cn"};
        QTest::newRow("file link not listed") << QStringLiteral("[f](file:///etc/passwd)") << QStringList();
        QTest::newRow("bullets are read")
            << QStringLiteral("- see http://b.cn") << QStringList{"bare:http://b.cn"};
    }

    void linkListing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(mdDescribeActivations(markdownLinkActivations(text)), expected);
    }

    // The linkify flag matters for bare addresses alone: an explicit http link counts with the
    // flag off, and a mail link does not count even with it on.
    void interactiveCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("linkify");
        QTest::addColumn<bool>("interactive");
        QTest::newRow("explicit http") << QStringLiteral("[a](http://a.cn)") << false << true;
        QTest::newRow("explicit mail") << QStringLiteral("[a](mailto:a@a.cn)") << true << false;
        QTest::newRow("bare, not linkified") << QStringLiteral("http://a.cn") << false << false;
        QTest::newRow("bare, linkified") << QStringLiteral("x http://a.cn") << true << true;
        QTest::newRow("plain") << QStringLiteral("text") << true << false;
    }

    void interactiveCells()
    {
        QFETCH(QString, cell);
        QFETCH(bool, linkify);
        QFETCH(bool, interactive);
        QCOMPARE(containsInteractiveMarkdownLink(cell, linkify), interactive);
    }

    void descriptorsCompareAllFields()
    {
        const MarkdownLinkDescriptor a{
            .scope = QStringLiteral("block:0"),
            .start = 1,
            .end = 5,
            .activation = {.url = QStringLiteral("http://a.cn"), .kind = MarkdownLinkKind::bare}};
        MarkdownLinkDescriptor b = a;
        QCOMPARE(a, b);
        // Equal descriptors must have equal hashes to work as keys in a QHash or QSet.
        QCOMPARE(qHash(a), qHash(b));
        b.activation.kind = MarkdownLinkKind::explicitLink;
        QVERIFY(a != b);
        // Starts again from the original so that a single field differs in each comparison;
        // otherwise the earlier change alone would make the two unequal.
        b = a;
        b.scope = QStringLiteral("block:0:table:-1:0");
        QVERIFY(a != b);
        b = a;
        b.start = 2;
        QVERIFY(a != b);
    }

    // Expected values are the start offsets of the pieces. In the row with a code span across the
    // break, the span runs from 1000 to 1036. The break at 1002 comes before 1024 units, the one
    // at 1033 lies inside the span, and so the break at 1036 is used and the next piece starts at
    // 1037. The 1100 letters after it end in a break at 2137, hence 2138.
    void paragraphPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("starts");
        // One line is 601 units long. Its first break, at 600, comes too early for a cut; the
        // second, at 1201, is past 1024 units, so the next piece starts at 1202 and the one after
        // at 2404.
        const QString line = QString(600, u'字') + u'\n';
        QTest::newRow("short paragraph is one piece") << QString(900, u'a') << QList<qsizetype>{0};
        // A line longer than 4096 units is cut within: after a space in its last quarter, else at
        // 4096, never inside an inline match nor through a bare link.
        QTest::newRow("long line cut at the bound") << QString(5000, u'a') << QList<qsizetype>{0, 4096};
        // The space at 3500 lies in the last quarter of the 4096 units, which begins at 3072, so
        // the cut falls right after it.
        QTest::newRow("long line cut after a space")
            << QString(3500, u'a') + u' ' + QString(3000, u'b') << QList<qsizetype>{0, 3501};
        // The bold text fills 4090 up to 4098, so the cut at 4096 moves to its end. In the next
        // row it moves back instead, to the start of the bare link at 4080.
        QTest::newRow("bold across the bound goes whole")
            << QString(4090, u'字') + QStringLiteral("**粗体文字**") + QString(500, u'c')
            << QList<qsizetype>{0, 4098};
        QTest::newRow("bare link across the bound goes whole")
            << QString(4080, u'字') + QStringLiteral("https://a.example.cn/") + QString(100, u'x')
            << QList<qsizetype>{0, 4080};
        // A code span over thousands of lines does not hold the rest together.
        QTest::newRow("code span over many lines")
            << QStringLiteral("`") + QStringLiteral("第一行代码\n").repeated(2000) + QStringLiteral("`")
            << QList<qsizetype>{0, 4099, 8197};
        // Without spaces or matches the cuts fall on multiples of 4096: 1048576 units give 256
        // pieces. The lambda is called on the spot to build that list.
        QTest::newRow("megabyte line") << QString(1 << 20, u'字') << [] {
            QList<qsizetype> starts;
            for (qsizetype at = 0; at < (1 << 20); at += 4096)
                starts << at;
            return starts;
        }();
        // Cut at the first line break once a piece holds 1024 units.
        QTest::newRow("lines") << line.repeated(5) << QList<qsizetype>{0, 1202, 2404};
        // A code span over the first break that could cut moves the cut to the next one.
        QTest::newRow("code span across the break")
            << QString(1000, u'a') + QStringLiteral("`x\n") + QString(30, u'b') + QStringLiteral("\ny`\n")
                   + QString(1100, u'c') + QStringLiteral("\nend")
            << QList<qsizetype>{0, 1037, 2138};
        // An unclosed backtick or bracket matches nothing, so it does not hold a cut back.
        QTest::newRow("unmatched markers")
            << QStringLiteral("[`") + QString(1100, u'a') + QStringLiteral("\nb")
            << QList<qsizetype>{0, 1103};
    }

    void paragraphPieces()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, starts);
        const QList<MarkdownTextPiece> pieces = markdownParagraphPieces(text);
        QList<qsizetype> got;
        for (const MarkdownTextPiece& piece : pieces)
            got << piece.start;
        QCOMPARE(got, starts);
        // The pieces cover the text but the line breaks between them, and the runs of each are
        // the paragraph's runs at that place.
        QString joined;
        QList<MdInlineRun> runs;
        qsizetype breaks = 0;
        for (const MarkdownTextPiece& piece : pieces) {
            // Between two pieces: the line break a piece ended at, or nothing within a line.
            const QString between = text.sliced(joined.size(), piece.start - joined.size());
            QVERIFY(between.isEmpty() || between == QStringLiteral("\n"));
            breaks += between.size();
            joined += between;
            QVERIFY(piece.length <= kMarkdownPieceChars + kMarkdownLineChars);
            joined += text.sliced(piece.start, piece.length);
            // Takes a copy of each run because its offsets count from the piece and have to be
            // moved to the paragraph before runs can be compared.
            for (MdInlineRun run : markdownInlineRuns(text.sliced(piece.start, piece.length), true)) {
                run.start += piece.start;
                run.end += piece.start;
                runs << run;
            }
        }
        // Equality also shows that the first piece starts at 0 and that the last one reaches the
        // end of the text.
        QCOMPARE(joined, text);
        // Where a match runs across a cut (only one longer than a line's bound), the pieces read
        // its halves as text.
        bool crossed = false;
        for (const MdInlineMatch& match : markdownInlineMatches(text)) {
            for (const MarkdownTextPiece& piece : pieces)
                crossed = crossed || (match.start < piece.start && piece.start < match.end);
        }
        if (crossed)
            return;
        QList<MdInlineRun> whole = markdownInlineRuns(text, true);
        QString wholeText;
        QString pieceText;
        for (const MdInlineRun& run : whole)
            wholeText += run.text;
        for (const MdInlineRun& run : runs)
            pieceText += run.text;
        // The breaks between pieces are the only text the pieces leave out.
        QCOMPARE(pieceText.size(), wholeText.size() - breaks);
        // Plain runs may be split at a cut, so they are checked through the total length above.
        // Bold-free plain text aside, code and link runs must appear with the same offsets and
        // text.
        for (const MdInlineRun& run : whole) {
            if (run.kind != MdInlineRun::Kind::plain)
                QVERIFY(runs.contains(run));
        }
    }

    void paragraphPiecesStayAsTheTextGrows()
    {
        // The sentence has 33 units, so the text has 6600. The step of 397 is one more than twelve
        // sentences, so successive lengths stop one unit further into the sentence, and some stop
        // inside the bold markers.
        const QString text =
            (QStringLiteral("第一段：本周门店销售额环比上升，**外套**与`针织`贡献最多。\n")).repeated(200);
        QList<MarkdownTextPiece> before;
        for (qsizetype end = 200; end <= text.size(); end += 397) {
            const QList<MarkdownTextPiece> now = markdownParagraphPieces(text.first(end));
            // Every piece but the last of the shorter text stays as it was.
            for (qsizetype i = 0; i + 1 < before.size(); ++i)
                QCOMPARE(now.at(i), before.at(i));
            before = now;
        }
        // Makes sure the text was long enough to be cut several times; with a single piece the
        // loop above would compare nothing.
        QVERIFY(before.size() > 5);

        // One line that grows: its pieces stay too.
        const QString line =
            QStringLiteral("面料到货后请按款号核对 **数量** 并回复 https://a.cn/x ").repeated(600);
        // The new text has nothing in common with the old one, so its pieces must not be compared
        // with the earlier list.
        before.clear();
        for (qsizetype end = 300; end <= line.size(); end += 1013) {
            const QList<MarkdownTextPiece> now = markdownParagraphPieces(line.first(end));
            for (qsizetype i = 0; i + 1 < before.size(); ++i)
                QCOMPARE(now.at(i), before.at(i));
            before = now;
        }
        QVERIFY(before.size() > 5);
    }

    // The key is a fixed prefix followed by the prompt as written, bold markers included, so code
    // that looks up a key must pass the source text and not the visible text.
    void quickPromptKey()
    {
        QCOMPARE(markdownQuickPromptActionKey(QStringLiteral("**销量**")),
                 QStringLiteral("markdown-quick-prompt-**销量**"));
    }
};

QTEST_APPLESS_MAIN(TestMarkdownInline)
#include "tst_markdown_inline.moc"
