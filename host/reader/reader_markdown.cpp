#include "host/reader/reader_markdown.h"

#include <QFont>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vandrel {

namespace {

using Block = LargeTextReaderMarkdownBlockStyle;
using Inline = LargeTextReaderMarkdownInlineStyle;

// The patterns keep the meaning they have in ICU's syntax: \s is any white space (Unicode
// properties), and "." and "$" treat every line terminator as one ("(*ANY)"), so a carriage
// return left at the end of a line is not part of a heading's text.
QRegularExpression readerExpression(const char* pattern)
{
    return QRegularExpression(QStringLiteral("(*ANY)") + QString::fromLatin1(pattern),
                              QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& headingExpression()
{
    static const QRegularExpression expression = readerExpression(R"(^(#{1,6})\s+(.*)$)");
    return expression;
}

const QRegularExpression& bulletExpression()
{
    static const QRegularExpression expression = readerExpression(R"(^[-*]\s+(.*)$)");
    return expression;
}

const QRegularExpression& separatorExpression()
{
    static const QRegularExpression expression = readerExpression(R"(^:?-{3,}:?$)");
    return expression;
}

bool participated(const QRegularExpressionMatch& match, int group) { return match.capturedStart(group) >= 0; }

QStringView trimLeadingWhitespace(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && line[at].isSpace())
        ++at;
    return line.sliced(at);
}

bool opensOrClosesFence(QStringView line) { return trimLeadingWhitespace(line).startsWith(u"```"); }

// The cells of a table row, as ranges of its line: pipes split it except inside inline code or
// after a backslash; an empty first and last cell (outer pipes) go; two cells at least, or the
// line is no row. Kept as ranges, a table of many rows costs no allocation per cell.
using TableRowSpans = QVarLengthArray<std::pair<qsizetype, qsizetype>, 16>;

QStringView trimmedSpan(QStringView line, std::pair<qsizetype, qsizetype> span)
{
    return line.sliced(span.first, span.second - span.first).trimmed();
}

std::optional<TableRowSpans> tableRowSpans(QStringView line)
{
    // Most lines of a message have no pipe at all.
    if (!line.contains(u'|'))
        return std::nullopt;
    TableRowSpans spans;
    bool inCode = false;
    qsizetype cellFrom = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < line.size() && line[i + 1] == u'|') {
            ++i;
        } else if (c == u'`') {
            inCode = !inCode;
        } else if (c == u'|' && !inCode) {
            spans.append({cellFrom, i});
            cellFrom = i + 1;
        }
    }
    if (spans.isEmpty())
        return std::nullopt;
    spans.append({cellFrom, line.size()});
    if (trimmedSpan(line, spans.first()).isEmpty())
        spans.remove(0);
    if (!spans.isEmpty() && trimmedSpan(line, spans.last()).isEmpty())
        spans.removeLast();
    if (spans.size() < 2)
        return std::nullopt;
    return spans;
}

// A cell's text: trimmed, each backslash before a pipe dropped.
QString cellText(QStringView line, std::pair<qsizetype, qsizetype> span)
{
    QString text = trimmedSpan(line, span).toString();
    return text.replace(QStringLiteral("\\|"), QStringLiteral("|"));
}

QStringList tableRowCells(QStringView line, const TableRowSpans& spans)
{
    QStringList cells;
    for (const auto& span : spans)
        cells.append(cellText(line, span));
    return cells;
}

// A table's header, when the lines at `start` open one: a row with a cell that is not empty,
// then a separator row of as many cells, each an optional colon, three hyphens or more and an
// optional colon. Its body rows are the lines after that as long as they are rows.
std::optional<QStringList> tableHeaderAt(const QList<QStringView>& lines, qsizetype start)
{
    if (start + 1 >= lines.size())
        return std::nullopt;
    const std::optional<TableRowSpans> header = tableRowSpans(lines[start]);
    if (!header)
        return std::nullopt;
    const std::optional<TableRowSpans> separator = tableRowSpans(lines[start + 1]);
    if (!separator || header->size() != separator->size())
        return std::nullopt;
    const QStringList cells = tableRowCells(lines[start], *header);
    if (std::all_of(cells.cbegin(), cells.cend(), [](const QString& cell) { return cell.isEmpty(); }))
        return std::nullopt;
    for (const QString& cell : tableRowCells(lines[start + 1], *separator)) {
        const QRegularExpressionMatch match = separatorExpression().match(cell);
        if (!match.hasMatch() || match.capturedStart(0) != 0 || match.capturedLength(0) != cell.size())
            return std::nullopt;
    }
    return cells;
}

