/*
 * Turns markdown text into a list model whose rows a view draws. A new text is cut to the line and
 * character bounds, parsed into blocks and split into rows with their inline runs; html, cell
 * measures and column widths are worked out from those when asked. Views know links only by
 * number: m_tokens and m_descriptors map both ways and must change together, and m_seen notes what
 * the current rebuild built. A style change rebuilds all rows, a text change only those from the
 * first that differs. Nothing is built before componentComplete.
 */
#include "ui/markdown/markdown_lite_model.h"

#include "ui/links/link_launcher.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

constexpr int kMdTextWeight = 400;
constexpr int kMdStrongWeight = 600;
const QColor kMdMutedColor = QColor(0x66, 0x66, 0x66);
const QColor kMdAccentLink = QColor(0xC2, 0x5E, 0x3F);
const QColor kMdCodeBackground = QColor(0xED, 0xEA, 0xE5);
const QColor kMdPressTarget = QColor(0x20, 0x20, 0x20);

// Moves each channel the fraction t of the way from `from` to `to`. A pressed accent link (t 0.18)
// goes from 194, 94, 63 towards 32, 32, 32 and becomes 165, 83, 57.
QColor mdBlend(const QColor& from, const QColor& to, qreal t)
{
    const auto mix = [t](int a, int b) { return qRound(a + (b - a) * t); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                  mix(from.alpha(), to.alpha()));
}

QString mdCssColor(const QColor& color)
{
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Text as rich text shows it: markup escaped, each line break a <br>.
QString mdEscapedHtml(const QString& text)
{
    // Escaping has to come first: the break tags put in afterwards would otherwise be escaped too
    // and show as text. A CRLF pair leaves one break, as the carriage return is dropped.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    escaped.remove(u'\r');
    return escaped;
}

const char* mdKindName(const MdBlock& block)
{
    if (std::holds_alternative<MdHeading>(block))
        return "heading";
    if (const auto* paragraph = std::get_if<MdParagraph>(&block))
        return paragraph->bullet ? "bullet" : "paragraph";
    if (std::holds_alternative<MdCode>(block))
        return "code";
    return "table";
}

// Token 7 becomes md:7, which tokenOf reads back. The address itself stays in m_descriptors, so a
// view hands back only a key.
QString mdTokenHref(int token) { return QStringLiteral("md:") + QString::number(token); }

// How much of a text its bounds let a view show: its first `maxLines` lines and `maxChars`
// code units (0: no bound), cut at the end of a line in the latter half of what is left, and
// never between the halves of a surrogate pair.
qsizetype mdBoundedLength(const QString& text, int maxLines, int maxChars)
{
    qsizetype end = maxChars > 0 ? std::min<qsizetype>(text.size(), maxChars) : text.size();
    if (maxLines > 0) {
        // A text without a break already has one line, so the cut falls on the break that would
        // begin line maxLines + 1: three one-letter lines with 2 allowed end at index 3, the
        // second break.
        qsizetype lines = 1;
        for (qsizetype at = 0; at < end; ++at) {
            if (text.at(at) == u'\n' && ++lines > maxLines) {
                end = at;
                break;
            }
        }
    }
    if (end >= text.size())
        return text.size();
    // A cut in mid-line moves back to the last break unless that loses more than half: with end at
    // 100 a break at 60 is taken, one at 40 is not. When end is 0 a break stands there, so this
    // test also keeps end - 1 from becoming -1, which lastIndexOf would read as the last
    // character.
    if (text.at(end) != u'\n') {
        const qsizetype lineBreak = text.lastIndexOf(u'\n', end - 1);
        if (lineBreak >= end / 2)
            return lineBreak;
    }
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

// A cell shows one line, cut with an ellipsis (or a few lines when its links wrap): no more
// of its text than kMarkdownCellChars is laid out or measured.
QString mdShownCell(const QString& cell)
{
    if (cell.size() <= kMarkdownCellChars)
        return cell;
    qsizetype end = kMarkdownCellChars;
    if (cell.at(end - 1).isHighSurrogate())
        --end;
    return cell.first(end);
}

// Looks for a long cell first, so a table without one is handed back with its lists unwritten and
// still shared. Later parses are compared in this cut form: a change past kMarkdownCellChars
// leaves a row equal and its view alone.
MdTable mdShownTable(const MdTable& table)
{
    const auto longCell = [](const QString& cell) { return cell.size() > kMarkdownCellChars; };
    const bool anyLong =
        std::any_of(table.header.begin(), table.header.end(), longCell)
        || std::any_of(table.rows.begin(), table.rows.end(), [&longCell](const QStringList& row) {
               return std::any_of(row.begin(), row.end(), longCell);
           });
    if (!anyLong)
        return table;
    MdTable shown = table;
    for (QString& cell : shown.header)
        cell = mdShownCell(cell);
    for (QStringList& row : shown.rows) {
        for (QString& cell : row)
            cell = mdShownCell(cell);
    }
    return shown;
}

} // namespace

void openMarkdownHttpUrl(const QString& url, const std::function<bool(const QUrl&)>& launcher)
{
    // buildText gives bare links a token without an http check, so the check is made here, just
    // before the launch. An empty launcher makes the tap do nothing.
    if (!isHttpMarkdownUrl(url) || !launcher)
        return;
    const QUrl parsed(url, QUrl::TolerantMode);
    try {
        launcher(parsed);
    } catch (...) {
        // A failed launch has nowhere to be shown: the tap simply does nothing.
    }
}

MarkdownLiteModel::MarkdownLiteModel(QObject* parent)
    : QAbstractListModel(parent)
    // Through the application's one door for links, the launcher in force when the link opens.
    , m_launcher([](const QUrl& url) { return linkLauncher().openExternally(url); })
    , m_measurer(std::make_unique<FontMarkdownTextMeasurer>())
{
}

MarkdownLiteModel::~MarkdownLiteModel() = default;

int MarkdownLiteModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_blocks.size());
}

