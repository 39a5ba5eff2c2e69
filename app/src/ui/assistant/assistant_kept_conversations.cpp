/*
 * Keeps two orders of the same conversations: m_ids is the row order the view sees, m_recency
 * decides which one is let go. Both hold the same ids between calls, so a change to one needs the
 * matching change to the other. Positions live apart from the rows and outlast them, until
 * retainOnly or clear drops them.
 */
#include "ui/assistant/assistant_kept_conversations.h"

#include <QSet>

namespace vandrel {

AssistantKeptConversations::AssistantKeptConversations(QObject* parent)
    : QAbstractListModel(parent)
{
}

int AssistantKeptConversations::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant AssistantKeptConversations::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != ConversationIdRole)
        return QVariant();
    return m_ids.at(index.row());
}

QHash<int, QByteArray> AssistantKeptConversations::roleNames() const
{
    return {{ConversationIdRole, "conversationId"}};
}

void AssistantKeptConversations::show(const QString& conversationId)
{
    if (conversationId.isEmpty())
        return;
    // Showing a kept conversation again moves it within the recency list alone; its row stays put
    // and the model signals nothing.
    m_recency.removeAll(conversationId);
    m_recency.append(conversationId);
    if (!m_ids.contains(conversationId)) {
        const int row = int(m_ids.size());
        beginInsertRows(QModelIndex(), row, row);
        m_ids.append(conversationId);
        endInsertRows();
    }
    // With rows A, B, C shown in that order, showing A and then D makes the recency B, C, A, D. B
    // is let go and the rows become A, C, D. B's remembered position stays.
    while (m_recency.size() > kMaxKept) {
        const QString oldest = m_recency.takeFirst();
        const int row = int(m_ids.indexOf(oldest));
        beginRemoveRows(QModelIndex(), row, row);
        m_ids.removeAt(row);
        endRemoveRows();
    }
}

void AssistantKeptConversations::retainOnly(const QList<QString>& held)
{
    const QSet<QString> kept(held.cbegin(), held.cend());
    // Walks from the last row up, so a removal does not shift the rows still to be checked.
    for (int row = int(m_ids.size()) - 1; row >= 0; --row) {
        if (kept.contains(m_ids.at(row)))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_recency.removeAll(m_ids.at(row));
        m_ids.removeAt(row);
        endRemoveRows();
    }
    // Positions are checked on their own, because a conversation can have one without having a
    // row.
    for (auto it = m_positions.begin(); it != m_positions.end();) {
        if (kept.contains(it.key()))
            ++it;
        else
            it = m_positions.erase(it);
    }
}

void AssistantKeptConversations::clear()
{
    beginResetModel();
    m_ids.clear();
    m_recency.clear();
    m_positions.clear();
    endResetModel();
}

void AssistantKeptConversations::remember(const QString& conversationId, const Position& position)
{
    if (!conversationId.isEmpty())
        m_positions.insert(conversationId, position);
}

std::optional<AssistantKeptConversations::Position>
AssistantKeptConversations::positionOf(const QString& conversationId) const
{
    const auto found = m_positions.constFind(conversationId);
    return found == m_positions.cend() ? std::nullopt : std::optional<Position>(*found);
}

} // namespace vandrel
