/*
 * Holds a rendered text as a flat list of blocks, with a selection kept in positions of that text.
 * `build` makes a `Content` without touching a model; `setContent` swaps it in under a model reset
 * and puts both ends of the selection at 0. The block lookups count on blocks sorted by start with
 * the first at 0. Later selection changes go through `select`, which clamps both ends.
 */
#include "host/reader/reader_text_model.h"

#include <QTextDocument>

#include <algorithm>

namespace vandrel {

LargeTextReaderTextModel::Content LargeTextReaderTextModel::build(const QString& text, qsizetype maxLineChars)
{
    Content content;
    content.rendered = LargeTextReaderMarkdownRenderer::render(text);
    content.blocks = LargeTextReaderMarkdownRenderer::viewBlocksOf(content.rendered.text, maxLineChars);
    return content;
}

int LargeTextReaderTextModel::rowCount(const QModelIndex& parent) const
{
    // An empty text still has one block after `setContent`, so it is `isEmpty` that gives the view
    // no rows.
    return parent.isValid() || isEmpty() ? 0 : blockCount();
}

QVariant LargeTextReaderTextModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case BlockStartRole:
        return blockStart(index.row());
    case BlockEndRole:
        return blockEnd(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> LargeTextReaderTextModel::roleNames() const
{
    return {{BlockStartRole, "blockStart"}, {BlockEndRole, "blockEnd"}};
}

void LargeTextReaderTextModel::setContent(Content content)
{
    beginResetModel();
    m_content = std::move(content);
    // Gives `blockAt` a block at or before each position in the text, and an empty text one block
    // to stand in.
    if (m_content.blocks.isEmpty() || m_content.blocks.first().start != 0)
        m_content.blocks.prepend({0, 0});
    m_anchor = m_cursor = 0;
    endResetModel();
    Q_EMIT contentChanged();
    Q_EMIT selectionChanged();
}

void LargeTextReaderTextModel::clear() { setContent({}); }

int LargeTextReaderTextModel::blockStart(int block) const
{
    if (block < 0 || block >= blockCount())
        return 0;
    return int(m_content.blocks.at(block).start);
}

int LargeTextReaderTextModel::blockEnd(int block) const
{
    if (block < 0 || block >= blockCount())
        return 0;
    if (block + 1 == blockCount())
        return characterCount();
    // For "hello\nworld" with the second block at 6, the first ends at 5; where a long line was
    // cut there is no line feed, so the end is `next` itself. The first test also keeps `next - 1`
    // from going below 0.
    const int next = int(m_content.blocks.at(block + 1).start);
    // A line feed between the two belongs to neither: it ends the line.
    return next > blockStart(block) && text().at(next - 1) == u'\n' ? next - 1 : next;
}

int LargeTextReaderTextModel::blockAt(int position) const
{
    // Finds the first block starting after the position and steps back one. With starts 0, 6 and
    // 12, position 6 gives block 1, and position 5, a line feed, gives block 0.
    const auto after = std::upper_bound(
        m_content.blocks.cbegin(), m_content.blocks.cend(), qsizetype(position),
        [](qsizetype at, const LargeTextReaderViewBlock& block) { return at < block.start; });
    return std::max(0, int(after - m_content.blocks.cbegin()) - 1);
}

void LargeTextReaderTextModel::fillBlock(QTextDocument& document, int block, int baseSize) const
{
    if (block < 0 || block >= blockCount()) {
        document.setPlainText(QString());
        return;
    }
    LargeTextReaderMarkdownRenderer::fillBlock(document, m_content.rendered,
                                               m_content.blocks.at(block).lineStart, blockStart(block),
                                               blockEnd(block), baseSize);
}

QString LargeTextReaderTextModel::textBetween(int start, int end) const
{
    start = std::clamp(start, 0, characterCount());
    // The lower bound is `start`, so a reversed pair gives an empty string, not a negative length.
    end = std::clamp(end, start, characterCount());
    return text().sliced(start, end - start);
}

int LargeTextReaderTextModel::clampedPosition(int position) const
{
    position = std::clamp(position, 0, characterCount());
    // A position inside a surrogate pair goes before it.
    if (position > 0 && position < characterCount() && text().at(position).isLowSurrogate()
        && text().at(position - 1).isHighSurrogate())
        --position;
    return position;
}

void LargeTextReaderTextModel::setCursorPosition(int position, bool keepAnchor)
{
    select(keepAnchor ? m_anchor : position, position);
}

void LargeTextReaderTextModel::select(int anchor, int cursor)
{
    anchor = clampedPosition(anchor);
    cursor = clampedPosition(cursor);
    // Compared after clamping, so a move past the end from the end emits nothing.
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    Q_EMIT selectionChanged();
}

} // namespace vandrel

#include "moc_reader_text_model.cpp"