QHash<int, QByteArray> MarkdownLiteModel::roleNames() const
{
    return {{KindRole, "kind"},
            {GapBeforeRole, "gapBefore"},
            {LevelRole, "level"},
            {BlockFontSizeRole, "blockFontSize"},
            {BlockWeightRole, "blockWeight"},
            {BlockColorRole, "blockColor"},
            {QuickPromptRole, "quickPrompt"},
            {PromptTextRole, "promptText"},
            {ContinuedRole, "continued"},
            {PlainTextRole, "plainText"},
            {CodeTextRole, "codeText"},
            {ColumnCountRole, "columnCount"},
            {RowCountRole, "tableRowCount"},
            {HtmlRole, "html"},
            {HtmlRevisionRole, "htmlRevision"}};
}

QVariant MarkdownLiteModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_blocks.size())
        return {};
    const ShownBlock& shown = m_blocks.at(index.row());
    const auto* heading = std::get_if<MdHeading>(&shown.block);
    const auto* paragraph = std::get_if<MdParagraph>(&shown.block);
    const auto* code = std::get_if<MdCode>(&shown.block);
    const auto* table = std::get_if<MdTable>(&shown.block);
    switch (role) {
    case KindRole:
        return QString::fromLatin1(mdKindName(shown.block));
    case GapBeforeRole:
        return shown.layout.gapBefore;
    case LevelRole:
        return heading ? heading->level : 0;
    case BlockFontSizeRole:
        return blockDesignSize(shown);
    case BlockWeightRole:
        return heading ? kMdStrongWeight : kMdTextWeight;
    case BlockColorRole:
        return blockColor(shown);
    case QuickPromptRole:
        return shown.layout.quickPrompt;
    case PromptTextRole:
        // A bullet shown in pieces asks its whole text.
        if (!paragraph || !paragraph->bullet)
            return QString();
        return shown.wholeText.isNull() ? paragraph->text : shown.wholeText;
    case ContinuedRole:
        return shown.pieceOffset > 0;
    case PlainTextRole:
        return shown.text.plain;
    case CodeTextRole:
        return code ? code->text : QString();
    case ColumnCountRole:
        return table ? static_cast<int>(table->header.size()) : 0;
    case RowCountRole:
        return table ? static_cast<int>(table->rows.size()) : 0;
    case HtmlRole:
        return table || code ? QString() : htmlOf(shown.text, blockDesignSize(shown));
    case HtmlRevisionRole:
        return shown.htmlRevision;
    default:
        return {};
    }
}

// Between classBegin and componentComplete the setters store their values and rebuild returns at
// once, so the bindings QML sets while creating the object cost one build instead of one each.
void MarkdownLiteModel::classBegin() { m_complete = false; }

void MarkdownLiteModel::componentComplete()
{
    m_complete = true;
    rebuild();
}

// An equal value stops early; otherwise the member changes before the signal, so a listener reads
// the new value. The rebuild is a whole one, because a text-only rebuild leaves the rows of kept
// blocks untouched and they would go on showing the old style or links.
#define VANDREL_MD_SETTER(setter, member, type)                                                              \
    void MarkdownLiteModel::setter(type value)                                                               \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        Q_EMIT inputsChanged();                                                                              \
        rebuild();                                                                                           \
    }

void MarkdownLiteModel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT inputsChanged();
    // Past the bounds, a text that grows shows what it showed.
    if (updateShownText())
        rebuild(true);
}

void MarkdownLiteModel::setMaxLines(int lines)
{
    lines = std::max(0, lines);
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    Q_EMIT inputsChanged();
    if (updateShownText())
        rebuild(true);
}

void MarkdownLiteModel::setMaxChars(int chars)
{
    chars = std::max(0, chars);
    if (chars == m_maxChars)
        return;
    m_maxChars = chars;
    Q_EMIT inputsChanged();
    if (updateShownText())
        rebuild(true);
}

// Returns whether the visible part changed, which is what calls for a rebuild; the cut flag is
// reported on its own. With two lines allowed, a two-line text that gains a third shows the same
// rows, so the result is false, yet cutChanged is sent.
bool MarkdownLiteModel::updateShownText()
{
    const qsizetype length = mdBoundedLength(m_text, m_maxLines, m_maxChars);
    const bool changed = length != m_shownText.size() || QStringView(m_text).first(length) != m_shownText;
    if (changed)
        m_shownText = m_text.first(length);
    const bool cut = length < m_text.size();
    if (cut != m_cut) {
        m_cut = cut;
        Q_EMIT cutChanged();
    }
    return changed;
}

// Copies the text as it was set, markers and the part beyond the bounds included, not what the
// rows show.
void MarkdownLiteModel::copyText() const
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_text);
}

VANDREL_MD_SETTER(setFontSize, m_fontSize, qreal)
VANDREL_MD_SETTER(setTextScale, m_textScale, qreal)
VANDREL_MD_SETTER(setLineHeight, m_lineHeight, qreal)
VANDREL_MD_SETTER(setTextColor, m_textColor, const QColor&)
VANDREL_MD_SETTER(setLinkColor, m_linkColor, const QColor&)
VANDREL_MD_SETTER(setCustomLinkStyle, m_customLinkStyle, bool)
VANDREL_MD_SETTER(setLinkUnderline, m_linkUnderline, bool)
VANDREL_MD_SETTER(setLinkifyBareUrls, m_linkifyBareUrls, bool)
VANDREL_MD_SETTER(setInteractiveLinks, m_interactiveLinks, bool)
VANDREL_MD_SETTER(setWrapLinkCells, m_wrapLinkCells, bool)
VANDREL_MD_SETTER(setHandlesLinkTaps, m_handlesLinkTaps, bool)

#undef VANDREL_MD_SETTER

void MarkdownLiteModel::setLinkFilter(const QJSValue& filter)
{
    // The filter is asked when links are built, so one whose answer depends on outside state is
    // not asked again until the next rebuild.
    if (m_linkFilter.strictlyEquals(filter))
        return;
    m_linkFilter = filter;
    Q_EMIT inputsChanged();
    rebuild();
}

// Token 0 stands for no link, here and in the runs, so it reads as an empty string.
QString MarkdownLiteModel::hoveredLink() const { return m_hovered ? mdTokenHref(m_hovered) : QString(); }

QString MarkdownLiteModel::pressedLink() const { return m_pressed ? mdTokenHref(m_pressed) : QString(); }

