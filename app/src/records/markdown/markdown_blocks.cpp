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

struct MdParsedTable {
    MdTable table;
    qsizetype nextIndex = 0;
};

std::optional<MdParsedTable> mdTryParseTable(const QStringList& lines, qsizetype i)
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
    QList<QStringList> rows;
    qsizetype next = i + 2;
    while (next < lines.size()) {
        bool isRow = false;
        QStringList cells = splitMdTableRow(lines.at(next), &isRow);
        if (!isRow)
            break;
        rows.append(mdNormalizeTableRow(std::move(cells), header.size()));
        ++next;
    }
    return MdParsedTable{
        .table = MdTable{.header = std::move(header), .rows = std::move(rows), .aligns = std::move(aligns)},
        .nextIndex = next};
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
    QList<MdBlock> blocks;
    const QStringList lines = text.split(u'\n');
    QString buffer;
    const auto flush = [&blocks, &buffer] {
        QString trimmed = mdTrimmedEnd(buffer);
        buffer.clear();
        if (!trimmed.isEmpty())
            blocks.append(MdParagraph{.text = std::move(trimmed), .bullet = false});
    };
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString& line = lines.at(i);
        const QString t = mdTrimmedStart(line);
        if (mdStartsWithFence(t)) {
            flush();
            QString code;
            ++i;
            while (i < lines.size() && !mdStartsWithFence(mdTrimmedStart(lines.at(i)))) {
                code.append(lines.at(i));
                code.append(u'\n');
                ++i;
            }
            // The closing fence, when there is one, is consumed with whatever follows it.
            ++i;
            blocks.append(MdCode{.text = mdTrimmedEnd(code)});
            continue;
        }
        if (std::optional<MdParsedTable> parsed = mdTryParseTable(lines, i)) {
            flush();
            blocks.append(std::move(parsed->table));
            i = parsed->nextIndex;
            continue;
        }
        if (std::optional<MdHeading> heading = mdHeadingOf(t)) {
            flush();
            blocks.append(std::move(*heading));
        } else if (std::optional<QString> item = mdBulletTextOf(t)) {
            flush();
            blocks.append(MdParagraph{.text = std::move(*item), .bullet = true});
        } else if (!t.isEmpty()) {
            if (!buffer.isEmpty())
                buffer.append(u'\n');
            buffer.append(line);
        } else {
            flush();
        }
        ++i;
    }
    flush();
    return blocks;
}

} // namespace vandrel
