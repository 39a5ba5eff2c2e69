// The reader's markdown: inputs and the rendered text with its style runs, and the text
// attributes the runs come to at a base size.

#include "host/reader/reader_markdown.h"

#include <QFontDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace vandrel;

using Block = LargeTextReaderMarkdownBlockStyle;
using Inline = LargeTextReaderMarkdownInlineStyle;
using Run = LargeTextReaderMarkdownStyleRun;

namespace {

// One expected run by its text; locations follow from the texts before it.
struct ExpectedSpan {
    QString text;
    Block block;
    // Rows for unstyled text leave this out.
    Inline inlineStyle = Inline::normal;
};

// Lays the spans end to end, so the expected runs cover the text without gaps: "Title\n" and
// "text" give runs 0+6 and 6+4. An empty list gives an empty text with no runs.
LargeTextReaderRenderedMarkdown expectedRender(const QList<ExpectedSpan>& spans)
{
    LargeTextReaderRenderedMarkdown rendered;
    for (const ExpectedSpan& span : spans) {
        // The location is the length of the text so far, so the run has to be added before the
        // text grows.
        rendered.runs.append(Run{rendered.text.size(), span.text.size(), span.block, span.inlineStyle});
        rendered.text += span.text;
    }
    return rendered;
}

// Spells a rendering out for a failure message, a run as [location+length kind/value style] with
// the enums as numbers. The text is HTML-escaped, so "<" shows as "&lt;".
QString describe(const LargeTextReaderRenderedMarkdown& rendered)
{
    QString out = QStringLiteral("text ") + rendered.text.toHtmlEscaped() + QStringLiteral(" runs:");
    for (const Run& run : rendered.runs)
        out += QStringLiteral(" [%1+%2 %3/%4 %5]")
                   .arg(run.location)
                   .arg(run.length)
                   .arg(int(run.block.kind))
                   .arg(run.block.value)
                   .arg(int(run.inlineStyle));
    return out;
}

const Block kBody = Block::body();

} // namespace

// Lets a list of spans be a column of a test table. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace and after the struct.
Q_DECLARE_METATYPE(QList<ExpectedSpan>)

class TestReaderMarkdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Markup that is recognised disappears from the expected text; markup that is not stays in it
    // as written, in the body style. Neighbouring pieces of one style are expected as a single
    // run, so a row must not split them into two spans.
    void render_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QList<ExpectedSpan>>("spans");
        const Block h1 = Block::heading(1);
        const Block h2 = Block::heading(2);
        const Block code = Block::codeBlock();

        // No runs at all, not one of length zero.
        QTest::newRow("empty") << "" << QList<ExpectedSpan>{};
        QTest::newRow("a blank line between") << "a\n\nb" << QList<ExpectedSpan>{{"a\n\nb", kBody}};
        QTest::newRow("blank first line") << "\nx" << QList<ExpectedSpan>{{"\nx", kBody}};
        QTest::newRow("ends with a line feed") << "x\n" << QList<ExpectedSpan>{{"x\n", kBody}};
        QTest::newRow("carriage returns stay")
            << "plain\r\nnext" << QList<ExpectedSpan>{{"plain\r\nnext", kBody}};

        // The line feed that ends a line belongs to that line's run, hence "Title\n" in the
        // heading style.
        QTest::newRow("heading then text")
            << "# Title\ntext" << QList<ExpectedSpan>{{"Title\n", h1}, {"text", kBody}};
        // Markdown has six heading levels, so a seventh hash makes the line ordinary text with its
        // hashes kept.
        QTest::newRow("seven hash signs") << "####### x" << QList<ExpectedSpan>{{"####### x", kBody}};
        QTest::newRow("no space after the hash") << "#Title" << QList<ExpectedSpan>{{"#Title", kBody}};
        QTest::newRow("closing hashes stay") << "## a ##" << QList<ExpectedSpan>{{"a ##", h2}};
        QTest::newRow("indented heading")
            << "   ### 三级" << QList<ExpectedSpan>{{"三级", Block::heading(3)}};
        QTest::newRow("ideographic space after the hash")
            << QStringLiteral("#\u3000标题") << QList<ExpectedSpan>{{"标题", h1}};

        // The indent goes and the marker becomes a bullet. A list item has no block style of its
        // own, so it runs on in the body style.
        QTest::newRow("hyphen item, indented") << "  - item" << QList<ExpectedSpan>{{"\u2022 item", kBody}};
        QTest::newRow("asterisk item") << "* item" << QList<ExpectedSpan>{{"\u2022 item", kBody}};
        QTest::newRow("hyphen without space") << "-item" << QList<ExpectedSpan>{{"-item", kBody}};
        QTest::newRow("numbered item") << "1. item" << QList<ExpectedSpan>{{"1. item", kBody}};
        QTest::newRow("three hyphens") << "---" << QList<ExpectedSpan>{{"---", kBody}};
        // Headings and list items lose their indent, ordinary text does not.
        QTest::newRow("paragraph keeps its indent")
            << "   indented" << QList<ExpectedSpan>{{"   indented", kBody}};
        QTest::newRow("bold item") << "- **样衣** 到了"
                                   << QList<ExpectedSpan>{{"\u2022 ", kBody},
                                                          {"样衣", kBody, Inline::bold},
                                                          {" 到了", kBody}};

        QTest::newRow("bold in a sentence")
            << "say **bold** now"
            << QList<ExpectedSpan>{{"say ", kBody}, {"bold", kBody, Inline::bold}, {" now", kBody}};
        QTest::newRow("inline code keeps its pipe")
            << "use `a|b` here"
            << QList<ExpectedSpan>{{"use ", kBody}, {"a|b", kBody, Inline::code}, {" here", kBody}};
        // The escaped parenthesis does not end the target, the one after it does. The whole link
        // is one match shown as written, so the asterisks in its label are not read as bold.
        QTest::newRow("a link as written")
            << "see [a **b**](http://x/(y\\)) ok"
            << QList<ExpectedSpan>{{"see [a **b**](http://x/(y\\)) ok", kBody}};
        QTest::newRow("an image as written")
            << "![图](p.png)" << QList<ExpectedSpan>{{"![图](p.png)", kBody}};
        // The inside of a bold span is not searched again: the backticks stay and no code style is
        // set.
        QTest::newRow("backticks inside bold")
            << "**a `c` b**" << QList<ExpectedSpan>{{"a `c` b", kBody, Inline::bold}};
        // Two matches, "a" and "b", are joined into one run of length 2 because their styles are
        // equal and nothing lies between them.
        QTest::newRow("adjacent bold spans make one run")
            << "**a****b**" << QList<ExpectedSpan>{{"ab", kBody, Inline::bold}};
        QTest::newRow("unclosed bold as written") << "**open" << QList<ExpectedSpan>{{"**open", kBody}};

        // The number in a table style is its count of columns, which the tab stops depend on.
        const Block header2 = Block::tableHeader(2);
        const Block cell2 = Block::tableCell(2);
        // The header has two columns, so the third cell is added to the second with " | " between:
        // "2 | 3". The separator line leaves no trace in the text.
        QTest::newRow("table, extra cell joined")
            << "| a | b |\n| --- | :---: |\n| 1 | 2 | 3 |"
            << QList<ExpectedSpan>{{"a\tb\n", header2}, {"1\t2 | 3", cell2}};
        // The missing third cell becomes an empty one, which shows as the second tab at the end.
        QTest::newRow("table, short row padded")
            << "|a|b|c|\n|---|---|---|\n|1|2|"
            << QList<ExpectedSpan>{{"a\tb\tc\n", Block::tableHeader(3)}, {"1\t2\t", Block::tableCell(3)}};
        // A single cell is not taken as a short row to be padded. The line is shown with its pipes
        // and joins the text after it in one body run.
        QTest::newRow("a one-cell row ends the table")
            << "|a|b|\n|---|---|\n|1|\nafter"
            << QList<ExpectedSpan>{{"a\tb\n", header2}, {"|1|\nafter", kBody}};
        // In contrast to the one-cell row, the blank between the pipes counts as a cell, so the
        // line stays in the table.
        QTest::newRow("a blank second cell")
            << "|a|b|\n|---|---|\n|1| |" << QList<ExpectedSpan>{{"a\tb\n", header2}, {"1\t", cell2}};
        QTest::newRow("escaped pipe") << "|a\\|b|c|\n|---|---|" << QList<ExpectedSpan>{{"a|b\tc", header2}};
        // The cells are "x|y", "z|w" and "v": an escaped pipe loses its backslash and does not
        // split. The third cell is then joined to the second, giving "z|w | v".
        QTest::newRow("escaped pipes in a row, one cell too many")
            << "|a|b|\n|---|---|\n| x\\|y |z\\|w|v |"
            << QList<ExpectedSpan>{{"a\tb\n", header2}, {"x|y\tz|w | v", cell2}};
        // The tab between the cells is not part of the code, so it opens the next run.
        QTest::newRow("code with a pipe in a row")
            << "|a|b|\n|---|---|\n| `c|d` | e |"
            << QList<ExpectedSpan>{{"a\tb\n", header2}, {"c|d", cell2, Inline::code}, {"\te", cell2}};
        QTest::newRow("pipe in code does not split")
            << "|`x|y`|z|\n|---|---|"
            << QList<ExpectedSpan>{{"x|y", header2, Inline::code}, {"\tz", header2}};
        // A line followed by a fitting separator is a table header before it is a heading, so the
        // hash stays in the first cell.
        QTest::newRow("a heading line as table header")
            << "# h | x\n|---|---|" << QList<ExpectedSpan>{{"# h\tx", header2}};
        QTest::newRow("empty header cells: no table")
            << "| | |\n|---|---|" << QList<ExpectedSpan>{{"| | |\n|---|---|", kBody}};
        // A separator cell needs three hyphens, and colons do not make up the number, as the next
        // row shows.
        QTest::newRow("two hyphens: no table")
            << "|a|b|\n|--|--|" << QList<ExpectedSpan>{{"|a|b|\n|--|--|", kBody}};
        QTest::newRow("two hyphens between colons: no table")
            << "|a|b|\n|---|:--:|" << QList<ExpectedSpan>{{"|a|b|\n|---|:--:|", kBody}};
        QTest::newRow("separator of another width: no table")
            << "|a|b|\n|---|---|---|" << QList<ExpectedSpan>{{"|a|b|\n|---|---|---|", kBody}};
        // The outer pipes can be left out in the header, the separator and the rows alike.
        QTest::newRow("bold in a cell")
            << "a|b\n---|---\n**x**|y"
            << QList<ExpectedSpan>{{"a\tb\n", header2}, {"x", cell2, Inline::bold}, {"\ty", cell2}};

        // Without a closing fence the opening line is kept, and the asterisks after it are not
        // read as bold either.
        QTest::newRow("unclosed fence shows as written")
            << "before\n```\nx = **1**\n  y" << QList<ExpectedSpan>{{"before\n```\nx = **1**\n  y", kBody}};
        // Both fence lines go, the language name with them. Inside, asterisks, indents and blank
        // lines stay, and the line feed before the closing fence still belongs to the code.
        QTest::newRow("fenced code with a language")
            << "```python\nprint(**1**)\n  pass\n\n```\nafter"
            << QList<ExpectedSpan>{{"print(**1**)\n  pass\n\n", code}, {"after", kBody}};
        QTest::newRow("empty fence shows nothing") << "```\n```" << QList<ExpectedSpan>{};
        QTest::newRow("empty fence then text") << "```\n```\nx" << QList<ExpectedSpan>{{"x", kBody}};
        // The closing fence may be indented and may have text after it, which is dropped.
        QTest::newRow("indented closing fence")
            << "```\ncode\n   ```js\nx" << QList<ExpectedSpan>{{"code\n", code}, {"x", kBody}};
    }

    void render()
    {
        QFETCH(QString, markdown);
        QFETCH(QList<ExpectedSpan>, spans);
        const LargeTextReaderRenderedMarkdown rendered = LargeTextReaderMarkdownRenderer::render(markdown);
        const LargeTextReaderRenderedMarkdown expected = expectedRender(spans);
        QVERIFY2(rendered == expected,
                 qPrintable(describe(rendered) + QStringLiteral(" expected ") + describe(expected)));
    }

    // The one-pass inline matching gives the matches of the expression itself, as the regular
    // expression engine finds them (ICU's meaning: any line terminator ends "."), over inputs
    // made of the characters that matter to it.
    void inlineMatchesAreTheExpressions()
    {
        // Group 1 is a whole link or image, group 3 the inside of a bold span, group 5 the inside
        // of a code span. (*ANY) has to be the very first thing in the pattern to be read as the
        // newline setting; it stops "." at U+2028 as well as at a line feed.
        const QRegularExpression expression(
            QStringLiteral(
                R"((*ANY)(!?\[[^\]\r\n]*\]\((?:\\.|[^)\r\n])*\))|(\*\*(.+?)\*\*)|(`([^`\r\n]+)`))"),
            QRegularExpression::UseUnicodePropertiesOption);
        QVERIFY2(expression.isValid(), qPrintable(expression.errorString()));
        // Turns the engine's matches into the renderer's own type: kind, outer range, inner range.
        // A link is shown as written, so its inner range equals the outer one.
        const auto expected = [&](const QString& text) {
            QList<LargeTextReaderInlineMatch> matches;
            QRegularExpressionMatchIterator it = expression.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                using Kind = LargeTextReaderInlineMatch::Kind;
                // A group that took no part in the match has start -1, so the group that has a
                // position tells the kind.
                if (m.capturedStart(1) >= 0)
                    matches.append({Kind::link, m.capturedStart(0), m.capturedEnd(0), m.capturedStart(0),
                                    m.capturedEnd(0)});
                else if (m.capturedStart(3) >= 0)
                    matches.append({Kind::bold, m.capturedStart(0), m.capturedEnd(0), m.capturedStart(3),
                                    m.capturedEnd(3)});
                else
                    matches.append({Kind::code, m.capturedStart(0), m.capturedEnd(0), m.capturedStart(5),
                                    m.capturedEnd(5)});
            }
            return matches;
        };
        // Cases where the engine backtracks or moves on. In "[a](b\)" the escape first takes the
        // parenthesis, finds no other and gives it back, so the link still matches. "****" has
        // nothing inside and does not match, "*****" is a bold "*". In "``x`" the match starts at
        // the second backtick.
        const QStringList fixed{"[a](b)",     "![i](p.png)", "[a](b\\)c)", "[a](b\\))", "[a](b\\)",
                                "[a](\\)\r)", "[](",         "[a]\n(b)",   "**a**b**",  "****",
                                "*****",      "**\u2028**",  "``x`",       "`a|b`",     "[x](y) **b** `c`",
                                "!![a](b)",   "[a](b)(c)",   "[[a](b)",    "[a\\](b)"};
        QStringList inputs;
        for (const QString& text : fixed)
            inputs.append(text);
        // One character outside the basic plane too: two code units to the engine's one.
        const QStringList alphabet{"[",
                                   "]",
                                   "(",
                                   ")",
                                   "\\",
                                   "!",
                                   "*",
                                   "`",
                                   "a",
                                   "\r",
                                   "\n",
                                   "\u2028",
                                   QString::fromUtf8("\xF0\x9F\x98\x80")};
        // The fixed seed gives the same inputs on each run, so a failure can be repeated.
        QRandomGenerator random(20240521);
        for (int i = 0; i < 20000; ++i) {
            QString text;
            // The upper bound is excluded: 1 to 15 pieces, up to 30 code units as the last piece
            // of the alphabet takes two.
            const int length = random.bounded(1, 16);
            for (int k = 0; k < length; ++k)
                text += alphabet[random.bounded(int(alphabet.size()))];
            inputs.append(text);
        }
        for (const QString& text : inputs) {
            const QList<LargeTextReaderInlineMatch> ours =
                LargeTextReaderMarkdownRenderer::inlineMatches(text);
            // Percent-encoding makes carriage returns, line feeds and U+2028 visible in the
            // message.
            QVERIFY2(ours == expected(text),
                     qPrintable(QStringLiteral("input: ") + text.toUtf8().toPercentEncoding()));
        }
    }

    void fontChoice_data()
    {
        QTest::addColumn<Block>("block");
        QTest::addColumn<Inline>("inlineStyle");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("semibold");
        QTest::addColumn<bool>("monospaced");
        // Sizes are for a base of 24: levels 1 and 2 add 2, level 3 adds 1, code takes 1 away.
        QTest::newRow("h1") << Block::heading(1) << Inline::normal << 26 << true << false;
        QTest::newRow("h2") << Block::heading(2) << Inline::normal << 26 << true << false;
        QTest::newRow("h3") << Block::heading(3) << Inline::normal << 25 << true << false;
        // Block and inline style add up: semibold comes from the heading, the fixed-width font and
        // the size 24 - 1 = 23 from the code.
        QTest::newRow("h6 with code") << Block::heading(6) << Inline::code << 23 << true << true;
        QTest::newRow("table header") << Block::tableHeader(2) << Inline::normal << 24 << true << false;
        QTest::newRow("table cell") << Block::tableCell(2) << Inline::normal << 24 << false << false;
        QTest::newRow("body") << Block::body() << Inline::normal << 24 << false << false;
        QTest::newRow("bold") << Block::body() << Inline::bold << 24 << true << false;
        QTest::newRow("inline code") << Block::body() << Inline::code << 23 << false << true;
        QTest::newRow("code block") << Block::codeBlock() << Inline::normal << 23 << false << true;
        QTest::newRow("bold in a code block") << Block::codeBlock() << Inline::bold << 23 << true << true;
    }

    void fontChoice()
    {
        QFETCH(Block, block);
        QFETCH(Inline, inlineStyle);
        QFETCH(int, size);
        QFETCH(bool, semibold);
        QFETCH(bool, monospaced);
        const auto choice = LargeTextReaderMarkdownRenderer::fontChoice(block, inlineStyle, 24);
        QCOMPARE(choice.pixelSize, size);
        QCOMPARE(choice.semibold, semibold);
        QCOMPARE(choice.monospaced, monospaced);
        // Sizes never fall below 1.
        QCOMPARE(LargeTextReaderMarkdownRenderer::fontChoice(Block::codeBlock(), Inline::normal, 1).pixelSize,
                 1);
    }

    void tabInterval()
    {
        // Not simply proportional to the base size: from 260 at 40 that would give 156 here. A
        // table of one column has no tabs in its text, and like the body it gets 0.
        QCOMPARE(LargeTextReaderMarkdownRenderer::tabInterval(Block::tableCell(2), 24), 160.0);
        QCOMPARE(LargeTextReaderMarkdownRenderer::tabInterval(Block::tableHeader(3), 40), 260.0);
        QCOMPARE(LargeTextReaderMarkdownRenderer::tabInterval(Block::tableCell(1), 40), 0.0);
        QCOMPARE(LargeTextReaderMarkdownRenderer::tabInterval(Block::body(), 40), 0.0);
    }

    void stylesApplyAtTheBaseSize()
    {
        const LargeTextReaderRenderedMarkdown rendered =
            LargeTextReaderMarkdownRenderer::render("# 标题\nuse `x` now\n|a|b|\n|---|---|\n|1|2|");
        QTextDocument document;
        document.setPlainText(rendered.text);
        LargeTextReaderMarkdownRenderer::applyStyles(document, rendered.runs, 40);

        // charFormat() gives the format of the character before the cursor, so the cursor goes one
        // past the wanted position. Positions in the document equal indexes into the rendered
        // text, since a line feed and a block break both count as one.
        const auto formatAt = [&](int position) {
            QTextCursor cursor(&document);
            cursor.setPosition(position + 1);
            return cursor.charFormat();
        };
        // The heading: 2 larger, semibold.
        QCOMPARE(formatAt(0).font().pixelSize(), 42);
        QCOMPARE(formatAt(0).font().weight(), QFont::DemiBold);
        QCOMPARE(formatAt(0).foreground().color(), QColor(32, 32, 32));
        // "use " then the code "x": 1 smaller, monospaced, on the separator colour.
        const int codeAt = int(rendered.text.indexOf(u'x'));
        // Two before the "x" is the "e" of "use", which is outside the code run.
        QCOMPARE(formatAt(codeAt - 2).font().pixelSize(), 40);
        QVERIFY(formatAt(codeAt - 2).background().style() == Qt::NoBrush);
        QCOMPARE(formatAt(codeAt).font().pixelSize(), 39);
        QCOMPARE(formatAt(codeAt).font().family(),
                 QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QCOMPARE(formatAt(codeAt).background().color(), QColor(236, 236, 238, 166));

        // Every line 1.55 times high; the table's lines with their tab stops 260 apart.
        const QTextBlock heading = document.firstBlock();
        QCOMPARE(heading.blockFormat().lineHeight(), 155.0);
        QVERIFY(heading.blockFormat().tabPositions().isEmpty());
        const QTextBlock header = heading.next().next();
        QCOMPARE(header.text(), QStringLiteral("a\tb"));
        QCOMPARE(header.blockFormat().tabPositions().value(0).position, 260.0);
        // The stops lie at multiples of the interval: 260, then 520.
        QCOMPARE(header.blockFormat().tabPositions().value(1).position, 520.0);
        QCOMPARE(header.next().blockFormat().tabPositions().value(0).position, 260.0);
        QCOMPARE(formatAt(int(header.position())).font().weight(), QFont::DemiBold);
        QCOMPARE(formatAt(int(header.next().position())).font().weight(), QFont::Normal);

        // A new size restyles the same runs.
        LargeTextReaderMarkdownRenderer::applyStyles(document, rendered.runs, 20);
        // 20 + 2 and, below, 20 - 1: sizes come from the new base, not from the 42 and 39 already
        // in the document. The text is untouched, so the block handles taken earlier still hold.
        QCOMPARE(formatAt(0).font().pixelSize(), 22);
        QCOMPARE(formatAt(codeAt).font().pixelSize(), 19);
        QCOMPARE(header.blockFormat().tabPositions().value(0).position, 160.0);
    }

    // The view's blocks: every line, and a long one cut after a space in the last quarter of
    // the bound (else at it, never inside a surrogate pair), each part knowing its line.
    void viewBlocksCutLongLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bound");
        QTest::addColumn<QList<qsizetype>>("starts");
        QTest::addColumn<QList<qsizetype>>("lineStarts");
        // An empty text still gives one block, so the view is not left without any.
        QTest::newRow("nothing") << QString() << 8 << QList<qsizetype>{0} << QList<qsizetype>{0};
        QTest::newRow("short lines") << QStringLiteral("ab\ncd") << 8 << QList<qsizetype>{0, 3}
                                     << QList<qsizetype>{0, 3};
        // The final line feed opens an empty last line, whose start, 5, is the length of the text.
        QTest::newRow("empty lines") << QStringLiteral("a\n\nb\n") << 8 << QList<qsizetype>{0, 2, 3, 5}
                                     << QList<qsizetype>{0, 2, 3, 5};
        // The first line is cut at 8. Its second part starts there but keeps 0 as its line start,
        // and the next line begins at 12, after the line feed.
        QTest::newRow("no space: at the bound") << QStringLiteral("abcdefghijk\nxy") << 8
                                                << QList<qsizetype>{0, 8, 12} << QList<qsizetype>{0, 0, 12};
        // The last quarter of 12 begins at index 9, where the space is. The cut comes after it, at
        // 10.
        QTest::newRow("after a space in the last quarter")
            << QStringLiteral("abcdefghi jklmnop") << 12 << QList<qsizetype>{0, 10} << QList<qsizetype>{0, 0};
        // The space at index 3 lies before the last quarter, which begins at 6, so the line is cut
        // at 8.
        QTest::newRow("a space too early stays")
            << QStringLiteral("abc defghijkl") << 8 << QList<qsizetype>{0, 8} << QList<qsizetype>{0, 0};
        // The pair takes indexes 7 and 8, so a cut at 8 would split it; the cut moves back to 7.
        QTest::newRow("a surrogate pair stays whole")
            << (QStringLiteral("abcdefg") + QString::fromUtf8("😀") + QStringLiteral("hij")) << 8
            << QList<qsizetype>{0, 7} << QList<qsizetype>{0, 0};
        QTest::newRow("a megabyte of one word")
            << QString(20, u'a') << 8 << QList<qsizetype>{0, 8, 16} << QList<qsizetype>{0, 0, 0};
    }

    void viewBlocksCutLongLines()
    {
        QFETCH(QString, text);
        QFETCH(int, bound);
        QFETCH(QList<qsizetype>, starts);
        QFETCH(QList<qsizetype>, lineStarts);
        const QList<LargeTextReaderViewBlock> blocks =
            LargeTextReaderMarkdownRenderer::viewBlocksOf(text, bound);
        QList<qsizetype> gotStarts;
        QList<qsizetype> gotLineStarts;
        for (const LargeTextReaderViewBlock& block : blocks) {
            gotStarts << block.start;
            gotLineStarts << block.lineStart;
        }
        QCOMPARE(gotStarts, starts);
        QCOMPARE(gotLineStarts, lineStarts);
    }

    // A block of the view, filled alone, is styled as the whole text styled at once shows it:
    // the same character formats at each position, and its line's formats, also where a cut
    // line goes on in a block of its own and for empty lines.
    void aBlockIsStyledAsInTheWhole()
    {
        QString source;
        for (int i = 0; i < 6; ++i)
            source += QStringLiteral(
                          "## 第%1节标题很长很长很长\n正文 **粗体很长很长** 与 `code span` 之后还有很多字\n\n"
                          "|a|b|\n|---|---|\n|第一列很长很长|第二列也很长很长很长|\n```\ncode line\n\n```\n")
                          .arg(i);
        const LargeTextReaderRenderedMarkdown rendered = LargeTextReaderMarkdownRenderer::render(source);
        QTextDocument whole;
        whole.setPlainText(rendered.text);
        LargeTextReaderMarkdownRenderer::applyStyles(whole, rendered.runs, 24);
        // A bound this small cuts many of the lines, so blocks that begin inside a bold, code or
        // table run are covered.
        const QList<LargeTextReaderViewBlock> blocks =
            LargeTextReaderMarkdownRenderer::viewBlocksOf(rendered.text, 9);
        int cutBlocks = 0;
        int emptyBlocks = 0;
        for (qsizetype b = 0; b < blocks.size(); ++b) {
            const qsizetype start = blocks[b].start;
            // A block runs up to the start of the next one, the last up to the end of the text. If
            // a line feed lies just before that end, it is taken off: with "a\n\nb" the starts are
            // 0, 2 and 3, so the first block is 0 to 1 and the second is empty, 2 to 2. A part cut
            // inside a line ends with no line feed and keeps its end.
            qsizetype end = b + 1 < blocks.size() ? blocks[b + 1].start : rendered.text.size();
            if (end > start && end <= rendered.text.size() && b + 1 < blocks.size()
                && rendered.text.at(end - 1) == u'\n')
                --end;
            cutBlocks += blocks[b].lineStart != start;
            emptyBlocks += end == start;
            QTextDocument part;
            // The start of the line goes in beside the block's own range because line height and
            // tab stops belong to the line, of which this block may be a later part.
            LargeTextReaderMarkdownRenderer::fillBlock(part, rendered, blocks[b].lineStart, start, end, 24);
            QCOMPARE(part.toPlainText(), rendered.text.mid(start, end - start));
            const QTextBlock line = whole.findBlock(int(blocks[b].lineStart));
            QCOMPARE(part.firstBlock().blockFormat().lineHeight(), line.blockFormat().lineHeight());
            QCOMPARE(part.firstBlock().blockFormat().tabPositions().size(),
                     line.blockFormat().tabPositions().size());
            // The block's own character format is what an empty line has in place of characters;
            // the loop below does nothing for such a line.
            QCOMPARE(part.firstBlock().charFormat().font().pixelSize(), line.charFormat().font().pixelSize());
            QCOMPARE(part.firstBlock().charFormat().font().weight(), line.charFormat().font().weight());
            for (qsizetype position = start; position < end; ++position) {
                QTextCursor a(&whole);
                QTextCursor p(&part);
                a.setPosition(int(position + 1));
                // The part's document begins at 0, so the block's start is taken off to meet the
                // same character.
                p.setPosition(int(position - start + 1));
                QCOMPARE(p.charFormat().font().pixelSize(), a.charFormat().font().pixelSize());
                QCOMPARE(p.charFormat().font().weight(), a.charFormat().font().weight());
                QCOMPARE(p.charFormat().font().family(), a.charFormat().font().family());
                QCOMPARE(p.charFormat().background(), a.charFormat().background());
            }
        }
        // The text had both kinds of block this is about.
        QVERIFY(cutBlocks > 0);
        QVERIFY(emptyBlocks > 0);
    }

    // The code background stays on the code: the text after a code block has none, nor has the
    // line feed that ends the code, nor the line that follows in the document's own format.
    void codeBackgroundEndsWithItsLine()
    {
        const LargeTextReaderRenderedMarkdown rendered =
            LargeTextReaderMarkdownRenderer::render("```\ncode\n```\nafter the code");
        QCOMPARE(rendered.text, QStringLiteral("code\nafter the code"));
        QTextDocument document;
        document.setPlainText(rendered.text);
        LargeTextReaderMarkdownRenderer::applyStyles(document, rendered.runs, 24);
        const QTextBlock code = document.firstBlock();
        const QTextBlock after = code.next();
        // characterCount() includes the block end that a document has even when empty, hence the 1
        // less. Positions 0 to 3 are "code"; from the line feed at 4 on, no background is
        // expected.
        for (int position = 0; position < document.characterCount() - 1; ++position) {
            QTextCursor cursor(&document);
            cursor.setPosition(position + 1);
            const bool inCode = position < 4;
            // Asks whether the property is set at all, so a brush set to "none" would count as a
            // background too.
            QCOMPARE(cursor.charFormat().hasProperty(QTextFormat::BackgroundBrush), inCode);
        }
        // The formats of the block itself are kept apart from those of its characters, which the
        // loop has checked.
        QVERIFY(!after.charFormat().hasProperty(QTextFormat::BackgroundBrush));
        QVERIFY(!after.blockFormat().hasProperty(QTextFormat::BackgroundBrush));
    }

    // The text has three characters. The run 2+5 begins inside it but goes past its end, 7+1
    // begins beyond it; neither is cut to fit, and the run that does fit is still applied.
    void runsThatDoNotFitAreSkipped()
    {
        QTextDocument document;
        document.setPlainText(QStringLiteral("abc"));
        const QList<Run> runs{Run{0, 1, Block::heading(1), Inline::normal},
                              Run{2, 5, Block::body(), Inline::bold}, Run{7, 1, Block::body(), Inline::code}};
        LargeTextReaderMarkdownRenderer::applyStyles(document, runs, 24);
        QTextCursor cursor(&document);
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().font().pixelSize(), 26);
        // The "c" at index 2, where the refused bold run began: it keeps normal weight and has the
        // base size, which is set on text outside the runs too.
        cursor.setPosition(3);
        QCOMPARE(cursor.charFormat().font().weight(), QFont::Normal);
        QCOMPARE(cursor.charFormat().font().pixelSize(), 24);

        // Nothing to style in an empty text.
        QTextDocument empty;
        // None of the three runs fits here, not even 0+1, and the document must come out as empty
        // as it went in.
        LargeTextReaderMarkdownRenderer::applyStyles(empty, runs, 24);
        QVERIFY(empty.isEmpty());
    }
};

// Fonts and text documents need a QGuiApplication, which QTEST_MAIN creates in a build with Qt
// Gui; QTEST_GUILESS_MAIN would not do.
QTEST_MAIN(TestReaderMarkdown)
#include "tst_reader_markdown.moc"