void MarkdownLiteModel::setUrlLauncher(std::function<bool(const QUrl&)> launcher)
{
    m_launcher = std::move(launcher);
}

void MarkdownLiteModel::setTextMeasurer(std::unique_ptr<MarkdownTextMeasurer> measurer)
{
    // A null measurer is ignored, since contentWidthsOf uses m_measurer without a check. Widths
    // already measured stay in the rows' caches, so a measurer belongs in place before the first
    // width is asked.
    if (measurer)
        m_measurer = std::move(measurer);
}

bool MarkdownLiteModel::filterAllows(const MarkdownLinkActivation& activation) const
{
    if (!m_linkFilter.isCallable())
        return true;
    QJSValue filter = m_linkFilter;
    const QJSValue verdict =
        filter.call({QJSValue(activation.url), QJSValue(markdownLinkKindName(activation.kind))});
    // Only an explicit false refuses; nothing (or an error in the filter) lets the link be.
    return !(verdict.isBool() && !verdict.toBool());
}

// Splits a text into runs and gives each link that may react a token. A link is known by its
// scope, its place and its activation, so one that is still there after a rebuild finds its old
// token, and with it any hover or press. The runs' texts joined make `plain`.
MarkdownLiteModel::ShownText MarkdownLiteModel::buildText(const QString& text, const QString& scope,
                                                          bool linkify, qsizetype offset)
{
    ShownText shown;
    const QList<MdInlineRun> runs = markdownInlineRuns(text, linkify);
    shown.runs.reserve(runs.size());
    for (const MdInlineRun& run : runs) {
        ShownRun entry{.run = run, .token = 0};
        shown.plain += run.text;
        // A run that fails here keeps token 0: it still looks like a link, but htmlOf gives it no
        // href. The filter is asked only for link runs, and only while links are interactive.
        if (run.kind == MdInlineRun::Kind::link && m_interactiveLinks && filterAllows(run.activation)
            && (run.activation.kind == MarkdownLinkKind::bare || isHttpMarkdownUrl(run.activation.url))) {
            // Places count from the start of the whole block: a link at 5 to 20 in a piece that
            // begins at 3000 is 3005 to 3020. Without the offset, equal links at the same place in
            // two pieces would share a token.
            const MarkdownLinkDescriptor descriptor{.scope = scope,
                                                    .start = run.start + offset,
                                                    .end = run.end + offset,
                                                    .activation = run.activation};
            auto found = m_tokens.constFind(descriptor);
            // Both maps get the pair together, as tokenOf and the forgetting rely on it. The
            // counter only goes up, so an href left over in an old view is not taken for a newer
            // link.
            if (found == m_tokens.constEnd()) {
                found = m_tokens.insert(descriptor, m_nextToken);
                m_descriptors.insert(m_nextToken, descriptor);
                ++m_nextToken;
            }
            entry.token = found.value();
            shown.tokens.insert(entry.token);
            m_seen.insert(descriptor);
        }
        shown.runs.append(std::move(entry));
    }
    return shown;
}

// Makes rows from block `from` on; a long text becomes several rows with the same blockNumber, so
// row and block numbers differ. Links and cells are not built yet: a text rebuild first compares
// these rows with the old ones and calls buildShown only where it must.
QList<MarkdownLiteModel::ShownBlock> MarkdownLiteModel::shownBlocksOf(const QList<MdBlock>& blocks,
                                                                      qsizetype from) const
{
    const QList<MdBlockLayout> layout = layoutMdBlocks(blocks, from);
    QList<ShownBlock> shown;
    shown.reserve(layout.size());
    for (qsizetype i = from; i < blocks.size(); ++i) {
        const MdBlock& block = blocks.at(i);
        const QString* text = nullptr;
        if (const auto* paragraph = std::get_if<MdParagraph>(&block))
            text = &paragraph->text;
        else if (const auto* heading = std::get_if<MdHeading>(&block))
            text = &heading->text;
        else if (const auto* code = std::get_if<MdCode>(&block))
            text = &code->text;
        // Tables are not split into pieces, and they have to leave the loop here because `text` is
        // still null for them.
        if (const auto* table = std::get_if<MdTable>(&block)) {
            shown.append(
                ShownBlock{.block = mdShownTable(*table), .layout = layout.at(i - from), .blockNumber = i});
            continue;
        }
        const QList<MarkdownTextPiece> pieces = markdownParagraphPieces(*text);
        // A block in one piece keeps wholeText null, by which the prompt role knows to use the
        // paragraph's own text.
        if (pieces.size() == 1) {
            shown.append(ShownBlock{.block = block, .layout = layout.at(i - from), .blockNumber = i});
            continue;
        }
        const auto pieceOf = [&block](const QString& piece) -> MdBlock {
            if (const auto* paragraph = std::get_if<MdParagraph>(&block))
                return MdParagraph{.text = piece, .bullet = paragraph->bullet};
            if (const auto* heading = std::get_if<MdHeading>(&block))
                return MdHeading{.text = piece, .level = heading->level};
            return MdCode{.text = piece};
        };
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            // Of three pieces, the first keeps the block's gap and the third its prompt flag; the
            // middle one has neither.
            MdBlockLayout pieceLayout = layout.at(i - from);
            // The pieces of one block stand as close as its lines; a bullet's prompt button
            // follows its last piece.
            if (p > 0)
                pieceLayout.gapBefore = 0;
            if (p + 1 < pieces.size())
                pieceLayout.quickPrompt = false;
            shown.append(ShownBlock{.block = pieceOf(text->sliced(pieces.at(p).start, pieces.at(p).length)),
                                    .layout = pieceLayout,
                                    .blockNumber = i,
                                    .pieceOffset = pieces.at(p).start,
                                    .wholeText = *text});
        }
    }
    return shown;
}

