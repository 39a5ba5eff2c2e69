#include "ui/room/room_message_list_model.h"

#include "state/room/room_chat_types.h"
#include "state/roomlist/chat_time_labels.h"

#include <utility>

namespace vandrel {

namespace {

bool roomListTimestampAbove(qint64 previousTime, qint64 time)
{
    return shouldShowChatTimestamp(previousTime, time);
}

} // namespace

RoomMessageListModel::RoomMessageListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int RoomMessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> RoomMessageListModel::roleNames() const
{
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> all = RoomChatRowModel().roleNames();
        all.insert(RowKeyRole, "rowKey");
        all.insert(ShowTimestampRole, "showTimestamp");
        all.insert(TimestampLabelRole, "timestampLabel");
        all.insert(ShowUnreadDividerRole, "showUnreadDivider");
        all.insert(HighlightedRole, "highlighted");
        all.insert(SenderLabelRole, "senderLabel");
        all.insert(PlaceholderTextRole, "placeholderText");
        return all;
    }();
    return names;
}

QString RoomMessageListModel::rowKeyOf(const RoomChatRow& row)
{
    if (row.isManagementEvent())
        return QStringLiteral("management-event:") + row.managementEvent->eventId;
    if (row.seq)
        return QStringLiteral("room-msg-") + QString::number(*row.seq);
    return QStringLiteral("room-pending-") + row.clientMsgId.value_or(QString());
}

QString RoomMessageListModel::placeholderTextOf(const RoomChatRow& row)
{
    if (row.recall)
        return RoomChatRowModel::valueOf(row, RoomChatRowModel::RecallTextRole).toString();
    if (row.restricted)
        return QStringLiteral("[暂不支持查看的消息]");
    if (row.isManagementEvent())
        return row.text.isEmpty() ? QStringLiteral("[群通知]") : row.text;
    if (row.mediaKind) {
        switch (*row.mediaKind) {
        case ImMediaPresentationKind::image:
            return QStringLiteral("[图片]");
        case ImMediaPresentationKind::video:
            return QStringLiteral("[视频]");
        case ImMediaPresentationKind::voice:
            return QStringLiteral("[语音]");
        case ImMediaPresentationKind::file:
            return QStringLiteral("[文件] ") + (row.fileMeta ? row.fileMeta->name : QString());
        }
    }
    if (row.msgType == QLatin1String("forward_bundle"))
        return QStringLiteral("[聊天记录]");
    return row.text.isEmpty() ? QStringLiteral("[消息]") : row.text;
}

QVariant RoomMessageListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const qsizetype at = internalOf(index.row());
    const RoomChatRow& row = m_rows.at(at);
    switch (role) {
    case RowKeyRole:
        return rowKeyOf(row);
    case ShowTimestampRole:
        return bool(m_timestamps[std::size_t(at)]);
    case TimestampLabelRole:
        return m_timestamps[std::size_t(at)] ? chatTimestampLabel(row.createdAtSeconds) : QString();
    case ShowUnreadDividerRole:
        return m_dividerSeq && row.seq == m_dividerSeq;
    case HighlightedRole:
        return m_highlightSeq && row.seq == m_highlightSeq;
    case SenderLabelRole:
        if (row.mine)
            return QStringLiteral("我");
        return principalTail(row.senderPrincipal);
    case PlaceholderTextRole:
        return placeholderTextOf(row);
    default:
        return RoomChatRowModel::valueOf(row, role);
    }
}

qsizetype RoomMessageListModel::indexOfSeq(qint64 seq) const { return m_seqIndex.value(seq, -1); }

int RoomMessageListModel::modelRowOfSeq(qint64 seq) const
{
    const qsizetype at = indexOfSeq(seq);
    return at < 0 ? -1 : modelRowOf(at);
}

void RoomMessageListModel::reindexSeqs()
{
    m_seqIndex.clear();
    m_seqIndex.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).seq)
            m_seqIndex.insert(*m_rows.at(i).seq, i);
    }
}

