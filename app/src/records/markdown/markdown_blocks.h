#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace vandrel {

// Markdown-lite: the small subset of Markdown that agents and the assistant write. A text
// splits into blocks (fenced code, pipe tables, headings, bullets, paragraphs); bold, code
// spans and links inside a block are inline formatting (markdown_inline.h). Every text,
// however malformed, yields blocks: there is no failure path.

// An ATX heading; `level` is the number of "#" (1 to 6). The text keeps closing hashes.
struct MdHeading {
    QString text;
    int level = 1;

    friend bool operator==(const MdHeading&, const MdHeading&) = default;
};

// Lines joined by "\n" (`bullet` false), or one bullet item without its marker.
struct MdParagraph {
    QString text;
    bool bullet = false;

    friend bool operator==(const MdParagraph&, const MdParagraph&) = default;
};

// The body of a fenced code block, without its fence lines.
struct MdCode {
    QString text;

    friend bool operator==(const MdCode&, const MdCode&) = default;
};

enum class MdTableAlign { left, center, right };

// A pipe table: `header` has n >= 1 cells, `aligns` n entries and every row n cells.
struct MdTable {
    QStringList header;
    QList<QStringList> rows;
    QList<MdTableAlign> aligns;

    friend bool operator==(const MdTable&, const MdTable&) = default;
};

using MdBlock = std::variant<MdHeading, MdParagraph, MdCode, MdTable>;

// The blocks of `text` in text order. The same text always gives the same blocks, so a
// block's index identifies it across builds of a view. Linear in the length of the text.
QList<MdBlock> parseMdBlocks(const QString& text);

// Parses a text that grows at its end, such as an answer as it streams in. Each text that
// starts with the part of the last one that decided the blocks so far is parsed on from the
// last line that ended before its end, with the blocks before that line kept (a table open
// there keeps its rows so far); any other text is parsed whole. The blocks are always those
// parseMdBlocks gives for the same text.
class MdBlockParser {
public:
    const QList<MdBlock>& parse(const QString& text);
    const QList<MdBlock>& blocks() const { return m_blocks; }
    // Where the last parse began reading: 0 for a whole parse, else the start of the line it
    // resumed from.
    qsizetype lastParseStart() const { return m_lastParseStart; }
    // How many of the blocks the last parse gave are, from the first on, those the parse before
    // it gave, unchanged: a view of the blocks makes again only those after them. When the first
    // block after them is a table that parse already had, `keptTableRows` tells how many of its
    // body rows are unchanged too; otherwise it is -1.
    qsizetype keptBlocks() const { return m_keptBlocks; }
    qsizetype keptTableRows() const { return m_keptTableRows; }
    void reset();

private:
    // The parser's state at the start of a line that ends with "\n".
    struct Resume {
        qsizetype lineStart = 0;
        // Where the next line starts: the text before it decided the state.
        qsizetype decidedEnd = 0;
        // Where the open paragraph or code body starts, or -1.
        qsizetype bufferStart = -1;
        qsizetype codeStart = -1;
        qsizetype blockCount = 0;
        // The rows read of the table that is the last block when the line is one of its rows
        // (or the line after them), or -1.
        qsizetype tableRows = -1;
    };

    void run();

    QString m_text;
    QList<MdBlock> m_blocks;
    Resume m_resume;
    qsizetype m_lastParseStart = 0;
    qsizetype m_keptBlocks = 0;
    qsizetype m_keptTableRows = -1;
};

// The cells of one table row, trimmed, or an empty list with `isRow` false when the line is
// no row (no unescaped pipe outside code spans, or nothing but empty edge cells).
QStringList splitMdTableRow(const QString& line, bool* isRow);

// The white space markdown-lite trims (U+0085 included), and the narrower set that a
// pattern's "\s" stands for (ECMAScript: everything above but U+0085).
bool isMdTrimSpace(char16_t c);
bool isMdPatternSpace(char16_t c);
// Line feed, carriage return, U+2028 and U+2029: what "." of a pattern does not match.
bool isMdLineTerminator(char16_t c);
QString mdTrimmedStart(const QString& text);
QString mdTrimmedEnd(const QString& text);
QString mdTrimmed(const QString& text);

} // namespace vandrel