// Fills in the texts, cells and tokens of a row that so far holds only its source. It marks the
// links it meets as seen, so rebuild runs it after m_seen is cleared and before links are
// forgotten.
void MarkdownLiteModel::buildShown(ShownBlock& shown)
{
    // The scope sets apart equal links in different places: the cell in row 0, column 1 of block 3
    // has block:3:table:0:1, and the header cell above it block:3:table:-1:1.
    const QString scope = QStringLiteral("block:") + QString::number(shown.blockNumber);
    if (const auto* heading = std::get_if<MdHeading>(&shown.block)) {
        // Without bare links a heading shows as written, markers and all.
        if (m_linkifyBareUrls) {
            shown.text = buildText(heading->text, scope, true, shown.pieceOffset);
        } else {
            shown.text.runs.append(ShownRun{.run = MdInlineRun{.text = heading->text}, .token = 0});
            shown.text.plain = heading->text;
        }
    } else if (const auto* paragraph = std::get_if<MdParagraph>(&shown.block)) {
        shown.text = buildText(paragraph->text, scope, m_linkifyBareUrls, shown.pieceOffset);
    } else if (const auto* code = std::get_if<MdCode>(&shown.block)) {
        shown.text.plain = code->text;
    } else if (const auto* table = std::get_if<MdTable>(&shown.block)) {
        const QString tableScope = scope + QStringLiteral(":table:");
        shown.headerCells = buildTableRow(table->header, tableScope + QStringLiteral("-1:"));
        for (qsizetype row = 0; row < table->rows.size(); ++row)
            shown.bodyCells.append(
                buildTableRow(table->rows.at(row), tableScope + QString::number(row) + u':'));
        // Entry 0 is the header and entry r + 1 is body row r, an order growTable and
        // restyleRowsOf count on.
        shown.tableRowRevisions = QList<int>(table->rows.size() + 1, 0);
    }
    // One set for text and cells together lets restyleRowsOf pass over a row with a single look,
    // and rebuild collect the links of a row that goes.
    shown.tokens = shown.text.tokens;
    for (const ShownText& cell : std::as_const(shown.headerCells))
        shown.tokens.unite(cell.tokens);
    for (const QList<ShownText>& row : std::as_const(shown.bodyCells)) {
        for (const ShownText& cell : row)
            shown.tokens.unite(cell.tokens);
    }
}

QList<MarkdownLiteModel::ShownText> MarkdownLiteModel::buildTableRow(const QStringList& cells,
                                                                     const QString& scope)
{
    QList<ShownText> row;
    row.reserve(cells.size());
    for (qsizetype column = 0; column < cells.size(); ++column)
        row.append(buildText(cells.at(column), scope + QString::number(column), m_linkifyBareUrls));
    return row;
}

// Carries a shown table over to its new version. Say three rows were shown, the third is rewritten
// and a fourth comes: two stay, the third's links go to `leaving` and its revision rises by one,
// and the fourth starts at 0. The header cells move over unread, so this is only for tables that
// tableGrewInto accepted. `old` is left hollow and must be replaced afterwards.
void MarkdownLiteModel::growTable(ShownBlock& next, ShownBlock& old, qsizetype keptRows, QSet<int>& leaving)
{
    const auto& table = std::get<MdTable>(next.block);
    const auto& before = std::get<MdTable>(old.block);
    // The rows the parse kept are the same; only those after them are compared.
    qsizetype stayed = std::clamp<qsizetype>(keptRows, 0, std::min(table.rows.size(), before.rows.size()));
    while (stayed < table.rows.size() && stayed < before.rows.size()
           && table.rows.at(stayed) == before.rows.at(stayed))
        ++stayed;
    const QString tableScope =
        QStringLiteral("block:") + QString::number(next.blockNumber) + QStringLiteral(":table:");
    // The old row goes: its cells, revisions and measures move over, so the rows that stayed
    // cost nothing however many there are.
    next.tokens = std::move(old.tokens);
    for (qsizetype row = stayed; row < before.rows.size(); ++row) {
        // Taking out a dropped row's tokens leaves the rows that stayed complete: the scope names
        // the row, so no two rows share a token.
        for (const ShownText& cell : old.bodyCells.at(row)) {
            next.tokens.subtract(cell.tokens);
            leaving.unite(cell.tokens);
        }
    }
    next.headerCells = std::move(old.headerCells);
    next.bodyCells = std::move(old.bodyCells);
    next.bodyCells.resize(stayed);
    next.tableRowRevisions = std::move(old.tableRowRevisions);
    QList<int>& revisions = next.tableRowRevisions;
    const qsizetype hadRows = revisions.size() - 1;
    // One entry for the header and one for each row that exists both before and after; additional
    // rows are appended in the loop below.
    revisions.resize(std::min(hadRows, table.rows.size()) + 1);
    for (qsizetype row = stayed; row < table.rows.size(); ++row) {
        QList<ShownText> cells = buildTableRow(table.rows.at(row), tableScope + QString::number(row) + u':');
        for (const ShownText& cell : std::as_const(cells))
            next.tokens.unite(cell.tokens);
        next.bodyCells.append(std::move(cells));
        // A row that changed is drawn again; a new one is drawn anyway.
        if (row < hadRows)
            ++revisions[row + 1];
        else
            revisions.append(0);
    }
    next.rowWidths = std::move(old.rowWidths);
    // Each entry holds the widest cells from the header down to its row, so entries past the last
    // row that stayed still count rows that are gone. With two rows kept, three entries remain.
    if (next.rowWidths.widest.size() > stayed + 1)
        next.rowWidths.widest.resize(stayed + 1);
    // The table's measures are read again.
    next.htmlRevision = old.htmlRevision + 1;
}

// Links no longer shown lose their reaction, and with it any hover or press.
void MarkdownLiteModel::forgetUnseenLinks()
{
    // Fits a full rebuild only, where each shown link was built and marked since m_seen was
    // cleared. Erasing gives the next position, so the loop steps on by itself only when it keeps
    // a link.
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (m_seen.contains(it.key())) {
            ++it;
            continue;
        }
        m_descriptors.remove(it.value());
        if (m_hovered == it.value())
            m_hovered = 0;
        if (m_pressed == it.value())
            m_pressed = 0;
        it = m_tokens.erase(it);
    }
}

