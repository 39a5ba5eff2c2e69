#include "records/markdown/markdown_blocks.h"

#include "records/wire_rules.h"

#include <optional>
#include <utility>

namespace vandrel {

bool isMdTrimSpace(char16_t c) { return isImWhiteSpace(c); }

bool isMdPatternSpace(char16_t c) { return c != 0x85 && isImWhiteSpace(c); }

bool isMdLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

QString mdTrimmedStart(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && isMdTrimSpace(text.at(start).unicode()))
        ++start;
    return start == 0 ? text : text.mid(start);
}

QString mdTrimmedEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isMdTrimSpace(text.at(end - 1).unicode()))
        --end;
    return end == text.size() ? text : text.left(end);
}

QString mdTrimmed(const QString& text) { return mdTrimmedEnd(mdTrimmedStart(text)); }

namespace {

bool mdStartsWithFence(const QString& trimmedLine) { return trimmedLine.startsWith(QLatin1String("```")); }

// What follows a block marker when it reads as the pattern "<marker>\s+(.*)$": at least one
// white space character, then a rest without a line terminator. The white space run is taken
// whole, as a greedy "\s+" does; a terminator after it makes no match at any split.
std::optional<QString> mdRestAfterMarker(const QString& t, qsizetype markerEnd)
{
    qsizetype k = markerEnd;
    while (k < t.size() && isMdPatternSpace(t.at(k).unicode()))
        ++k;
    if (k == markerEnd)
        return std::nullopt;
    for (qsizetype j = k; j < t.size(); ++j) {
        if (isMdLineTerminator(t.at(j).unicode()))
            return std::nullopt;
    }
    return t.mid(k);
}

std::optional<MdHeading> mdHeadingOf(const QString& t)
{
    qsizetype hashes = 0;
    while (hashes < t.size() && t.at(hashes) == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    std::optional<QString> rest = mdRestAfterMarker(t, hashes);
    if (!rest)
        return std::nullopt;
    return MdHeading{.text = std::move(*rest), .level = static_cast<int>(hashes)};
}

std::optional<QString> mdBulletTextOf(const QString& t)
{
    if (t.isEmpty() || (t.at(0) != u'-' && t.at(0) != u'*'))
        return std::nullopt;
    return mdRestAfterMarker(t, 1);
}

// "^:?-{3,}:?$" over the trimmed cell.
std::optional<MdTableAlign> mdSeparatorAlign(const QString& cell)
{
    const QString t = mdTrimmed(cell);
    qsizetype begin = 0;
    qsizetype end = t.size();
    const bool leading = begin < end && t.at(begin) == u':';
    if (leading)
        ++begin;
    const bool trailing = end > begin && t.at(end - 1) == u':';
    if (trailing)
        --end;
    if (end - begin < 3)
        return std::nullopt;
    for (qsizetype k = begin; k < end; ++k) {
        if (t.at(k) != u'-')
            return std::nullopt;
    }
    if (leading && trailing)
        return MdTableAlign::center;
    return trailing ? MdTableAlign::right : MdTableAlign::left;
}

// A longer row keeps its first n - 1 cells and joins the rest into the last, so no text of
// a ragged row is lost; a shorter one is padded with empty cells.
QStringList mdNormalizeTableRow(QStringList cells, qsizetype n)
{
    if (cells.size() == n)
        return cells;
    if (cells.size() < n) {
        while (cells.size() < n)
            cells.append(QString());
        return cells;
    }
    QStringList normalized = cells.mid(0, n - 1);
    normalized.append(cells.mid(n - 1).join(QLatin1String(" | ")));
    return normalized;
}

// The lines of a text as it splits at "\n", from a given offset on: line k runs from
// starts[k] to the "\n" before starts[k + 1] (the last to the text's end).
class MdLines {
public:
    MdLines(const QString& text, qsizetype from)
        : m_text(text)
    {
        m_starts.append(from);
        for (qsizetype at = text.indexOf(u'\n', from); at >= 0; at = text.indexOf(u'\n', at + 1))
            m_starts.append(at + 1);
    }

    qsizetype size() const { return m_starts.size(); }
    qsizetype startOf(qsizetype k) const { return m_starts.at(k); }
    qsizetype endOf(qsizetype k) const { return k + 1 < size() ? m_starts.at(k + 1) - 1 : m_text.size(); }
    QString at(qsizetype k) const { return m_text.sliced(startOf(k), endOf(k) - startOf(k)); }

private:
    const QString& m_text;
    QList<qsizetype> m_starts;
};

// A table's header and separator at lines i and i + 1, without its body rows yet.
std::optional<MdTable> mdTryParseTableHead(const MdLines& lines, qsizetype i)
{
    if (i + 1 >= lines.size())
        return std::nullopt;
    bool headerIsRow = false;
    QStringList header = splitMdTableRow(lines.at(i), &headerIsRow);
    if (!headerIsRow)
        return std::nullopt;
    bool separatorIsRow = false;
    const QStringList separator = splitMdTableRow(lines.at(i + 1), &separatorIsRow);
    if (!separatorIsRow || separator.size() != header.size())
        return std::nullopt;
    bool anyHeaderText = false;
    for (const QString& cell : std::as_const(header))
        anyHeaderText = anyHeaderText || !cell.isEmpty();
    if (!anyHeaderText)
        return std::nullopt;
    QList<MdTableAlign> aligns;
    aligns.reserve(separator.size());
    for (const QString& cell : separator) {
        const std::optional<MdTableAlign> align = mdSeparatorAlign(cell);
        if (!align)
            return std::nullopt;
        aligns.append(*align);
    }
    return MdTable{.header = std::move(header), .rows = {}, .aligns = std::move(aligns)};
}

} // namespace

QStringList splitMdTableRow(const QString& line, bool* isRow)
{
    *isRow = false;
    QStringList cells;
    QString cell;
    qsizetype pipes = 0;
    bool inCode = false;
    const qsizetype n = line.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = line.at(k);
        if (c == u'\\' && k + 1 < n && line.at(k + 1) == u'|') {
            cell.append(u'|');
            ++k;
        } else if (c == u'`') {
            inCode = !inCode;
            cell.append(c);
        } else if (c == u'|' && !inCode) {
            cells.append(mdTrimmed(cell));
            cell.clear();
            ++pipes;
        } else {
            cell.append(c);
        }
    }
    cells.append(mdTrimmed(cell));
    if (pipes == 0)
        return {};
    if (!cells.isEmpty() && cells.first().isEmpty())
        cells.removeFirst();
    if (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    if (cells.isEmpty())
        return {};
    *isRow = true;
    return cells;
}

QList<MdBlock> parseMdBlocks(const QString& text)
{
    MdBlockParser parser;
    parser.parse(text);
    return parser.blocks();
}

void MdBlockParser::reset()
{
    m_text.clear();
    m_blocks.clear();
    m_resume = Resume{};
    m_keptBlocks = 0;
    m_keptTableRows = -1;
}

const QList<MdBlock>& MdBlockParser::parse(const QString& text)
{
    // The text parsed last, up to and with the line the resume point stands on, is what the
    // state there was decided from; a text that starts with the same is parsed on from there.
    const qsizetype decidedEnd = m_resume.decidedEnd;
    const bool extends = decidedEnd > 0 && text.size() >= decidedEnd
                         && QStringView(text).first(decidedEnd) == QStringView(m_text).first(decidedEnd);
    if (!extends) {
        m_blocks.clear();
        m_resume = Resume{};
        m_keptBlocks = 0;
        m_keptTableRows = -1;
    } else {
        m_blocks.resize(m_resume.blockCount);
        m_keptBlocks = m_resume.blockCount;
        m_keptTableRows = -1;
        // A table still open there keeps the rows read before that line.
        if (m_resume.tableRows >= 0) {
            std::get<MdTable>(m_blocks.last()).rows.resize(m_resume.tableRows);
            --m_keptBlocks;
            m_keptTableRows = m_resume.tableRows;
        }
    }
    m_text = text;
    m_lastParseStart = m_resume.lineStart;
    run();
    return m_blocks;
}

void MdBlockParser::run()
{
    const QString& text = m_text;
    const MdLines lines(text, m_resume.lineStart);
    // A paragraph's lines and a code block's body are each one run of the text: [start, the
    // line being read).
    qsizetype bufferStart = m_resume.bufferStart;
    qsizetype codeStart = m_resume.codeStart;
    Resume resume = m_resume;
    const auto flushUpTo = [this, &text, &bufferStart](qsizetype end) {
        if (bufferStart < 0)
            return;
        QString trimmed = mdTrimmedEnd(text.sliced(bufferStart, end - bufferStart));
        bufferStart = -1;
        if (!trimmed.isEmpty())
            m_blocks.append(MdParagraph{.text = std::move(trimmed), .bullet = false});
    };
    // The body rows of the table that is the last block, from line `from` on, until a line that
    // is no row; each complete line read on is a point to resume from with the table open, so
    // a table that grows a row at a time is read a row at a time.
    const auto readTableRows = [this, &lines, &resume, &bufferStart, &codeStart](qsizetype from) {
        auto& table = std::get<MdTable>(m_blocks.last());
        qsizetype next = from;
        for (; next < lines.size(); ++next) {
            if (next + 1 < lines.size()) {
                resume = Resume{.lineStart = lines.startOf(next),
                                .decidedEnd = lines.startOf(next + 1),
                                .bufferStart = bufferStart,
                                .codeStart = codeStart,
                                .blockCount = m_blocks.size(),
                                .tableRows = table.rows.size()};
            }
            bool isRow = false;
            QStringList cells = splitMdTableRow(lines.at(next), &isRow);
            if (!isRow)
                break;
            table.rows.append(mdNormalizeTableRow(std::move(cells), table.header.size()));
        }
        return next;
    };
    qsizetype i = 0;
    if (m_resume.tableRows >= 0)
        i = readTableRows(0);
    while (i < lines.size()) {
        // Every line but the last ends with "\n" and no longer changes as the text grows; what
        // was decided before such a line is final (the look ahead of a table reaches the line
        // itself, no further).
        if (i + 1 < lines.size()) {
            resume = Resume{.lineStart = lines.startOf(i),
                            .decidedEnd = lines.startOf(i + 1),
                            .bufferStart = bufferStart,
                            .codeStart = codeStart,
                            .blockCount = m_blocks.size()};
        }
        const QString line = lines.at(i);
        const QString t = mdTrimmedStart(line);
        if (codeStart >= 0) {
            if (mdStartsWithFence(t)) {
                // The closing fence is consumed with whatever follows it on its line.
                m_blocks.append(
                    MdCode{.text = mdTrimmedEnd(text.sliced(codeStart, lines.startOf(i) - codeStart))});
                codeStart = -1;
            }
            ++i;
            continue;
        }
        if (mdStartsWithFence(t)) {
            flushUpTo(lines.startOf(i) - 1);
            ++i;
            codeStart = i < lines.size() ? lines.startOf(i) : text.size();
            continue;
        }
        if (std::optional<MdTable> table = mdTryParseTableHead(lines, i)) {
            flushUpTo(lines.startOf(i) - 1);
            m_blocks.append(std::move(*table));
            i = readTableRows(i + 2);
            continue;
        }
        if (std::optional<MdHeading> heading = mdHeadingOf(t)) {
            flushUpTo(lines.startOf(i) - 1);
            m_blocks.append(std::move(*heading));
        } else if (std::optional<QString> item = mdBulletTextOf(t)) {
            flushUpTo(lines.startOf(i) - 1);
            m_blocks.append(MdParagraph{.text = std::move(*item), .bullet = true});
        } else if (!t.isEmpty()) {
            if (bufferStart < 0)
                bufferStart = lines.startOf(i);
        } else {
            flushUpTo(lines.startOf(i) - 1);
        }
        ++i;
    }
    m_resume = resume;
    // What is still open at the end closes there, in the blocks only: the resume point keeps it
    // open for a longer text.
    if (codeStart >= 0)
        m_blocks.append(MdCode{.text = mdTrimmedEnd(text.sliced(codeStart))});
    flushUpTo(text.size());
}

} // namespace vandrel