void RoomMessageListModel::setRows(const QList<RoomChatRow>& rows)
{
    QStringList identities;
    identities.reserve(rows.size());
    for (const RoomChatRow& row : rows)
        identities.append(RoomChatRowModel::keyOf(row));

    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_identities.at(prefix) == identities.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_identities.at(oldCount - 1 - suffix) == identities.at(newCount - 1 - suffix))
        ++suffix;

    // Whether a separator stands above each new row. A row that stayed with its own time and
    // its predecessor's time keeps its answer, so a new message or an older page costs the
    // calendar look-ups of the rows around it only.
    std::vector<qint64> times(std::size_t(newCount), 0);
    std::vector<bool> timestamps(std::size_t(newCount), false);
    for (qsizetype j = 0; j < newCount; ++j) {
        const qint64 time = rows.at(j).createdAtSeconds;
        const qint64 previous = j > 0 ? rows.at(j - 1).createdAtSeconds : 0;
        times[std::size_t(j)] = time;
        qsizetype old = -1;
        if (j < prefix)
            old = j;
        else if (j >= newCount - suffix)
            old = oldCount - (newCount - j);
        const qint64 oldPrevious = old > 0 ? m_times[std::size_t(old - 1)] : 0;
        if (old >= 0 && m_times[std::size_t(old)] == time && oldPrevious == previous)
            timestamps[std::size_t(j)] = m_timestamps[std::size_t(old)];
        else
            timestamps[std::size_t(j)] = roomListTimestampAbove(previous, time);
    }

    // Rows that stay take their new values first, at their old places.
    QList<std::pair<int, QList<int>>> updates;
    const auto update = [&](qsizetype oldAt, qsizetype newAt) {
        QList<int> roles = RoomChatRowModel::changedRoles(m_rows.at(oldAt), rows.at(newAt));
        // Whatever changed in the row may change its line.
        if (!roles.isEmpty())
            roles << PlaceholderTextRole;
        if (m_timestamps[std::size_t(oldAt)] != timestamps[std::size_t(newAt)]
            || (timestamps[std::size_t(newAt)] && m_times[std::size_t(oldAt)] != times[std::size_t(newAt)]))
            roles << ShowTimestampRole << TimestampLabelRole;
        if (roles.isEmpty())
            return;
        if (roles.contains(RoomChatRowModel::SenderPrincipalRole)
            || roles.contains(RoomChatRowModel::MineRole))
            roles << SenderLabelRole;
        m_rows[oldAt] = rows.at(newAt);
        m_times[std::size_t(oldAt)] = times[std::size_t(newAt)];
        m_timestamps[std::size_t(oldAt)] = timestamps[std::size_t(newAt)];
        updates.append({modelRowOf(oldAt), std::move(roles)});
    };
    for (qsizetype i = 0; i < prefix; ++i)
        update(i, i);
    for (qsizetype k = 0; k < suffix; ++k)
        update(oldCount - 1 - k, newCount - 1 - k);
    for (const auto& [row, roles] : std::as_const(updates))
        Q_EMIT dataChanged(index(row), index(row), roles);

    // The list runs newest first: the rows between the kept runs, oldest first at [prefix,
    // prefix + n), are the model rows counted from the newest end.
    const qsizetype removed = oldCount - prefix - suffix;
    if (removed > 0) {
        const int first = int(oldCount - prefix - removed);
        beginRemoveRows(QModelIndex(), first, first + int(removed) - 1);
        m_rows.remove(prefix, removed);
        m_identities.remove(prefix, removed);
        m_times.erase(m_times.begin() + prefix, m_times.begin() + prefix + removed);
        m_timestamps.erase(m_timestamps.begin() + prefix, m_timestamps.begin() + prefix + removed);
        reindexSeqs();
        endRemoveRows();
    }
    const qsizetype inserted = newCount - prefix - suffix;
    if (inserted > 0) {
        const int first = int(m_rows.size() - prefix);
        beginInsertRows(QModelIndex(), first, first + int(inserted) - 1);
        m_rows.insert(prefix, inserted, RoomChatRow{});
        m_identities.insert(prefix, inserted, QString());
        m_times.insert(m_times.begin() + prefix, std::size_t(inserted), 0);
        m_timestamps.insert(m_timestamps.begin() + prefix, std::size_t(inserted), false);
        for (qsizetype i = prefix; i < prefix + inserted; ++i) {
            m_rows[i] = rows.at(i);
            m_identities[i] = identities.at(i);
            m_times[std::size_t(i)] = times[std::size_t(i)];
            m_timestamps[std::size_t(i)] = timestamps[std::size_t(i)];
        }
        reindexSeqs();
        endInsertRows();
    }
    if (removed != inserted)
        Q_EMIT countChanged();
}

void RoomMessageListModel::emitRowChanged(std::optional<qint64> seq, int role)
{
    if (!seq)
        return;
    const int row = modelRowOfSeq(*seq);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {role});
}

void RoomMessageListModel::setDividerSeq(std::optional<qint64> seq)
{
    if (seq == m_dividerSeq)
        return;
    const std::optional<qint64> before = std::exchange(m_dividerSeq, seq);
    emitRowChanged(before, ShowUnreadDividerRole);
    emitRowChanged(seq, ShowUnreadDividerRole);
}

void RoomMessageListModel::setHighlightSeq(std::optional<qint64> seq)
{
    if (seq == m_highlightSeq)
        return;
    const std::optional<qint64> before = std::exchange(m_highlightSeq, seq);
    emitRowChanged(before, HighlightedRole);
    emitRowChanged(seq, HighlightedRole);
}

} // namespace vandrel