// The render in progress.
class MarkdownBuilder {
public:
    // Every shown line starts a block; the line feed between two lines carries the style of the
    // line before it.
    void startBlock(const Block& block)
    {
        if (m_started)
            append(u"\n", m_lastBlock, Inline::normal);
        m_started = true;
        m_lastBlock = block;
    }

    void append(QStringView text, const Block& block, Inline inlineStyle)
    {
        const qsizetype length = text.size();
        if (length == 0)
            return;
        const qsizetype start = m_result.text.size();
        m_result.text += text;
        if (!m_result.runs.isEmpty()) {
            LargeTextReaderMarkdownStyleRun& last = m_result.runs.last();
            if (last.block == block && last.inlineStyle == inlineStyle
                && last.location + last.length == start) {
                last.length += length;
                return;
            }
        }
        m_result.runs.append({start, length, block, inlineStyle});
    }

    // Bold text, inline code and links; what lies inside a matched span is not looked into again.
    void appendInline(QStringView text, const Block& block)
    {
        qsizetype cursor = 0;
        for (const LargeTextReaderInlineMatch& match : LargeTextReaderMarkdownRenderer::inlineMatches(text)) {
            append(text.sliced(cursor, match.start - cursor), block, Inline::normal);
            const Inline style = match.kind == LargeTextReaderInlineMatch::Kind::link   ? Inline::normal
                                 : match.kind == LargeTextReaderInlineMatch::Kind::bold ? Inline::bold
                                                                                        : Inline::code;
            append(text.sliced(match.contentStart, match.contentEnd - match.contentStart), block, style);
            cursor = match.end;
        }
        append(text.sliced(cursor), block, Inline::normal);
    }

    void appendTableRow(const QStringList& cells, const Block& block)
    {
        startBlock(block);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                append(u"\t", block, Inline::normal);
            appendInline(cells[i], block);
        }
    }

    // A body row made as wide as the header: short rows get empty cells, and the cells past the
    // last column join it, separated by " | ".
    void appendTableBodyRow(QStringView line, const TableRowSpans& spans, qsizetype columns,
                            const Block& block)
    {
        startBlock(block);
        for (qsizetype i = 0; i < columns; ++i) {
            if (i > 0)
                append(u"\t", block, Inline::normal);
            if (i >= spans.size())
                continue;
            if (i == columns - 1 && spans.size() > columns) {
                QStringList rest;
                for (qsizetype k = i; k < spans.size(); ++k)
                    rest.append(cellText(line, spans[k]));
                appendInline(rest.join(QStringLiteral(" | ")), block);
                continue;
            }
            const QStringView raw = trimmedSpan(line, spans[i]);
            if (raw.contains(u"\\|"))
                appendInline(cellText(line, spans[i]), block);
            else
                appendInline(raw, block);
        }
    }

    LargeTextReaderRenderedMarkdown take() { return std::move(m_result); }

private:
    LargeTextReaderRenderedMarkdown m_result;
    bool m_started = false;
    Block m_lastBlock = Block::body();
};

// What "." of the expressions does not match: every line terminator.
bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

