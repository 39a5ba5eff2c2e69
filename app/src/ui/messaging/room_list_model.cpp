#include "ui/messaging/room_list_model.h"

#include "base/platform/guarded_start.h"
#include "records/wire_rules.h"
#include "state/roomlist/im_store.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

// The positions, in `sequence`, of one longest strictly increasing subsequence of it: the rows
// that can stay where they are while the others move around them.
std::vector<bool> longestIncreasingRun(const std::vector<qsizetype>& sequence)
{
    const size_t n = sequence.size();
    std::vector<size_t> tails;
    std::vector<qsizetype> previous(n, -1);
    for (size_t k = 0; k < n; ++k) {
        const auto place =
            std::lower_bound(tails.begin(), tails.end(), sequence[k],
                             [&sequence](size_t tail, qsizetype value) { return sequence[tail] < value; });
        if (place != tails.begin())
            previous[k] = qsizetype(*(place - 1));
        if (place == tails.end())
            tails.push_back(k);
        else
            *place = k;
    }
    std::vector<bool> kept(n, false);
    for (qsizetype k = tails.empty() ? -1 : qsizetype(tails.back()); k >= 0; k = previous[size_t(k)])
        kept[size_t(k)] = true;
    return kept;
}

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
    const QList<Row> next = currentRows();
    QHash<QString, qsizetype> wanted;
    wanted.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        wanted.insert(next.at(i).roomId, i);
    removeUnwantedRows(wanted);
    reorderRows(next);
    insertMissingRows(next);
    updateRows(next);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

void RoomListModel::removeUnwantedRows(const QHash<QString, qsizetype>& wanted)
{
    for (qsizetype last = m_rows.size() - 1; last >= 0;) {
        if (wanted.contains(m_rows.at(last).roomId)) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).roomId))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void RoomListModel::reorderRows(const QList<Row>& next)
{
    // Every row left is wanted; find where each stands now, in the order the rows want to be.
    QHash<QString, qsizetype> places;
    places.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        places.insert(m_rows.at(i).roomId, i);
    std::vector<qsizetype> order;
    QStringList targets;
    order.reserve(size_t(m_rows.size()));
    for (const Row& row : next) {
        const auto place = places.constFind(row.roomId);
        if (place == places.cend())
            continue;
        order.push_back(*place);
        targets.append(row.roomId);
    }
    if (std::is_sorted(order.begin(), order.end()))
        return;

    const std::vector<bool> staying = longestIncreasingRun(order);
    const auto moving = qsizetype(std::count(staying.begin(), staying.end(), false));
    if (moving <= kMaxRowMoves) {
        // Each moving row goes right behind the row that precedes it in the new order, taken in
        // that order: the rows that stay keep their relative order, so the result is the new one.
        for (qsizetype k = 0; k < targets.size(); ++k) {
            if (staying[size_t(k)])
                continue;
            const qsizetype from = roomListRowIndex(m_rows, targets.at(k));
            const qsizetype destination = k == 0 ? 0 : roomListRowIndex(m_rows, targets.at(k - 1)) + 1;
            if (destination != from && destination != from + 1)
                moveRow(from, destination);
        }
        return;
    }

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<qsizetype> newPlace(order.size());
    QList<Row> reordered;
    reordered.reserve(m_rows.size());
    for (size_t k = 0; k < order.size(); ++k) {
        newPlace[size_t(order[k])] = qsizetype(k);
        reordered.append(m_rows.at(order[k]));
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(this->index(int(newPlace[size_t(index.row())]), index.column()));
    m_rows = std::move(reordered);
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RoomListModel::moveRow(qsizetype from, qsizetype destinationChild)
{
    beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(destinationChild));
    m_rows.move(from, destinationChild > from ? destinationChild - 1 : destinationChild);
    endMoveRows();
}

void RoomListModel::insertMissingRows(const QList<Row>& next)
{
    QSet<QString> present;
    present.reserve(m_rows.size());
    for (const Row& row : std::as_const(m_rows))
        present.insert(row.roomId);
    for (qsizetype first = 0; first < next.size();) {
        if (present.contains(next.at(first).roomId)) {
            ++first;
            continue;
        }
        qsizetype last = first;
        while (last + 1 < next.size() && !present.contains(next.at(last + 1).roomId))
            ++last;
        beginInsertRows(QModelIndex(), int(first), int(last));
        m_rows.insert(first, last - first + 1, Row());
        for (qsizetype i = first; i <= last; ++i)
            m_rows[i] = next.at(i);
        endInsertRows();
        first = last + 1;
    }
}

void RoomListModel::updateRows(const QList<Row>& next)
{
    qsizetype runStart = -1;
    QList<int> runRoles;
    const auto flush = [this, &runStart, &runRoles](qsizetype runEnd) {
        if (runStart >= 0)
            Q_EMIT dataChanged(index(int(runStart)), index(int(runEnd)), runRoles);
        runStart = -1;
        runRoles.clear();
    };
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QList<int> roles = changedRoles(m_rows.at(i), next.at(i));
        if (roles.isEmpty() || roles != runRoles)
            flush(i - 1);
        if (roles.isEmpty())
            continue;
        m_rows[i] = next.at(i);
        if (runStart < 0) {
            runStart = i;
            runRoles = roles;
        }
    }
    flush(next.size() - 1);
}

} // namespace vandrel
