#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

// The reader's markdown: the small line-based subset that messages use (ATX headings, bullet
// items, pipe tables, fenced code, bold and inline code) turned into plain display text and style
// runs. Ranges count UTF-16 code units of the rendered text, which are the positions of a
// QTextDocument holding it; the runs are styled at a font size of the caller's, so a new size
// restyles the same runs without parsing again. The reader's view shows a text as blocks (lines,
// long ones cut), each a document of its own.

class QTextDocument;

namespace vandrel {

// The style of one rendered line. `columns` is the column count of a table row.
struct LargeTextReaderMarkdownBlockStyle {
    enum class Kind { heading, tableHeader, tableCell, body, codeBlock };
    Kind kind = Kind::body;
    // The heading's level (1 to 6) or the table's column count; 0 for the others.
    int value = 0;

    static LargeTextReaderMarkdownBlockStyle heading(int level) { return {Kind::heading, level}; }
    static LargeTextReaderMarkdownBlockStyle tableHeader(int columns) { return {Kind::tableHeader, columns}; }
    static LargeTextReaderMarkdownBlockStyle tableCell(int columns) { return {Kind::tableCell, columns}; }
    static LargeTextReaderMarkdownBlockStyle body() { return {Kind::body, 0}; }
    static LargeTextReaderMarkdownBlockStyle codeBlock() { return {Kind::codeBlock, 0}; }

    friend bool operator==(const LargeTextReaderMarkdownBlockStyle&,
                           const LargeTextReaderMarkdownBlockStyle&) = default;
};

enum class LargeTextReaderMarkdownInlineStyle { normal, bold, code };

struct LargeTextReaderMarkdownStyleRun {
    qsizetype location = 0;
    qsizetype length = 0;
    LargeTextReaderMarkdownBlockStyle block;
    LargeTextReaderMarkdownInlineStyle inlineStyle = LargeTextReaderMarkdownInlineStyle::normal;

    friend bool operator==(const LargeTextReaderMarkdownStyleRun&,
                           const LargeTextReaderMarkdownStyleRun&) = default;
};

// The rendered text and its runs in text order: they never overlap, every character lies in
// exactly one, and neighbours always differ in style.
struct LargeTextReaderRenderedMarkdown {
    QString text;
    QList<LargeTextReaderMarkdownStyleRun> runs;

    friend bool operator==(const LargeTextReaderRenderedMarkdown&,
                           const LargeTextReaderRenderedMarkdown&) = default;
};

// One block of the reader's view: where it starts in the rendered text, and where the line it
// is part of starts (the same for a whole line; earlier for the later parts of a cut line).
struct LargeTextReaderViewBlock {
    qsizetype start = 0;
    qsizetype lineStart = 0;

    friend bool operator==(const LargeTextReaderViewBlock&, const LargeTextReaderViewBlock&) = default;
};

// The reader's five colours.
struct LargeTextReaderPalette {
    static inline const QColor background{252, 252, 252};
    static inline const QColor text{32, 32, 32};
    static inline const QColor secondaryText{118, 118, 118};
    static inline const QColor accent{217, 119, 87};
    static inline const QColor separator{236, 236, 238};
};

// One match of the inline expression: a link or image (kept as written), bold text or inline
// code; the content is the part shown (the whole match for a link).
struct LargeTextReaderInlineMatch {
    enum class Kind { link, bold, code };
    Kind kind = Kind::link;
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;

    friend bool operator==(const LargeTextReaderInlineMatch&, const LargeTextReaderInlineMatch&) = default;
};

class LargeTextReaderMarkdownRenderer {
public:
    LargeTextReaderMarkdownRenderer() = delete;

    // Pure and total: anything it does not recognise shows as written. Linear in the text.
    static LargeTextReaderRenderedMarkdown render(const QString& text);

    // The matches of the inline expression in `text`, left to right, not overlapping.
    static QList<LargeTextReaderInlineMatch> inlineMatches(QStringView text);

    // Styles `document`, whose text is a rendered text, with `runs` at `baseSize` pixels: the
    // whole text as body first, then each run that fits the text.
    static void applyStyles(QTextDocument& document, const QList<LargeTextReaderMarkdownStyleRun>& runs,
                            int baseSize);

    // The blocks the reader's view shows a rendered text in: each line, and a line longer than
    // `maxLineChars` cut into several (after a space in the last quarter of the bound where there
    // is one, never inside a surrogate pair), so no block is ever laid out whole at a megabyte.
    // In text order, the first at 0; a block ends where the next starts, or one before it when a
    // line feed stands between them. Linear in the text.
    static QList<LargeTextReaderViewBlock> viewBlocksOf(QStringView text, qsizetype maxLineChars);

    // Fills `document` with the characters [from, to) of `rendered` (a part of the line that
    // starts at `lineStart`, without its line feed) styled at `baseSize` as applyStyles styles
    // them in the whole text: the runs over the part, and the line's style (that of its first
    // character) for the block's own formats, which an empty line is measured by.
    static void fillBlock(QTextDocument& document, const LargeTextReaderRenderedMarkdown& rendered,
                          qsizetype lineStart, qsizetype from, qsizetype to, int baseSize);

    // What the styles of a block and an inline style come to at a base size, for the views that
    // read them: the pixel size, whether semibold and whether monospaced.
    struct FontChoice {
        int pixelSize = 0;
        bool semibold = false;
        bool monospaced = false;

        friend bool operator==(const FontChoice&, const FontChoice&) = default;
    };
    static FontChoice fontChoice(const LargeTextReaderMarkdownBlockStyle& block,
                                 LargeTextReaderMarkdownInlineStyle inlineStyle, int baseSize);
    // The tab interval of a table row's block; none (0) for other blocks.
    static qreal tabInterval(const LargeTextReaderMarkdownBlockStyle& block, int baseSize);
};

} // namespace vandrel