// The inline expression's matches, found in one pass. The expression is
//   (!?\[[^\]\r\n]*\]\((?:\\.|[^)\r\n])*\))|(\*\*(.+?)\*\*)|(`([^`\r\n]+)`)
// tried alternative by alternative at each position, the matches not overlapping. A regular
// expression engine gives the same matches, but at each "[" of a line of brackets that never
// close it reads on to the line's end, which makes a message of brackets take quadratic time;
// here each alternative is decided from tables of where the next closing bracket, closing
// parenthesis, pair of asterisks and backtick lie.
//
// The link's target, (?:\\.|[^)\r\n])*\), is where backtracking decides: a backslash may escape
// the next character or stand for itself, so a ")" after one may be passed over or end the
// target. What the engine finds from a position depends on that position alone (the first of:
// an escape and on, one character and on, a ")" here), so it is worked out for every position
// once, from the end of the text backwards.
QList<LargeTextReaderInlineMatch> LargeTextReaderMarkdownRenderer::inlineMatches(QStringView text)
{
    // Every match begins with one of these; most table cells and short lines hold none.
    const qsizetype n = text.size();
    if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'[' || c == u'*' || c == u'`'; }))
        return {};
    // Positions fit 32 bits (a line past that shows as written), which halves the tables a
    // megabyte line needs; they share one allocation, each entry written once.
    if (n > std::numeric_limits<qint32>::max() - 2)
        return {};
    const qsizetype stride = n + 2;
    const std::unique_ptr<qint32[]> tables = std::make_unique_for_overwrite<qint32[]>(5 * stride);
    // For each position q the first position at or after q (n: none) of:
    qint32* const nextBracketStop = tables.get();             // "]", CR or LF
    qint32* const nextDoubleStar = nextBracketStop + stride;  // the first of two asterisks
    qint32* const nextTerminator = nextDoubleStar + stride;   // any line terminator
    qint32* const nextBacktickStop = nextTerminator + stride; // "`", CR or LF
    // For each position q where a link's target begun at q ends (one past its ")"; -1: it
    // does not end).
    qint32* const targetEnd = nextBacktickStop + stride;
    nextBracketStop[n] = nextDoubleStar[n] = nextTerminator[n] = nextBacktickStop[n] = qint32(n);
    targetEnd[n] = targetEnd[n + 1] = -1;
    for (qsizetype q = n - 1; q >= 0; --q) {
        const QChar c = text[q];
        const bool crLf = c == u'\r' || c == u'\n';
        const qint32 here = qint32(q);
        nextBracketStop[q] = (c == u']' || crLf) ? here : nextBracketStop[q + 1];
        nextDoubleStar[q] = (c == u'*' && q + 1 < n && text[q + 1] == u'*') ? here : nextDoubleStar[q + 1];
        nextTerminator[q] = isLineTerminator(c) ? here : nextTerminator[q + 1];
        nextBacktickStop[q] = (c == u'`' || crLf) ? here : nextBacktickStop[q + 1];
        qint32 end = -1;
        if (c == u'\\' && q + 1 < n && !isLineTerminator(text[q + 1]))
            end = targetEnd[q + 2];
        if (end < 0 && c != u')' && !crLf)
            end = targetEnd[q + 1];
        if (end < 0 && c == u')')
            end = here + 1;
        targetEnd[q] = end;
    }

    using Kind = LargeTextReaderInlineMatch::Kind;
    const auto link = [&](qsizetype p) -> std::optional<LargeTextReaderInlineMatch> {
        qsizetype open = p;
        if (text[p] == u'!')
            ++open;
        if (open >= n || text[open] != u'[')
            return std::nullopt;
        const qsizetype close = nextBracketStop[open + 1];
        if (close + 1 >= n || text[close] != u']' || text[close + 1] != u'(')
            return std::nullopt;
        const qsizetype end = targetEnd[close + 2];
        if (end < 0)
            return std::nullopt;
        return LargeTextReaderInlineMatch{Kind::link, p, end, p, end};
    };
    const auto bold = [&](qsizetype p) -> std::optional<LargeTextReaderInlineMatch> {
        if (p + 1 >= n || text[p] != u'*' || text[p + 1] != u'*' || p + 3 > n)
            return std::nullopt;
        const qsizetype close = nextDoubleStar[p + 3];
        if (close >= n || close >= nextTerminator[p + 2])
            return std::nullopt;
        return LargeTextReaderInlineMatch{Kind::bold, p, close + 2, p + 2, close};
    };
    const auto code = [&](qsizetype p) -> std::optional<LargeTextReaderInlineMatch> {
        if (text[p] != u'`' || p + 1 >= n)
            return std::nullopt;
        const qsizetype close = nextBacktickStop[p + 1];
        if (close >= n || text[close] != u'`' || close == p + 1)
            return std::nullopt;
        return LargeTextReaderInlineMatch{Kind::code, p, close + 1, p + 1, close};
    };

    QList<LargeTextReaderInlineMatch> matches;
    qsizetype p = 0;
    while (p < n) {
        std::optional<LargeTextReaderInlineMatch> match = link(p);
        if (!match)
            match = bold(p);
        if (!match)
            match = code(p);
        if (!match) {
            ++p;
            continue;
        }
        matches.append(*match);
        p = match->end;
    }
    return matches;
}

