/*
 * Checks how Markdown source is cut into headings, paragraphs, bullets, code blocks and tables,
 * and which gaps and flags the layout gives those blocks. Parsed lists are compared as plain
 * strings in the row tests: mdDescribe writes one line per block, so a failure can be read at a
 * glance. Those rows pin down parseMdBlocks, and its whole-text parse then serves as the reference
 * for MdBlockParser, which gets the same text in growing pieces and reports what it kept from the
 * call before. The layout rows start from parsed source too, so a parsing change can show up there
 * as well.
 */
#include "records/markdown/markdown_blocks.h"
#include "records/markdown/markdown_layout.h"

#include <QTest>

using namespace vandrel;

namespace {

// Takes the string by value because QString::replace edits in place, so the caller's text stays as
// it was. The two replacements could run in either order, as neither inserted sequence holds a
// real CR or LF.
QString mdShown(QString text)
{
    return text.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
}

// A value outside the three cases gives an empty string, so the aligns part of the line would come
// out one letter short and the comparison would fail.
QString mdAlignName(MdTableAlign align)
{
    switch (align) {
    case MdTableAlign::left:
        return QStringLiteral("L");
    case MdTableAlign::center:
        return QStringLiteral("C");
    case MdTableAlign::right:
        return QStringLiteral("R");
    }
    return QString();
}

// One line per block: "H<level>:text", "P:text", "B:text", "C:text" or
// "T:header|cells aligns:LCR rows:[a|b][c|d]", line breaks shown as \n and \r.
QStringList mdDescribe(const QList<MdBlock>& blocks)
{
    QStringList lines;
    for (const MdBlock& block : blocks) {
        // std::get_if returns null unless the block holds that type, so at most one branch adds a
        // line. A block of some further type would add none and show up as a list that is too
        // short.
        if (const auto* heading = std::get_if<MdHeading>(&block)) {
            // The level goes in first and the text last, so a percent sign in the heading is not
            // taken for a place marker.
            lines << QStringLiteral("H%1:%2").arg(heading->level).arg(mdShown(heading->text));
        } else if (const auto* paragraph = std::get_if<MdParagraph>(&block)) {
            // The parentheses matter: << binds tighter than ?:, so without them the bullet flag
            // itself would be the operand and not the prefix.
            lines << (paragraph->bullet ? QStringLiteral("B:") : QStringLiteral("P:"))
                         + mdShown(paragraph->text);
        } else if (const auto* code = std::get_if<MdCode>(&block)) {
            lines << QStringLiteral("C:") + mdShown(code->text);
        } else if (const auto* table = std::get_if<MdTable>(&block)) {
            QString aligns;
            for (MdTableAlign align : table->aligns)
                aligns += mdAlignName(align);
            QString rows;
            // Cells are joined with a bare pipe, so a cell that holds pipes looks like several:
            // [1|2 | 3 | 4] stands for the two cells "1" and "2 | 3 | 4". The spaces around the
            // inner pipes tell them apart.
            for (const QStringList& row : table->rows)
                rows += QLatin1Char('[') + row.join(QLatin1Char('|')) + QLatin1Char(']');
            // One arg call with three strings fills the markers in a single pass, so a header cell
            // holding something like %2 is left as it is.
            lines << QStringLiteral("T:%1 aligns:%2 rows:%3")
                         .arg(table->header.join(QLatin1Char('|')), aligns, rows);
        }
    }
    return lines;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and a slot without
// such a partner once. The column names given there must match the names in QFETCH.
class TestMarkdownBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The source strings hold real line feeds, while the expected strings hold the two visible
    // characters that mdShown writes, hence the doubled backslashes in them.
    void blocks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("expected");

        // Paragraphs and blank lines.
        QTest::newRow("empty") << QString() << QStringList();
        // A line holding spaces or a tab counts as blank, just like an empty one, and blank lines
        // leave no block behind.
        QTest::newRow("blank lines only") << QStringLiteral("\n  \n\t\n") << QStringList();
        QTest::newRow("two lines, blank, third")
            << QStringLiteral("one\ntwo\n\nthree")
            << QStringList{QStringLiteral("P:one\\ntwo"), QStringLiteral("P:three")};
        QTest::newRow("leading spaces stay in paragraph")
            << QStringLiteral("  indented\n next") << QStringList{QStringLiteral("P:  indented\\n next")};
        // The ideographic space U+3000 counts as white space here, so it goes together with the
        // two plain spaces and the final line feed.
        QTest::newRow("trailing white space trimmed at the end only")
            << QStringLiteral("text  \u3000\n") << QStringList{QStringLiteral("P:text")};
        QTest::newRow("final line feed") << QStringLiteral("a\n") << QStringList{QStringLiteral("P:a")};

        // Headings.
        QTest::newRow("heading levels") << QStringLiteral("# One\n###### Six\n####### Seven")
                                        << QStringList{QStringLiteral("H1:One"), QStringLiteral("H6:Six"),
                                                       QStringLiteral("P:####### Seven")};
        QTest::newRow("closing hashes stay")
            << QStringLiteral("## Title ##") << QStringList{QStringLiteral("H2:Title ##")};
        QTest::newRow("hash glued to a word is text")
            << QStringLiteral("#tag") << QStringList{QStringLiteral("P:#tag")};
        QTest::newRow("indented heading is a heading")
            << QStringLiteral("   ### Deep") << QStringList{QStringLiteral("H3:Deep")};
        // Unlike a paragraph, a heading keeps the spaces at its end.
        QTest::newRow("heading text keeps trailing spaces")
            << QStringLiteral("# Title  ") << QStringList{QStringLiteral("H1:Title  ")};
        // The CR before the line feed stops the line from being a heading, so it becomes ordinary
        // text and joins the next line in one paragraph.
        QTest::newRow("heading ending in CR is paragraph text")
            << QStringLiteral("# Title\r\nnext") << QStringList{QStringLiteral("P:# Title\\r\\nnext")};
        // A line holding just a CR is blank and parts the two paragraphs. The CR after "b" is then
        // trimmed as white space at the paragraph's end, while the one after "a" lies inside and
        // stays.
        QTest::newRow("CR line endings stay in the text")
            << QStringLiteral("a\r\nb\r\n\r\nc")
            << QStringList{QStringLiteral("P:a\\r\\nb"), QStringLiteral("P:c")};
        // With nothing but white space after the marker the line is still a heading, and the CR
        // does not reach its text; compare the title ending in CR above, which is no heading.
        QTest::newRow("heading marker followed by CR only")
            << QStringLiteral("# \r") << QStringList{QStringLiteral("H1:")};
        QTest::newRow("heading flushes the paragraph")
            << QStringLiteral("text\n# Head\nmore")
            << QStringList{QStringLiteral("P:text"), QStringLiteral("H1:Head"), QStringLiteral("P:more")};

        // Bullets.
        QTest::newRow("bullets never continue")
            << QStringLiteral("- one\n* two\nplain")
            << QStringList{QStringLiteral("B:one"), QStringLiteral("B:two"), QStringLiteral("P:plain")};
        QTest::newRow("text then bullet") << QStringLiteral("lead\n- item")
                                          << QStringList{QStringLiteral("P:lead"), QStringLiteral("B:item")};
        QTest::newRow("marker with white space only")
            << QStringLiteral("-   ") << QStringList{QStringLiteral("B:")};
        // A dash needs white space after it to mark a bullet, and no block kind exists for a rule,
        // so the dashes are paragraph text.
        QTest::newRow("three dashes are text")
            << QStringLiteral("---") << QStringList{QStringLiteral("P:---")};
        // The first asterisk and its space are the marker; the other two asterisks are the item's
        // text.
        QTest::newRow("spaced asterisks are a bullet")
            << QStringLiteral("* * *") << QStringList{QStringLiteral("B:* *")};
        QTest::newRow("plus and numbers are text")
            << QStringLiteral("+ plus\n1. one") << QStringList{QStringLiteral("P:+ plus\\n1. one")};

        // Fences.
        QTest::newRow("fence with language")
            << QStringLiteral("before\n```cpp\nint a;\n  b();\n```\nafter")
            << QStringList{QStringLiteral("P:before"), QStringLiteral("C:int a;\\n  b();"),
                           QStringLiteral("P:after")};
        // Inside a fence no other block syntax is read, so the heading, the table and the bullet
        // all stay code up to the end of the text. The language after the opening backticks is
        // dropped.
        QTest::newRow("unterminated fence swallows everything")
            << QStringLiteral("```js\n# head\n| a | b |\n| --- | --- |\n- bullet")
            << QStringList{QStringLiteral("C:# head\\n| a | b |\\n| --- | --- |\\n- bullet")};
        QTest::newRow("fence directly closed")
            << QStringLiteral("```\n```") << QStringList{QStringLiteral("C:")};
        // Whatever follows the three backticks is ignored on both fence lines: "code```" does not
        // close the block on its own line, and " tail" neither prevents the closing nor appears in
        // a block.
        QTest::newRow("one line fence opens")
            << QStringLiteral("```code```\nx\n``` tail") << QStringList{QStringLiteral("C:x")};
        QTest::newRow("indented closing fence")
            << QStringLiteral("```\ncode\n   ```\ntext")
            << QStringList{QStringLiteral("C:code"), QStringLiteral("P:text")};

        // Tables.
        QTest::newRow("three line table with aligns")
            << QStringLiteral("| a | b |\n| --- | :---: |\n| only |")
            << QStringList{QStringLiteral("T:a|b aligns:LC rows:[only|]")};
        // A colon on the left and no colon at all both give left, so the aligns read LRL.
        QTest::newRow("right and left-colon aligns")
            << QStringLiteral("x|y|z\n:---|---:|-----\n1|2|3")
            << QStringList{QStringLiteral("T:x|y|z aligns:LRL rows:[1|2|3]")};
        // The header fixes the number of cells. The last one takes the remaining text with its
        // pipes, giving "1" and "2 | 3 | 4"; a row that is too short is filled with empty cells,
        // as in [only|] above.
        QTest::newRow("long row joins the rest")
            << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 | 3 | 4 |")
            << QStringList{QStringLiteral("T:a|b aligns:LL rows:[1|2 | 3 | 4]")};
        QTest::newRow("two dashes are no separator")
            << QStringLiteral("| a | b |\n| -- | -- |")
            << QStringList{QStringLiteral("P:| a | b |\\n| -- | -- |")};
        // The delimiter row is valid here, but a header whose cells are all empty does not start a
        // table, so both lines stay paragraph text.
        QTest::newRow("empty header is no table") << QStringLiteral("| | |\n| --- | --- |")
                                                  << QStringList{QStringLiteral("P:| | |\\n| --- | --- |")};
        QTest::newRow("cell counts must agree")
            << QStringLiteral("| a | b |\n| --- |") << QStringList{QStringLiteral("P:| a | b |\\n| --- |")};
        // A plain pipe inside backticks does not split a cell. An escaped pipe does not either and
        // loses its backslash, even inside a code span, so the row has two cells: "`x|y`" and "z".
        QTest::newRow("code span keeps its pipe and escaped pipe is plain")
            << QStringLiteral("| `a|b` | c\\|d |\n| --- | --- |\n| `x\\|y` | z |")
            << QStringList{QStringLiteral("T:`a|b`|c|d aligns:LL rows:[`x|y`|z]")};
        // The table check has to come before the bullet and heading checks. The marker then stays
        // in the first header cell, here "- a" and in the next row "# a".
        QTest::newRow("bullet with a pipe heads a table")
            << QStringLiteral("- a | b\n--- | ---\n1 | 2")
            << QStringList{QStringLiteral("T:- a|b aligns:LL rows:[1|2]")};
        QTest::newRow("heading with a pipe heads a table")
            << QStringLiteral("# a | b\n| --- | --- |")
            << QStringList{QStringLiteral("T:# a|b aligns:LL rows:")};
        QTest::newRow("table ends at the first line without a pipe")
            << QStringLiteral("a | b\n--- | ---\n1 | 2\n# After\nx | y")
            << QStringList{QStringLiteral("T:a|b aligns:LL rows:[1|2]"), QStringLiteral("H1:After"),
                           QStringLiteral("P:x | y")};
        // The backtick is never closed, so the pipe after it does not split and the line is no
        // row. The table ends without rows, and the line starts a paragraph that takes in the next
        // one.
        QTest::newRow("unbalanced backtick keeps later pipes")
            << QStringLiteral("a | b\n--- | ---\n`x | y\nnext")
            << QStringList{QStringLiteral("T:a|b aligns:LL rows:"), QStringLiteral("P:`x | y\\nnext")};
        QTest::newRow("table flushes the paragraph")
            << QStringLiteral("intro\na | b\n--- | ---")
            << QStringList{QStringLiteral("P:intro"), QStringLiteral("T:a|b aligns:LL rows:")};
        QTest::newRow("blank line ends a table")
            << QStringLiteral("a|b\n---|---\n1|2\n\n3|4")
            << QStringList{QStringLiteral("T:a|b aligns:LL rows:[1|2]"), QStringLiteral("P:3|4")};
        QTest::newRow("header without its separator at the end")
            << QStringLiteral("a | b") << QStringList{QStringLiteral("P:a | b")};
        QTest::newRow("CR ends of table lines are trimmed from cells")
            << QStringLiteral("a | b\r\n--- | ---\r\n1 | 2\r")
            << QStringList{QStringLiteral("T:a|b aligns:LL rows:[1|2]")};
        QTest::newRow("lone pipe line is no row")
            << QStringLiteral("|\n---") << QStringList{QStringLiteral("P:|\\n---")};
    }