// The counterpart for a text rebuild. Rows that were kept are not built again, so their links are
// missing from m_seen and must not be judged by it; only links of rows that went are looked at.
void MarkdownLiteModel::forgetUnseenOf(const QSet<int>& leaving)
{
    for (const int token : leaving) {
        const auto descriptor = m_descriptors.constFind(token);
        if (descriptor == m_descriptors.constEnd() || m_seen.contains(descriptor.value()))
            continue;
        m_tokens.remove(descriptor.value());
        m_descriptors.erase(descriptor);
        if (m_hovered == token)
            m_hovered = 0;
        if (m_pressed == token)
            m_pressed = 0;
    }
}

void MarkdownLiteModel::rebuild(bool textOnly)
{
    if (!m_complete)
        return;
    const QList<MdBlock>& blocks = m_parser.parse(m_shownText);
    m_seen.clear();
    if (!textOnly) {
        QList<ShownBlock> next = shownBlocksOf(blocks, 0);
        beginResetModel();
        m_blocks.clear();
        for (ShownBlock& shown : next)
            buildShown(shown);
        m_blocks = std::move(next);
        // Done before the reset ends, since views read hover, press and html again from then on.
        forgetUnseenLinks();
        endResetModel();
        bumpHtml();
        return;
    }

    // A text that grows (an answer as it streams) changes its last rows only: the rows before
    // them keep their shown texts and their views, and the rest are made anew, so no view reads
    // its text or lays it out again unless what it shows changed. The blocks the parse kept show
    // as they did, so their rows stay without a look and only the rows after them are made and
    // compared: a delta costs what it brings, not what came before it.
    const qsizetype keptBlocks = m_parser.keptBlocks();
    // Rows are matched by block number because a block can fill several: with rows of blocks 0, 1,
    // 1, 2 and two blocks kept, base is 3.
    qsizetype base = m_blocks.size();
    while (base > 0 && m_blocks.at(base - 1).blockNumber >= keptBlocks)
        --base;
    // Row `base + k` of the text is next[k].
    QList<ShownBlock> next = shownBlocksOf(blocks, keptBlocks);
    const qsizetype total = base + next.size();
    const qsizetype common = std::min(m_blocks.size(), total);
    // Rows past the kept blocks may still be the same, such as the earlier pieces of a long
    // paragraph that grows at its end, so they are compared up to the first that differs.
    qsizetype kept = base;
    while (kept < common && m_blocks.at(kept).sameSource(next.at(kept - base)))
        ++kept;
    // A table that grows a row keeps the rows that stayed, with their cells and measures.
    const bool tableGrew = kept < common && m_blocks.at(kept).tableGrewInto(next.at(kept - base));
    // The links of the rows that go lose their reaction unless a row made now shows them too.
    QSet<int> leaving;
    // The growing table is left out: growTable adds the links of its changed rows only, since
    // those of the rows that stayed are not built again and would look unseen.
    for (qsizetype i = kept; i < m_blocks.size(); ++i) {
        if (!(tableGrew && i == kept))
            leaving.unite(m_blocks.at(i).tokens);
    }
    for (qsizetype i = kept; i < total; ++i) {
        ShownBlock& shown = next[i - base];
        if (tableGrew && i == kept) {
            // The parser's row count is used only for the first block it did not keep; in a later
            // table the rows are compared from the start.
            const qsizetype keptRows =
                shown.blockNumber == keptBlocks ? std::max<qsizetype>(0, m_parser.keptTableRows()) : 0;
            growTable(shown, m_blocks[i], keptRows, leaving);
        } else {
            buildShown(shown);
        }
    }
    // The row that grew (the last piece of a paragraph as an answer streams, a table) keeps its
    // view: its text changes in place, which costs a layout of that text and no new view.
    qsizetype updated = kept;
    // growTable has emptied the old row, so the order of this test matters: the table is let
    // through before grewInPlace would read that row. The new row takes the hollow one's place
    // before dataChanged makes a view read it.
    while (updated < common
           && ((tableGrew && updated == kept) || m_blocks.at(updated).grewInPlace(next.at(updated - base)))) {
        m_blocks[updated] = std::move(next[updated - base]);
        ++updated;
    }
    if (updated > kept)
        Q_EMIT dataChanged(index(int(kept)), index(int(updated - 1)));
    kept = updated;
    // What is left is a tail to remove and a tail to insert, each announced with inclusive bounds
    // before the list changes, as Qt's models need. With 5 rows, 3 kept and 6 wanted, rows 3 to 4
    // go and 3 to 5 come.
    if (kept < m_blocks.size()) {
        beginRemoveRows(QModelIndex(), int(kept), int(m_blocks.size() - 1));
        m_blocks.resize(kept);
        endRemoveRows();
    }
    forgetUnseenOf(leaving);
    if (kept < total) {
        beginInsertRows(QModelIndex(), int(kept), int(total - 1));
        for (qsizetype i = kept; i < total; ++i)
            m_blocks.append(std::move(next[i - base]));
        endInsertRows();
    }
}

void MarkdownLiteModel::bumpHtml()
{
    ++m_htmlRevision;
    Q_EMIT htmlRevisionChanged();
}

// The size before m_textScale, which is applied where pixels are needed. With a font size of 15,
// headings of levels 1 and 2 get 17 and deeper ones 16; supplemental blocks stay at 14 whatever
// m_fontSize is.
qreal MarkdownLiteModel::blockDesignSize(const ShownBlock& block) const
{
    if (const auto* heading = std::get_if<MdHeading>(&block.block)) {
        if (block.layout.supplementalHeading)
            return 14;
        return m_fontSize + (heading->level <= 2 ? 2 : 1);
    }
    if (block.layout.supplementalText)
        return 14;
    return m_fontSize;
}

QColor MarkdownLiteModel::blockColor(const ShownBlock& block) const
{
    return block.layout.supplementalHeading || block.layout.supplementalText ? kMdMutedColor : m_textColor;
}