LargeTextReaderRenderedMarkdown LargeTextReaderMarkdownRenderer::render(const QString& text)
{
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    MarkdownBuilder builder;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QStringView line = lines[i];
        const QStringView trimmed = trimLeadingWhitespace(line);

        if (trimmed.startsWith(u"```")) {
            qsizetype close = i + 1;
            while (close < lines.size() && !opensOrClosesFence(lines[close]))
                ++close;
            if (close == lines.size()) {
                // Never closed: the fence and all that follows show as written, and that ends it.
                for (qsizetype k = i; k < lines.size(); ++k) {
                    builder.startBlock(Block::body());
                    builder.append(lines[k], Block::body(), Inline::normal);
                }
                break;
            }
            for (qsizetype k = i + 1; k < close; ++k) {
                builder.startBlock(Block::codeBlock());
                builder.append(lines[k], Block::codeBlock(), Inline::normal);
            }
            i = close + 1;
            continue;
        }

        if (const std::optional<QStringList> header = tableHeaderAt(lines, i)) {
            const int columns = int(header->size());
            builder.appendTableRow(*header, Block::tableHeader(columns));
            // The rows go out as they are read: a table of many rows is never held whole.
            for (i += 2; i < lines.size(); ++i) {
                const std::optional<TableRowSpans> row = tableRowSpans(lines[i]);
                if (!row)
                    break;
                builder.appendTableBodyRow(lines[i], *row, columns, Block::tableCell(columns));
            }
            continue;
        }

        const QRegularExpressionMatch heading = headingExpression().match(trimmed);
        if (heading.hasMatch() && participated(heading, 1) && participated(heading, 2)) {
            const Block block = Block::heading(int(heading.capturedLength(1)));
            builder.startBlock(block);
            builder.appendInline(heading.capturedView(2), block);
            ++i;
            continue;
        }

        const QRegularExpressionMatch bullet = bulletExpression().match(trimmed);
        if (bullet.hasMatch() && participated(bullet, 1)) {
            builder.startBlock(Block::body());
            builder.append(u"\u2022 ", Block::body(), Inline::normal);
            builder.appendInline(bullet.capturedView(1), Block::body());
            ++i;
            continue;
        }

        builder.startBlock(Block::body());
        builder.appendInline(line, Block::body());
        ++i;
    }
    return builder.take();
}

LargeTextReaderMarkdownRenderer::FontChoice
LargeTextReaderMarkdownRenderer::fontChoice(const LargeTextReaderMarkdownBlockStyle& block,
                                            LargeTextReaderMarkdownInlineStyle inlineStyle, int baseSize)
{
    FontChoice choice{.pixelSize = baseSize};
    switch (block.kind) {
    case Block::Kind::heading:
        choice.pixelSize = baseSize + (block.value <= 2 ? 2 : 1);
        choice.semibold = true;
        break;
    case Block::Kind::tableHeader:
        choice.semibold = true;
        break;
    case Block::Kind::tableCell:
    case Block::Kind::body:
        break;
    case Block::Kind::codeBlock:
        choice.pixelSize = std::max(baseSize - 1, 1);
        choice.monospaced = true;
        break;
    }
    if (inlineStyle == Inline::bold) {
        choice.semibold = true;
    } else if (inlineStyle == Inline::code) {
        choice.monospaced = true;
        choice.pixelSize = std::max(baseSize - 1, 1);
    }
    return choice;
}

