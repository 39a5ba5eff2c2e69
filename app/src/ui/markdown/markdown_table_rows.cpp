/*
 * Mirrors one block of a document model as a flat list of row revisions, plus the column measures
 * that go with it. Changes of document or block, and the document's own signals, run through
 * follow(), which brings the header revision and the rows up to date and ends in remeasure(). A
 * new available width goes straight to remeasure(), as it cannot alter a row's revision. Measures
 * are replaced together and announced by one signal.
 */
#include "ui/markdown/markdown_table_rows.h"

#include <numeric>

namespace vandrel {

namespace {

QVariantList tableRowsVariantList(const QList<qreal>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const qreal value : values)
        list.append(value);
    return list;
}

} // namespace

MarkdownTableRows::MarkdownTableRows(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MarkdownTableRows::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is one of the rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_revisions.size());
}

QVariant MarkdownTableRows::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != RevisionRole)
        return {};
    return m_revisions.at(index.row());
}

QHash<int, QByteArray> MarkdownTableRows::roleNames() const { return {{RevisionRole, "revision"}}; }

void MarkdownTableRows::setDocument(MarkdownLiteModel* document)
{
    if (document == m_document)
        return;
    // Drops every connection from the old document to this object, including the lambda's;
    // otherwise its changes would still run follow() here.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (m_document) {
        connect(m_document, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top, const QModelIndex& bottom) {
                    // A block is a row of the document, so changes to ranges that miss it are
                    // skipped. Resets, insertions and removals get no such test, because they can
                    // put different content at the same row number.
                    if (m_block >= top.row() && m_block <= bottom.row())
                        follow();
                });
        connect(m_document, &QAbstractItemModel::modelReset, this, &MarkdownTableRows::follow);
        connect(m_document, &QAbstractItemModel::rowsInserted, this, &MarkdownTableRows::follow);
        connect(m_document, &QAbstractItemModel::rowsRemoved, this, &MarkdownTableRows::follow);
    }
    Q_EMIT documentChanged();
    // Revisions count within one document: every row of another one is drawn again.
    beginResetModel();
    m_revisions.clear();
    endResetModel();
    // With -1 here, follow() announces the header even when the new document's header has the same
    // revision number as the old one's, say 3 and 3.
    m_headerRevision = -1;
    follow();
}

void MarkdownTableRows::setBlock(int block)
{
    if (block == m_block)
        return;
    m_block = block;
    Q_EMIT blockChanged();
    follow();
}

void MarkdownTableRows::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(width, m_availableWidth))
        return;
    m_availableWidth = width;
    Q_EMIT availableWidthChanged();
    remeasure();
}

QVariantList MarkdownTableRows::columnWidths() const { return tableRowsVariantList(m_columnWidths); }

QVariantList MarkdownTableRows::contentWidths() const { return tableRowsVariantList(m_contentWidths); }

qreal MarkdownTableRows::columnWidthAt(int column, int revision) const
{
    Q_UNUSED(revision);
    return column >= 0 && column < m_columnWidths.size() ? m_columnWidths.at(column) : 0;
}

qreal MarkdownTableRows::contentWidthAt(int column, int revision) const
{
    Q_UNUSED(revision);
    return column >= 0 && column < m_contentWidths.size() ? m_contentWidths.at(column) : 0;
}

QString MarkdownTableRows::alignAt(int column, int revision) const
{
    Q_UNUSED(revision);
    return column >= 0 && column < m_aligns.size() ? m_aligns.at(column).toString() : QStringLiteral("left");
}

qreal MarkdownTableRows::tableWidth() const
{
    return std::accumulate(m_columnWidths.begin(), m_columnWidths.end(), qreal(0));
}

qreal MarkdownTableRows::naturalWidth() const
{
    // Without a bound no spare space is shared out, so this is the sum of the minimum column
    // widths and does not depend on the available width.
    const QList<qreal> widths = markdownTableColumnWidths(m_contentWidths, std::nullopt);
    return std::accumulate(widths.begin(), widths.end(), qreal(0));
}

// The rows that stay keep their views; those whose revision moved are redrawn, the rest come
// and go at the end.
void MarkdownTableRows::follow()
{
    // The first revision is the header's; once it is taken off, position 0 is the first body row,
    // matching this model's row numbers. With no document both the header revision and the row
    // list fall back to 0 and empty.
    QList<int> next = m_document ? m_document->tableRowRevisions(m_block) : QList<int>();
    const int header = next.isEmpty() ? 0 : next.takeFirst();
    if (header != m_headerRevision) {
        m_headerRevision = header;
        Q_EMIT headerRevisionChanged();
    }
    // Rows are matched by position. Going from {1, 1} to {1, 3, 1} announces a change of row 1,
    // then inserts row 2.
    const qsizetype common = std::min(m_revisions.size(), next.size());
    for (qsizetype row = 0; row < common; ++row) {
        if (m_revisions.at(row) == next.at(row))
            continue;
        m_revisions[row] = next.at(row);
        Q_EMIT dataChanged(index(int(row)), index(int(row)), {RevisionRole});
    }
    if (next.size() < m_revisions.size()) {
        beginRemoveRows(QModelIndex(), int(next.size()), int(m_revisions.size() - 1));
        m_revisions.resize(next.size());
        endRemoveRows();
    } else if (next.size() > m_revisions.size()) {
        beginInsertRows(QModelIndex(), int(m_revisions.size()), int(next.size() - 1));
        // The loop above has already made the shared rows equal to next, so assigning the whole
        // list adds just the announced tail.
        m_revisions = next;
        endInsertRows();
    }
    // Runs even when no revision moved, since the block or document may have changed, and after
    // the rows are in place, so that listeners to measuresChanged see the new row count.
    remeasure();
}

void MarkdownTableRows::remeasure()
{
    const QList<qreal> contents = m_document ? m_document->contentWidthsOf(m_block) : QList<qreal>();
    // A negative width stands for unbounded and becomes an empty optional; 0 is a real bound and
    // leaves every column at its minimum.
    const QList<qreal> columns = markdownTableColumnWidths(
        contents, m_availableWidth < 0 ? std::optional<qreal>() : std::optional<qreal>(m_availableWidth));
    const QVariantList aligns = m_document ? m_document->tableAligns(m_block) : QVariantList();
    if (contents == m_contentWidths && columns == m_columnWidths && aligns == m_aligns)
        return;
    m_contentWidths = contents;
    m_columnWidths = columns;
    m_aligns = aligns;
    // The counter moves after the lists are stored and before the signal, so a binding that passes
    // it to columnWidthAt runs again and reads the new values.
    ++m_measureRevision;
    Q_EMIT measuresChanged();
}

} // namespace vandrel