// Written afresh on each call, because link colours and underlines depend on the current hover and
// press. The body text's colour is left out and given by BlockColorRole.
QString MarkdownLiteModel::htmlOf(const ShownText& text, qreal designSize) const
{
    const qreal pixelSize = designSize * m_textScale;
    QString html;
    html += QStringLiteral("<div style=\"white-space:pre-wrap;");
    if (m_lineHeight > 0)
        html += QStringLiteral("line-height:%1px;").arg(qRound(m_lineHeight * pixelSize));
    html += QStringLiteral("\">");
    for (const ShownRun& shown : text.runs) {
        const MdInlineRun& run = shown.run;
        const QString escaped = mdEscapedHtml(run.text);
        switch (run.kind) {
        case MdInlineRun::Kind::plain:
            if (run.bold)
                html +=
                    QStringLiteral("<span style=\"font-weight:600\">") + escaped + QStringLiteral("</span>");
            else
                html += escaped;
            break;
        case MdInlineRun::Kind::code:
            html +=
                QStringLiteral("<span style=\"font-family:monospace;font-size:%1px;background-color:%2\">")
                    .arg(qMax(1, qRound((designSize - 1) * m_textScale)))
                    .arg(mdCssColor(kMdCodeBackground))
                + escaped + QStringLiteral("</span>");
            break;
        case MdInlineRun::Kind::link: {
            // The caller's style, or the accent with an underline; pressed links darken, hovered
            // ones underline.
            const QColor base = m_customLinkStyle ? m_linkColor : kMdAccentLink;
            // A link without a token and the state of nothing pressed are both 0, so without the
            // test for 0 each such link would look pressed.
            const bool pressed = shown.token != 0 && shown.token == m_pressed;
            const bool hovered = shown.token != 0 && shown.token == m_hovered;
            const QColor colour = pressed ? mdBlend(base, kMdPressTarget, 0.18) : base;
            // The accent style is underlined at all times, so a hover adds nothing there; a custom
            // style without underline gets one while hovered.
            const bool underline = hovered || (m_customLinkStyle ? m_linkUnderline : true);
            const QString style =
                QStringLiteral("color:%1;text-decoration:%2;%3")
                    .arg(mdCssColor(colour), underline ? QStringLiteral("underline") : QStringLiteral("none"),
                         run.bold ? QStringLiteral("font-weight:600;") : QString());
            if (shown.token != 0)
                html += QStringLiteral("<a href=\"%1\" style=\"%2\">").arg(mdTokenHref(shown.token), style)
                        + escaped + QStringLiteral("</a>");
            else
                html +=
                    QStringLiteral("<span style=\"%1\">").arg(style) + escaped + QStringLiteral("</span>");
            break;
        }
        }
    }
    html += QStringLiteral("</div>");
    return html;
}

// `revision` has no part in the result: a QML binding that passes a revision property is evaluated
// again when that property changes. The other methods that ignore such a parameter work alike.
QString MarkdownLiteModel::blockHtml(int block, int revision) const
{
    Q_UNUSED(revision);
    if (block < 0 || block >= m_blocks.size())
        return QString();
    const ShownBlock& shown = m_blocks.at(block);
    return htmlOf(shown.text, blockDesignSize(shown));
}

// Start and end are positions in the shown text, without the markdown markers and with the end
// exclusive: for a link on the second word of "see docs now" they are 4 and 8. Links without a
// token are left out, but their text still counts.
QVariantList MarkdownLiteModel::blockLinks(int block, int revision) const
{
    Q_UNUSED(revision);
    QVariantList links;
    if (block < 0 || block >= m_blocks.size())
        return links;
    qsizetype at = 0;
    for (const ShownRun& shown : m_blocks.at(block).text.runs) {
        const qsizetype end = at + shown.run.text.size();
        if (shown.token != 0)
            links.append(QVariantMap{{QStringLiteral("href"), mdTokenHref(shown.token)},
                                     {QStringLiteral("text"), shown.run.text},
                                     {QStringLiteral("start"), static_cast<int>(at)},
                                     {QStringLiteral("end"), static_cast<int>(end)}});
        at = end;
    }
    return links;
}

// Row -1 is the header. A block that is no table has no cells and so gives null, as does an index
// out of range. The pointer reaches into m_blocks and holds only until the rows change.
const MarkdownLiteModel::ShownText* MarkdownLiteModel::cellAt(int block, int row, int column) const
{
    if (block < 0 || block >= m_blocks.size())
        return nullptr;
    const ShownBlock& shown = m_blocks.at(block);
    const QList<ShownText>* cells = nullptr;
    if (row == -1)
        cells = &shown.headerCells;
    else if (row >= 0 && row < shown.bodyCells.size())
        cells = &shown.bodyCells.at(row);
    if (cells == nullptr || column < 0 || column >= cells->size())
        return nullptr;
    return &cells->at(column);
}

QString MarkdownLiteModel::cellHtml(int block, int row, int column, int revision) const
{
    Q_UNUSED(revision);
    const ShownText* cell = cellAt(block, row, column);
    return cell ? htmlOf(*cell, blockDesignSize(m_blocks.at(block))) : QString();
}

// Where a plain bullet has to start to sit level with the rich text beside it. With a line of 24
// and a face that needs 18.4, the room is 19 and the top 5.
qreal MarkdownLiteModel::bulletMarkerTop(int block, const QFont& font) const
{
    if (block < 0 || block >= m_blocks.size() || m_lineHeight <= 0)
        return 0;
    // The rich text sets a line of a fixed height at its foot: the room the line's face needs,
    // rounded up to whole pixels, stands at the bottom of it. A plain text starts at the top.
    const int line = qRound(m_lineHeight * blockDesignSize(m_blocks.at(block)) * m_textScale);
    const QFontMetricsF metrics(font);
    return line - std::ceil(metrics.ascent() + metrics.descent() + qMax(metrics.leading(), 0.0));
}