qreal LargeTextReaderMarkdownRenderer::tabInterval(const LargeTextReaderMarkdownBlockStyle& block,
                                                   int baseSize)
{
    const bool tableRow = block.kind == Block::Kind::tableHeader || block.kind == Block::Kind::tableCell;
    if (!tableRow || block.value < 2)
        return 0;
    return std::max(6.5 * baseSize, 160.0);
}

namespace {

QTextCharFormat readerCharFormat(const Block& block, Inline inlineStyle, int baseSize)
{
    const LargeTextReaderMarkdownRenderer::FontChoice choice =
        LargeTextReaderMarkdownRenderer::fontChoice(block, inlineStyle, baseSize);
    QFont font = choice.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(choice.pixelSize);
    font.setWeight(choice.semibold ? QFont::DemiBold : QFont::Normal);
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(LargeTextReaderPalette::text);
    if (inlineStyle == Inline::code || block.kind == Block::Kind::codeBlock) {
        QColor background = LargeTextReaderPalette::separator;
        background.setAlpha(qRound(0.65 * 255));
        format.setBackground(background);
    } else {
        format.clearBackground();
    }
    return format;
}

// Lines 1.55 times their height; a table row's columns line up at its tab interval.
QTextBlockFormat readerBlockFormat(const Block& block, int baseSize)
{
    QTextBlockFormat format;
    format.setLineHeight(155, QTextBlockFormat::ProportionalHeight);
    const qreal interval = LargeTextReaderMarkdownRenderer::tabInterval(block, baseSize);
    if (interval > 0) {
        // More stops than any row of a message has cells, each a full interval apart.
        constexpr int kTabStops = 64;
        QList<QTextOption::Tab> tabs;
        for (int stop = 1; stop <= kTabStops; ++stop)
            tabs.append(QTextOption::Tab(stop * interval, QTextOption::LeftTab));
        format.setTabPositions(tabs);
    }
    return format;
}

// The first run that ends after a position: runs go in text order and never overlap.
qsizetype firstRunAfter(const QList<LargeTextReaderMarkdownStyleRun>& runs, qsizetype at)
{
    return qsizetype(std::lower_bound(runs.begin(), runs.end(), at,
                                      [](const LargeTextReaderMarkdownStyleRun& run, qsizetype position) {
                                          return run.location + run.length <= position;
                                      })
                     - runs.begin());
}

bool runFits(const LargeTextReaderMarkdownStyleRun& run, qsizetype length)
{
    return run.location >= 0 && run.length >= 0 && run.location <= length
           && run.length <= length - run.location;
}

// A line's block formats: those of its style, its own character format (what an empty line is
// measured by) without a background, which the views would paint across the whole line.
void setLineFormats(QTextCursor& cursor, const Block& style, int baseSize)
{
    QTextCharFormat lineFormat = readerCharFormat(style, Inline::normal, baseSize);
    lineFormat.clearBackground();
    cursor.setBlockFormat(readerBlockFormat(style, baseSize));
    cursor.setBlockCharFormat(lineFormat);
}

} // namespace