    void blocks()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        QCOMPARE(mdDescribe(parseMdBlocks(source)), expected);
    }

    void rowSplitting_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isRow");
        QTest::addColumn<QStringList>("cells");

        QTest::newRow("no pipe") << QStringLiteral("plain") << false << QStringList();
        QTest::newRow("edge pipes optional") << QStringLiteral("| a | b |") << true << QStringList{"a", "b"};
        // Splitting gives five cells: two empty, "a", two empty. One empty cell is dropped at
        // either edge, which leaves three.
        QTest::newRow("only one edge cell dropped each side")
            << QStringLiteral("|| a ||") << true << QStringList{"", "a", ""};
        QTest::newRow("escaped pipe only") << QStringLiteral("a \\| b") << false << QStringList();
        QTest::newRow("pipe in code only") << QStringLiteral("`a | b`") << false << QStringList();
        QTest::newRow("backslash without pipe stays")
            << QStringLiteral("a\\b | c") << true << QStringList{"a\\b", "c"};
        QTest::newRow("ideographic spaces trimmed")
            << QStringLiteral("\u3000a\u3000|b") << true << QStringList{"a", "b"};
    }

    void rowSplitting()
    {
        QFETCH(QString, line);
        QFETCH(bool, isRow);
        QFETCH(QStringList, cells);
        // Starts as true so that the cases expecting false show that splitMdTableRow writes the
        // flag itself.
        bool row = true;
        QCOMPARE(splitMdTableRow(line, &row), cells);
        QCOMPARE(row, isRow);
    }

    // The parser tests below compare whole block lists with ==, which makes sense only if two
    // parses of one text are equal. The five blocks are heading, bullet, table without rows, code
    // and paragraph.
    void sameTextSameBlocks()
    {
        const QString text = QStringLiteral("# A\n- b\n| c | d |\n|---|---|\n```\ne\n```\nf");
        QCOMPARE(parseMdBlocks(text), parseMdBlocks(text));
        QCOMPARE(parseMdBlocks(text).size(), 5);
    }

    // A text that grows piece by piece (an answer as it streams) gives, after every piece, the
    // blocks a parse of the whole text so far gives, whatever the cuts between pieces; a text
    // that is not a continuation is parsed afresh.
    void growingTextGivesTheWholeParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("fence opened and closed later") << QStringLiteral(
            "引言\n```\ncode line\n| a | b |\n|---|---|\n# not a heading\n```\n尾段\n```\nopen to the end");
        QTest::addRow("fence indented and inline")
            << QStringLiteral("  ```sql\nselect 1\n   ```after\n- item\n```");
        // The header line is paragraph text until its delimiter row arrives. Then the paragraph
        // must shrink back to its first line and a table must follow it, so the parser cannot
        // treat that paragraph as settled.
        QTest::addRow("table grows row by row")
            << QStringLiteral("看表：\n| 门店 | 销售 |\n|:---|---:|\n| 一店 | 12 |\n| 二店 | 8 |\n结束\n");
        QTest::addRow("table to the very end") << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4");
        QTest::addRow("table ended by a bare pipe")
            << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n|\n| 3 |\n");
        QTest::addRow("ragged, escaped and code rows")
            << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 | 3 |\n| x \\| y | `c|d` |\n| only\n- after\n");
        QTest::addRow("two tables and a fence")
            << QStringLiteral("| a |\n|---|\n| 1 |\n\n| b | c |\n| --- | --- |\n| 2 | 3 |\n```\n| x |\n");
        // The first line reads as a heading until the second is complete, and then becomes the
        // header of a table: a block changes its type although its own line has long ended.
        QTest::addRow("a paragraph line turns into a table header")
            << QStringLiteral("# 标题 | 次要\n|---|---|\n| x | y |\n\n普通 | 行\n不是分隔\n");
        // The first line is a heading until its CR arrives and turns it into paragraph text, so a
        // line that has not ended must be read again.
        QTest::addRow("crlf") << QStringLiteral(
            "## 结论\r\n第一行\r\n第二行\r\n\r\n- 要点\r\n| a | b |\r\n|---|---|\r\n");
        QTest::addRow("headings and bullets") << QStringLiteral(
            "# 一\n## 二\n###### 六\n####### 七\n#\n- a\n* b\n-c\n\n  \n段落\n接着\n### 尾");
        QTest::addRow("line terminators other than line feed")
            << QStringLiteral("# a\u2028b\n段\u2029落\n- x\ry\n");
        QTest::addRow("white space only") << QStringLiteral("\n \n\t\n   ");
        QTest::addRow("a table head whose delimiter row is none") << QStringLiteral(
            "前言\n| 门店 | 销量 |\n| 一店 | 12 |\n| 二店 | 8 |\n\n| a | b |\n|---|--x|\n尾");
        QTest::addRow("a fence opened after a table")
            << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n```\n| 3 | 4 |\n```\n| 5 | 6 |\n");
        QTest::addRow("a heading line completed later")
            << QStringLiteral("段落\n##\t标题在后\n###没有空格\n- 条目\n#");
    }

    void growingTextGivesTheWholeParse()
    {
        QFETCH(QString, text);
        // Every cut into two pieces, and steady pieces of several sizes.
        // After each piece, the blocks the parser says it kept are the first ones of the parse
        // before, unchanged, and so are the first rows of a table it says it kept.
        const auto check = [&text](const QList<qsizetype>& cuts) -> bool {
            // Each list of cuts gets a new parser, so nothing carried over from an earlier list
            // can hide or cause a difference.
            MdBlockParser parser;
            QList<MdBlock> before;
            for (const qsizetype cut : cuts) {
                const QString sofar = text.first(cut);
                const QList<MdBlock> blocks = parser.parse(sofar);
                if (blocks != parseMdBlocks(sofar)) {
                    // The lambda reports and returns false rather than using QVERIFY, whose plain
                    // return does not fit a function returning bool. The cuts in the message let
                    // the failing case be repeated.
                    qWarning() << "differs at" << cut << "of" << cuts;
                    return false;
                }
                const qsizetype kept = parser.keptBlocks();
                const qsizetype keptRows = parser.keptTableRows();
                // The bounds are tested first because first(kept) requires a count within the
                // list; the later comparison is skipped if they fail. On the first piece "before"
                // is empty, so kept must be 0.
                bool keptHolds = kept >= 0 && kept <= before.size() && kept <= blocks.size()
                                 && blocks.first(kept) == before.first(kept);
                // A row count of zero or more says that the block right after the kept ones is a
                // table carried on from the parse before. It must be a table in both lists, with
                // the same header and aligns, and its first keptRows rows must agree.
                if (keptHolds && keptRows >= 0) {
                    const auto* was = kept < before.size() ? std::get_if<MdTable>(&before.at(kept)) : nullptr;
                    const auto* now = kept < blocks.size() ? std::get_if<MdTable>(&blocks.at(kept)) : nullptr;
                    keptHolds = was && now && was->header == now->header && was->aligns == now->aligns
                                && keptRows <= was->rows.size() && keptRows <= now->rows.size()
                                && was->rows.first(keptRows) == now->rows.first(keptRows);
                }
                if (!keptHolds) {
                    qWarning() << "kept" << kept << keptRows << "wrong at" << cut << "of" << cuts;
                    return false;
                }
                before = blocks;
            }
            return true;
        };
        // Both ends are included: a cut at 0 parses an empty text first, and a cut at the full
        // size parses the same text twice.
        for (qsizetype cut = 0; cut <= text.size(); ++cut)
            QVERIFY(check({cut, text.size()}));
        for (const qsizetype step : {1, 2, 3, 5, 7}) {
            QList<qsizetype> cuts;
            // The loop stops short of the full size, which is then added once. Ten units in steps
            // of 3 give 3, 6, 9, 10, and in steps of 5 give 5, 10 without a repeat.
            for (qsizetype at = step; at < text.size(); at += step)
                cuts.append(at);
            cuts.append(text.size());
            QVERIFY(check(cuts));
        }

        // Text that changes before its end, shrinks or goes: parsed afresh each time, keeping
        // nothing.
        MdBlockParser parser;
        // Fills the parser with the whole text first, so that the changed text below meets state
        // that must be dropped.
        parser.parse(text);
        const QString changed = QStringLiteral("# 新\n") + text;
        QCOMPARE(parser.parse(changed), parseMdBlocks(changed));
        QCOMPARE(parser.keptBlocks(), 0);
        // -1 means that no table was carried on. This differs from 0, where a table is carried on
        // but none of its rows is settled yet.
        QCOMPARE(parser.keptTableRows(), -1);
        // The half is shorter than the text parsed before it, so it cannot continue it. The full
        // text on the next line does continue the half.
        QCOMPARE(parser.parse(text.first(text.size() / 2)), parseMdBlocks(text.first(text.size() / 2)));
        QCOMPARE(parser.parse(text), parseMdBlocks(text));
        QCOMPARE(parser.parse(QString()), QList<MdBlock>());
    }

    // A table that streams a row at a time is read on from its last row, never again from its
    // header: the parse of each new row costs that row.
    void growingTableIsReadOnFromItsLastRow()
    {
        QString text = QStringLiteral("本周各门店：\n\n| 门店 | 销量 |\n| --- | ---: |\n");
        MdBlockParser parser;
        parser.parse(text);
        qsizetype previousRow = 0;
        for (int row = 0; row < 300; ++row) {
            const qsizetype rowStart = text.size();
            text += QStringLiteral("| 第%1店 | %2 |\n").arg(row).arg(row * 3);
            const QList<MdBlock>& blocks = parser.parse(text);
            // The line read again is the last one that had ended: the row before this one.
            if (row > 0)
                QVERIFY2(parser.lastParseStart() >= previousRow, qPrintable(QString::number(row)));
            // Remembers where this row starts as the lower bound for the next round: when row 5 is
            // added, reading may begin at row 4 but no earlier.
            previousRow = rowStart;
            QCOMPARE(std::get<MdTable>(blocks.last()).rows.size(), row + 1);
            // The paragraph before the table is kept, and so are the table's rows but the last
            // one read before.
            if (row > 0) {
                QCOMPARE(parser.keptBlocks(), 1);
                // When row 1 arrives, row 0 was the last one read before and may still change, so
                // 0 rows are kept; when row 299 arrives, 298 are.
                QCOMPARE(parser.keptTableRows(), row - 1);
            }
        }
        QCOMPARE(parser.blocks(), parseMdBlocks(text));
        // Half a row, then the rest of it.
        text += QStringLiteral("| 末店");
        QCOMPARE(parser.parse(text), parseMdBlocks(text));
        // Completes the line that was cut off, so the row read from its first half must be
        // replaced and not followed by a second one. The last line has no pipe and ends the table.
        text += QStringLiteral(" | 7 |\n结束");
        QCOMPARE(parser.parse(text), parseMdBlocks(text));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("source");
        // Per block: gap, then "s" for a supplemental heading, "m" for muted text, "q" for a
        // quick prompt.
        QTest::addColumn<QStringList>("expected");

        // The gaps belong to table, paragraph, heading and body: 0 for the first block, 10 after a
        // table, 28 before the level 2 heading and 12 below it.
        QTest::newRow("major heading after table and paragraph")
            << QStringLiteral("a|b\n---|---\n\npara\n## Next\nbody") << QStringList{"0", "10", "28", "12"};
        QTest::newRow("headings and plain gaps") << QStringLiteral("intro\n# Big\n### Small\ntext\n- item")
                                                 << QStringList{"0", "24", "12", "7", "7"};
        // The heading carries the s itself and the following blocks the m, with a gap of 4 right
        // below the heading. The muting outlasts the blank line and ends at the level 3 heading.
        QTest::newRow("supplemental heading mutes what follows until the next heading")
            << QStringLiteral("## 补充说明：口径\nnote\n\n- also\n### Other\nplain")
            << QStringList{"0s", "4m", "7m", "7", "7"};
        QTest::newRow("supplemental detection trims")
            << QStringLiteral("###   数据说明\ntext") << QStringList{"0s", "4m"};
        // The bullets after the lead-in are prompts until another paragraph comes; the last bullet
        // follows that paragraph and is a plain one.
        QTest::newRow("quick prompts under a lead-in")
            << QStringLiteral("你可以这样问我：\n- 本月销量？\n- 库存？\n\n其它\n- 不是")
            << QStringList{"0", "7q", "7q", "7", "7"};
        QTest::newRow("lead-in with honorific and no colon")
            << QStringLiteral("您可以这样问我\n- 问题") << QStringList{"0", "7q"};
        QTest::newRow("heading between lead-in and bullet")
            << QStringLiteral("你可以这样问我：\n### 标题\n- 问题") << QStringList{"0", "7", "7"};
        QTest::newRow("table between lead-in and bullet")
            << QStringLiteral("你可以这样问我：\na|b\n---|---\n- 问题") << QStringList{"0", "7", "10"};
        QTest::newRow("bullets without any paragraph above")
            << QStringLiteral("- a\n- b") << QStringList{"0", "7"};
    }

    void layout()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        QStringList described;
        for (const MdBlockLayout& entry : layoutMdBlocks(parseMdBlocks(source))) {
            QString line = QString::number(entry.gapBefore);
            // The letters are added in the fixed order s, m, q, so expected strings must use that
            // order too.
            if (entry.supplementalHeading)
                line += u's';
            if (entry.supplementalText)
                line += u'm';
            if (entry.quickPrompt)
                line += u'q';
            described << line;
        }
        QCOMPARE(described, expected);
        // From any block on, the layout is the one of the whole list there: a text that grew
        // lays out its new blocks alone.
        const QList<MdBlock> blocks = parseMdBlocks(source);
        const QList<MdBlockLayout> whole = layoutMdBlocks(blocks);
        // Starting late must still look back at earlier blocks: with the lead-in at 0 and bullets
        // at 1 and 2, a layout from 2 has to mark its bullet as a prompt. Starting at the full
        // size gives an empty list.
        for (qsizetype from = 0; from <= blocks.size(); ++from)
            QCOMPARE(layoutMdBlocks(blocks, from), whole.sliced(from));
    }
};

// Generates a main function without an application object. The moc include must come after the
// class, since a Q_OBJECT class in a .cpp file needs its generated code compiled in the same
// place.
QTEST_APPLESS_MAIN(TestMarkdownBlocks)
#include "tst_markdown_blocks.moc"