std::optional<MarkdownLiteModel::CellLine> MarkdownLiteModel::cellLine(int block, int row, int column) const
{
    const ShownText* cell = cellAt(block, row, column);
    if (!cell)
        return std::nullopt;
    const qreal pixelSize = blockDesignSize(m_blocks.at(block)) * m_textScale;
    // The measure is kept with the cell and holds for one pixel size; cells that growTable moves
    // over bring theirs along.
    if (cell->line.pixelSize == pixelSize)
        return cell->line;
    // A line is as tall as the faces it uses: digits alone take the primary face, whose ascent
    // is smaller than the CJK face's, so the first baseline of a cell depends on its text.
    QFont font = QGuiApplication::font();
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(row < 0 ? QFont::DemiBold : QFont::Normal);
    // Only the first line is asked for, so the text is cut to 256 code units to bound the cost. An
    // empty cell is measured as a space, so it still has a line's height.
    QTextLayout layout(cell->plain.isEmpty() ? QStringLiteral(" ") : cell->plain.left(256), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return std::nullopt;
    cell->line = {line.ascent(), std::ceil(line.ascent() + line.descent() + qMax(line.leading(), 0.0)),
                  pixelSize};
    return cell->line;
}

qreal MarkdownLiteModel::cellBaseline(int block, int row, int column, int revision) const
{
    Q_UNUSED(revision);
    const std::optional<CellLine> line = cellLine(block, row, column);
    if (!line)
        return 0;
    if (m_lineHeight <= 0)
        return line->ascent;
    // A line of a fixed height holds its faces' room at its foot (as bulletMarkerTop reads it).
    const int fixed = qRound(m_lineHeight * line->pixelSize);
    // With a line height of 1.5 and 16 px text the line is 24; a face with room 19 and ascent 14.5
    // then has its baseline at 24 - 19 + 14.5 = 19.5.
    return fixed - line->room + line->ascent;
}

qreal MarkdownLiteModel::rowBaseline(int block, int row, int revision) const
{
    if (block < 0 || block >= m_blocks.size())
        return 0;
    const ShownBlock& shown = m_blocks.at(block);
    const qsizetype columns = row == -1                                  ? shown.headerCells.size()
                              : row >= 0 && row < shown.bodyCells.size() ? shown.bodyCells.at(row).size()
                                                                         : 0;
    // The lowest baseline is the one the other cells can be moved down to: of 19.5 and 21 it is
    // 21, which leaves the first 1.5 to go. A row that does not exist gives 0.
    qreal lowest = 0;
    for (qsizetype column = 0; column < columns; ++column)
        lowest = qMax(lowest, cellBaseline(block, row, int(column), revision));
    return lowest;
}

// Tells whether the cell needs no rich text: no bold, no code and no link, not even one without a
// token, as that is still coloured. An empty or missing cell counts as plain.
bool MarkdownLiteModel::cellIsPlain(int block, int row, int column, int revision) const
{
    Q_UNUSED(revision);
    const ShownText* cell = cellAt(block, row, column);
    if (!cell)
        return true;
    return std::all_of(cell->runs.cbegin(), cell->runs.cend(), [](const ShownRun& shown) {
        return shown.run.kind == MdInlineRun::Kind::plain && !shown.run.bold;
    });
}

// Puts a plain text where the rich text's line would stand: a line of 24 with room 19 starts at 5.
// A face that needs more than the line, say 26, gives 0 here and 26 from cellPlainHeight. Without
// a fixed line height both give 0.
qreal MarkdownLiteModel::cellPlainTop(int block, int row, int column, int revision) const
{
    Q_UNUSED(revision);
    const std::optional<CellLine> line = m_lineHeight > 0 ? cellLine(block, row, column) : std::nullopt;
    return line ? qMax<qreal>(0, qRound(m_lineHeight * line->pixelSize) - line->room) : 0;
}

qreal MarkdownLiteModel::cellPlainHeight(int block, int row, int column, int revision) const
{
    Q_UNUSED(revision);
    const std::optional<CellLine> line = m_lineHeight > 0 ? cellLine(block, row, column) : std::nullopt;
    return line ? qMax<qreal>(qRound(m_lineHeight * line->pixelSize), line->room) : 0;
}

QString MarkdownLiteModel::cellPlainText(int block, int row, int column) const
{
    const ShownText* cell = cellAt(block, row, column);
    return cell ? cell->plain : QString();
}

bool MarkdownLiteModel::cellWraps(int block, int row, int column) const
{
    // Header cells never wrap. The test reads the cell's markdown and not its built runs, so the
    // link filter has no say in it.
    if (!m_wrapLinkCells || row < 0 || block < 0 || block >= m_blocks.size())
        return false;
    const auto* table = std::get_if<MdTable>(&m_blocks.at(block).block);
    if (table == nullptr || row >= table->rows.size() || column < 0 || column >= table->rows.at(row).size())
        return false;
    return containsInteractiveMarkdownLink(table->rows.at(row).at(column), m_linkifyBareUrls);
}

QVariantList MarkdownLiteModel::tableAligns(int block) const
{
    QVariantList aligns;
    if (block < 0 || block >= m_blocks.size())
        return aligns;
    if (const auto* table = std::get_if<MdTable>(&m_blocks.at(block).block)) {
        for (const MdTableAlign align : table->aligns) {
            aligns << (align == MdTableAlign::center  ? QStringLiteral("center")
                       : align == MdTableAlign::right ? QStringLiteral("right")
                                                      : QStringLiteral("left"));
        }
    }
    return aligns;
}

namespace {

QVariantList mdVariantList(const QList<qreal>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const qreal value : values)
        list.append(value);
    return list;
}

} // namespace

QVariantList MarkdownLiteModel::tableContentWidths(int block) const
{
    return mdVariantList(contentWidthsOf(block));
}

QVariantList MarkdownLiteModel::tableColumnWidths(int block, qreal availableWidth) const
{
    // A negative width stands for none given.
    return mdVariantList(columnWidthsOf(block, availableWidth < 0 ? std::optional<qreal>()
                                                                  : std::optional<qreal>(availableWidth)));
}