void LargeTextReaderMarkdownRenderer::applyStyles(QTextDocument& document,
                                                  const QList<LargeTextReaderMarkdownStyleRun>& runs,
                                                  int baseSize)
{
    // The document's characters are the rendered text; its last position is the end marker.
    const qsizetype length = document.characterCount() - 1;
    if (length <= 0)
        return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.setCharFormat(readerCharFormat(Block::body(), Inline::normal, baseSize));
    cursor.setBlockFormat(readerBlockFormat(Block::body(), baseSize));
    for (const LargeTextReaderMarkdownStyleRun& run : runs) {
        if (!runFits(run, length))
            continue;
        cursor.setPosition(int(run.location));
        cursor.setPosition(int(run.location + run.length), QTextCursor::KeepAnchor);
        cursor.setCharFormat(readerCharFormat(run.block, run.inlineStyle, baseSize));
    }
    // A code background stops at the end of its line: on the line feed, it would be taken for
    // the background of the whole line that follows.
    for (QTextBlock block = document.firstBlock(); block.isValid() && block.next().isValid();
         block = block.next()) {
        QTextCursor separator(&document);
        separator.setPosition(block.position() + block.length() - 1);
        separator.setPosition(block.position() + block.length(), QTextCursor::KeepAnchor);
        QTextCharFormat format = separator.charFormat();
        if (format.hasProperty(QTextFormat::BackgroundBrush)) {
            format.clearBackground();
            separator.setCharFormat(format);
        }
    }
    // A line's style is the one of its first character, or of the line feed that ends it; a
    // line without either (an empty last line) stays body. Runs and lines both go in text order,
    // so one walk over each finds them.
    qsizetype next = 0;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        const qsizetype at = block.position();
        while (next < runs.size() && runs[next].location + runs[next].length <= at)
            ++next;
        Block style = Block::body();
        if (next < runs.size() && runs[next].location <= at && runFits(runs[next], length))
            style = runs[next].block;
        QTextCursor blockCursor(block);
        setLineFormats(blockCursor, style, baseSize);
    }
    cursor.endEditBlock();
}

QList<LargeTextReaderViewBlock> LargeTextReaderMarkdownRenderer::viewBlocksOf(QStringView text,
                                                                              qsizetype maxLineChars)
{
    maxLineChars = std::max<qsizetype>(2, maxLineChars);
    QList<LargeTextReaderViewBlock> blocks{LargeTextReaderViewBlock{0, 0}};
    qsizetype lineStart = 0;
    qsizetype blockStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            lineStart = blockStart = i + 1;
            blocks.append({blockStart, lineStart});
            continue;
        }
        if (i - blockStart < maxLineChars)
            continue;
        qsizetype cut = i;
        for (qsizetype k = i; k > i - maxLineChars / 4; --k) {
            if (text[k - 1] == u' ') {
                cut = k;
                break;
            }
        }
        if (text[cut].isLowSurrogate())
            --cut;
        blockStart = cut;
        blocks.append({blockStart, lineStart});
    }
    return blocks;
}

void LargeTextReaderMarkdownRenderer::fillBlock(QTextDocument& document,
                                                const LargeTextReaderRenderedMarkdown& rendered,
                                                qsizetype lineStart, qsizetype from, qsizetype to,
                                                int baseSize)
{
    const qsizetype length = rendered.text.size();
    to = std::clamp<qsizetype>(to, 0, length);
    from = std::clamp<qsizetype>(from, 0, to);
    lineStart = std::clamp<qsizetype>(lineStart, 0, from);
    const QList<LargeTextReaderMarkdownStyleRun>& runs = rendered.runs;
    document.setPlainText(rendered.text.sliced(from, to - from));
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // The line's style: that of the run its first character (or, for an empty line, the line
    // feed that ends it) lies in.
    Block style = Block::body();
    const qsizetype lineRun = firstRunAfter(runs, lineStart);
    if (lineRun < runs.size() && runs[lineRun].location <= lineStart && runFits(runs[lineRun], length))
        style = runs[lineRun].block;
    setLineFormats(cursor, style, baseSize);
    if (to > from) {
        cursor.select(QTextCursor::Document);
        cursor.setCharFormat(readerCharFormat(Block::body(), Inline::normal, baseSize));
        for (qsizetype r = firstRunAfter(runs, from); r < runs.size() && runs.at(r).location < to; ++r) {
            const LargeTextReaderMarkdownStyleRun& run = runs.at(r);
            if (!runFits(run, length))
                continue;
            cursor.setPosition(int(std::max(run.location, from) - from));
            cursor.setPosition(int(std::min(run.location + run.length, to) - from), QTextCursor::KeepAnchor);
            cursor.setCharFormat(readerCharFormat(run.block, run.inlineStyle, baseSize));
        }
    }
    cursor.endEditBlock();
}

} // namespace vandrel
