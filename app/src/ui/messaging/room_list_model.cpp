#include "ui/messaging/room_list_model.h"

#include "base/platform/guarded_start.h"
#include "records/wire_rules.h"
#include "state/roomlist/im_store.h"

#include <utility>

namespace vandrel {

namespace {

qsizetype roomListRowIndex(const auto& rows, const QString& roomId)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).roomId == roomId)
            return i;
    }
    return -1;
}

} // namespace

RoomListModel::RoomListModel(ImStore* store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    if (store) {
        connect(store, &ImStore::changed, this, guarded([this] { sync(); }, "RoomListModel.sync"));
        connect(store, &QObject::destroyed, this,
                guarded(
                    [this] {
                        m_textCache.clear();
                        if (m_rows.isEmpty())
                            return;
                        beginRemoveRows(QModelIndex(), 0, int(m_rows.size()) - 1);
                        m_rows.clear();
                        endRemoveRows();
                        Q_EMIT countChanged();
                    },
                    "RoomListModel.storeDestroyed"));
    }
    sync();
}

int RoomListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoomListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return valueOf(m_rows.at(index.row()), role);
}

QHash<int, QByteArray> RoomListModel::roleNames() const
{
    return {
        {RoomIdRole, "roomId"},
        {TitleRole, "title"},
        {PreviewRole, "preview"},
        {TimeRole, "time"},
        {UnreadRole, "unread"},
        {MentionedMeRole, "mentionedMe"},
        {MentionedAllRole, "mentionedAll"},
        {IsGroupRole, "isGroup"},
        {PhotoUrlRole, "photoUrl"},
        {PinnedRole, "pinned"},
        {MutedRole, "muted"},
        {HiddenRole, "hidden"},
    };
}

void RoomListModel::setTitleFilter(const QString& filter)
{
    if (filter == m_titleFilter)
        return;
    m_titleFilter = filter;
    Q_EMIT titleFilterChanged();
    sync();
}

QString RoomListModel::roomIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).roomId : QString();
}

int RoomListModel::rowOf(const QString& roomId) const { return int(roomListRowIndex(m_rows, roomId)); }

QVariant RoomListModel::valueOf(const Row& row, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case RoomIdRole:
        return row.roomId;
    case PreviewRole:
        return row.preview;
    case TimeRole:
        return row.time;
    case UnreadRole:
        return row.unread;
    case MentionedMeRole:
        return row.mentionedMe;
    case MentionedAllRole:
        return row.mentionedAll;
    case IsGroupRole:
        return row.isGroup;
    case PhotoUrlRole:
        return row.photoUrl ? QVariant(*row.photoUrl) : QVariant();
    case PinnedRole:
        return row.pinned;
    case MutedRole:
        return row.muted;
    case HiddenRole:
        return row.hidden;
    default:
        return {};
    }
}

QList<int> RoomListModel::changedRoles(const Row& before, const Row& after)
{
    QList<int> roles;
    if (before.title != after.title)
        roles << Qt::DisplayRole << TitleRole;
    if (before.preview != after.preview)
        roles << PreviewRole;
    if (before.time != after.time)
        roles << TimeRole;
    if (before.unread != after.unread)
        roles << UnreadRole;
    if (before.mentionedMe != after.mentionedMe)
        roles << MentionedMeRole;
    if (before.mentionedAll != after.mentionedAll)
        roles << MentionedAllRole;
    if (before.isGroup != after.isGroup)
        roles << IsGroupRole;
    if (before.photoUrl != after.photoUrl)
        roles << PhotoUrlRole;
    if (before.pinned != after.pinned)
        roles << PinnedRole;
    if (before.muted != after.muted)
        roles << MutedRole;
    if (before.hidden != after.hidden)
        roles << HiddenRole;
    return roles;
}

QList<RoomListModel::Row> RoomListModel::currentRows()
{
    QList<Row> rows;
    if (!m_store) {
        m_textCache.clear();
        return rows;
    }
    const ImStore& store = *m_store;
    const QString query = imTrimmed(m_titleFilter).toLower();
    QHash<QString, TextCache> cache;
    cache.reserve(store.rooms().size());
    rows.reserve(store.rooms().size());
    for (const ImRoomSummary& room : store.rooms()) {
        if (store.isDisbandedChatRoom(room.roomId))
            continue;
        const auto cached = m_textCache.constFind(room.roomId);
        TextCache text;
        if (cached != m_textCache.cend() && cached->updatedAt == room.updatedAt) {
            text.updatedAt = cached->updatedAt;
            text.time = cached->time;
        } else {
            text.updatedAt = room.updatedAt;
            text.time = epochSecondsOf(room.updatedAt);
        }
        if (cached != m_textCache.cend() && cached->title == room.title) {
            text.title = cached->title;
            text.foldedTitle = cached->foldedTitle;
        } else {
            text.title = room.title;
            const QString shown = imTrimmed(room.title);
            text.foldedTitle = (shown.isEmpty() ? room.roomId : shown).toLower();
        }
        const TextCache& kept = *cache.insert(room.roomId, std::move(text));

        const bool hidden = store.isRoomEffectivelyHidden(room.roomId);
        if (query.isEmpty() ? hidden : !kept.foldedTitle.contains(query))
            continue;
        const QString shownTitle = imTrimmed(room.title);
        const bool isGroup = room.roomTypeKind() != RoomTypeKind::direct;
        const qint64 cursor = store.readCursorOf(room.roomId);
        const auto preview = store.previews().constFind(room.roomId);
        rows.append(Row{
            .roomId = room.roomId,
            .title = shownTitle.isEmpty() ? room.roomId : shownTitle,
            .preview = preview == store.previews().cend() ? QString() : preview->text,
            .time = kept.time,
            .unread = store.unreadOf(room.roomId),
            .mentionedMe = cursor < store.mentionMeSeqs().value(room.roomId, 0),
            .mentionedAll = cursor < store.mentionAllSeqs().value(room.roomId, 0),
            .isGroup = isGroup,
            .photoUrl = isGroup ? std::nullopt : room.directPeerAvatarUrl,
            .pinned = room.pinnedAt.has_value(),
            .muted = room.muted,
            .hidden = hidden,
        });
    }
    m_textCache = std::move(cache);
    return rows;
}

void RoomListModel::sync()
{
    const qsizetype before = m_rows.size();
    KeyedRowSync<RoomListModel, Row>::apply(*this, m_rows, currentRows(), kMaxRowMoves);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace vandrel