QList<qreal> MarkdownLiteModel::contentWidthsOf(int block) const
{
    if (block < 0 || block >= m_blocks.size())
        return {};
    const ShownBlock& shown = m_blocks.at(block);
    const auto* table = std::get_if<MdTable>(&shown.block);
    if (table == nullptr)
        return {};
    const MarkdownTableMeasure measure{.pixelSize = blockDesignSize(shown) * m_textScale,
                                       .wrapLinkCells = m_wrapLinkCells,
                                       .linkifyBareUrls = m_linkifyBareUrls};
    // Each row is measured once for a measure: a table that grows measures its new rows only.
    ShownBlock::RowWidths& cache = shown.rowWidths;
    if (cache.pixelSize != measure.pixelSize || cache.wrapLinkCells != measure.wrapLinkCells
        || cache.linkifyBareUrls != measure.linkifyBareUrls) {
        cache = ShownBlock::RowWidths{.widest = {},
                                      .pixelSize = measure.pixelSize,
                                      .wrapLinkCells = measure.wrapLinkCells,
                                      .linkifyBareUrls = measure.linkifyBareUrls};
    }
    // Entry 0 is the header and entry r + 1 the widest of the header and rows 0 to r. A column
    // with header 40 and cells 60 and 30 holds 40, 60, 60, so the last entry is the answer, and a
    // new row needs only that entry and its own widths.
    if (cache.widest.isEmpty())
        cache.widest.append(markdownTableRowWidths(table->header, true, *m_measurer, measure));
    for (qsizetype row = cache.widest.size() - 1; row < table->rows.size(); ++row) {
        const QList<qreal> cells = markdownTableRowWidths(table->rows.at(row), false, *m_measurer, measure);
        QList<qreal> widest = cache.widest.last();
        // The header sets the number of columns: cells beyond it are passed over, and a short row
        // leaves the other columns as they were.
        for (qsizetype column = 0; column < widest.size() && column < cells.size(); ++column)
            widest[column] = qMax(widest.at(column), cells.at(column));
        cache.widest.append(std::move(widest));
    }
    // Rounded up so that a column is not narrower than its widest cell: 60.2 becomes 61. The cache
    // keeps the exact values.
    QList<qreal> widths = cache.widest.last();
    for (qreal& width : widths)
        width = std::ceil(width);
    return widths;
}

QList<int> MarkdownLiteModel::tableRowRevisions(int block) const
{
    if (block < 0 || block >= m_blocks.size() || !std::holds_alternative<MdTable>(m_blocks.at(block).block))
        return {};
    return m_blocks.at(block).tableRowRevisions;
}

QList<qreal> MarkdownLiteModel::columnWidthsOf(int block, std::optional<qreal> availableWidth) const
{
    return markdownTableColumnWidths(contentWidthsOf(block), availableWidth);
}

int MarkdownLiteModel::tokenOf(const QString& href) const
{
    // An href not written by mdTokenHref, or one whose link was forgotten meanwhile, gives 0, so
    // an event from an outdated view counts as no link.
    if (!href.startsWith(QLatin1String("md:")))
        return 0;
    bool ok = false;
    const int token = QStringView(href).mid(3).toInt(&ok);
    return ok && m_descriptors.contains(token) ? token : 0;
}

void MarkdownLiteModel::setHovered(const QString& href, bool entering)
{
    const int token = tokenOf(href);
    if (token == 0)
        return;
    // Leaving clears only the link that is still hovered: if entering 8 is told before leaving 7,
    // the late leave finds 8 hovered and keeps it.
    const int next = entering ? token : (m_hovered == token ? 0 : m_hovered);
    if (next == m_hovered)
        return;
    const int before = m_hovered;
    m_hovered = next;
    restyleRowsOf(before, next);
}

void MarkdownLiteModel::setPressed(const QString& href)
{
    const int token = href.isEmpty() ? 0 : tokenOf(href);
    if (token == m_pressed)
        return;
    const int before = m_pressed;
    m_pressed = token;
    restyleRowsOf(before, token);
}

// Redraws only what shows the link that lost the state or the one that gained it. The callers set
// m_hovered or m_pressed first, because views answer dataChanged by reading html that depends on
// them. hoverChanged is sent for presses too.
void MarkdownLiteModel::restyleRowsOf(int before, int after)
{
    const auto holds = [before, after](const QSet<int>& tokens) {
        return (before != 0 && tokens.contains(before)) || (after != 0 && tokens.contains(after));
    };
    for (qsizetype row = 0; row < m_blocks.size(); ++row) {
        ShownBlock& shown = m_blocks[row];
        if (!holds(shown.tokens))
            continue;
        ++shown.htmlRevision;
        // A table redraws the rows of its own that show them.
        for (qsizetype line = 0; line < shown.tableRowRevisions.size(); ++line) {
            const QList<ShownText>& cells = line == 0 ? shown.headerCells : shown.bodyCells.at(line - 1);
            if (std::any_of(cells.begin(), cells.end(),
                            [&holds](const ShownText& cell) { return holds(cell.tokens); }))
                ++shown.tableRowRevisions[line];
        }
        Q_EMIT dataChanged(index(int(row)), index(int(row)), {HtmlRole, HtmlRevisionRole});
    }
    Q_EMIT hoverChanged();
}

void MarkdownLiteModel::activate(const QString& href)
{
    if (!m_interactiveLinks)
        return;
    const int token = tokenOf(href);
    if (token == 0)
        return;
    // Taken as a copy before the signal, since a handler may change the text and with it
    // m_descriptors.
    const MarkdownLinkActivation activation = m_descriptors.value(token).activation;
    if (m_handlesLinkTaps)
        Q_EMIT linkActivated(activation.url, markdownLinkKindName(activation.kind));
    else
        openMarkdownHttpUrl(activation.url, m_launcher);
}

// Lists the links that have a token in reading order: a row's own text, then a table's header,
// then its body row by row.
QList<MarkdownLinkDescriptor> MarkdownLiteModel::interactiveDescriptors() const
{
    QList<MarkdownLinkDescriptor> descriptors;
    for (const ShownBlock& block : m_blocks) {
        const auto collect = [this, &descriptors](const ShownText& text) {
            for (const ShownRun& run : text.runs) {
                if (run.token != 0)
                    descriptors.append(m_descriptors.value(run.token));
            }
        };
        collect(block.text);
        for (const ShownText& cell : block.headerCells)
            collect(cell);
        for (const QList<ShownText>& row : block.bodyCells) {
            for (const ShownText& cell : row)
                collect(cell);
        }
    }
    return descriptors;
}

QString MarkdownLiteModel::hrefOf(const MarkdownLinkDescriptor& descriptor) const
{
    const int token = m_tokens.value(descriptor);
    return token ? mdTokenHref(token) : QString();
}

} // namespace vandrel
