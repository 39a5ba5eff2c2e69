#include "ui/markdown/markdown_table_rows.h"

namespace vandrel {

MarkdownTableRows::MarkdownTableRows(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MarkdownTableRows::rowCount(const QModelIndex& parent) const
{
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
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (m_document) {
        connect(m_document, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top, const QModelIndex& bottom) {
                    if (m_block >= top.row() && m_block <= bottom.row())
                        follow();
                });
        connect(m_document, &QAbstractItemModel::modelReset, this, &MarkdownTableRows::follow);
        connect(m_document, &QAbstractItemModel::rowsInserted, this, &MarkdownTableRows::follow);
        connect(m_document, &QAbstractItemModel::rowsRemoved, this, &MarkdownTableRows::follow);
    }
    Q_EMIT documentChanged();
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

// The rows that stay keep their views; those whose revision moved are redrawn, the rest come
// and go at the end.
void MarkdownTableRows::follow()
{
    const QList<int> next = m_document ? m_document->tableRowRevisions(m_block) : QList<int>();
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
        m_revisions = next;
        endInsertRows();
    }
}

} // namespace vandrel
