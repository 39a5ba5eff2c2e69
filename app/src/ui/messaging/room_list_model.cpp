/*
 * Keeps a filtered list of rooms in step with the store. followStore picks the narrowest of three
 * ways for a change: sync rebuilds every row, syncList rebuilds those of the touched rooms and
 * carries the others over, and updateRooms rewrites single rows in place. All three make rows
 * through rowFor, which decides whether a room is shown and keeps its parsed and folded texts in
 * m_textCache. Rows stay in the store's order with ascending places, which rowAtPlace relies on
 * for its binary search.
 */
#include "ui/messaging/room_list_model.h"

#include "base/platform/guarded_start.h"
#include "records/wire_rules.h"
#include "state/roomlist/im_store.h"

#include <algorithm>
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
        connect(store, &ImStore::changed, this, guarded([this] { followStore(); }, "RoomListModel.sync"));
        connect(store, &QObject::destroyed, this,
                guarded(
                    [this] {
                        // The texts go even when no row is shown, since a filter that matches
                        // nothing still fills the cache.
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

// The place is not compared, as no role shows it, so a room that only moved in the store gives an
// empty list here. A new role needs a line here, in valueOf and in roleNames, or views miss its
// changes.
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

// Folds the filter the way rowFor folds titles, so that a plain contains ignores case: " Sync "
// becomes "sync" and finds "Weekly Sync".
QString RoomListModel::foldedQuery() const { return imTrimmed(m_titleFilter).toLower(); }

std::optional<RoomListModel::Row> RoomListModel::rowFor(const ImStore& store, const ImRoomSummary& room,
                                                        qsizetype place, const QString& query)
{
    if (store.isDisbandedChatRoom(room.roomId))
        return std::nullopt;
    TextCache& text = m_textCache[room.roomId];
    if (!text.filled || text.updatedAt != room.updatedAt) {
        text.updatedAt = room.updatedAt;
        text.time = epochSecondsOf(room.updatedAt);
    }
    // The filled flag makes a fresh entry run this even when the room's title is empty. Comparing
    // titles alone would find two empty strings equal and leave foldedTitle empty, and the filter
    // could not find the room by its id.
    if (!text.filled || text.title != room.title) {
        text.title = room.title;
        const QString shown = imTrimmed(room.title);
        text.foldedTitle = (shown.isEmpty() ? room.roomId : shown).toLower();
    }
    text.filled = true;

    const bool hidden = store.isRoomEffectivelyHidden(room.roomId);
    // Without a query the hidden flag decides; with one only the title does. A hidden room named
    // "Weekly Sync" has no row at first and gets one for the query "sync". The cache is filled
    // above even for a rejected room, so the next query need not fold its title again.
    if (query.isEmpty() ? hidden : !text.foldedTitle.contains(query))
        return std::nullopt;
    const QString shownTitle = imTrimmed(room.title);
    const bool isGroup = room.roomTypeKind() != RoomTypeKind::direct;
    // A mention counts as unread while the cursor is below its seq: cursor 10 and mention 12 give
    // true, cursor 12 gives false. A room without a mention reads 0, which no cursor of 0 or more
    // is below.
    const qint64 cursor = store.readCursorOf(room.roomId);
    const auto preview = store.previews().constFind(room.roomId);
    return Row{
        .roomId = room.roomId,
        .title = shownTitle.isEmpty() ? room.roomId : shownTitle,
        .preview = preview == store.previews().cend() ? QString() : preview->text,
        .time = text.time,
        .unread = store.unreadOf(room.roomId),
        .mentionedMe = cursor < store.mentionMeSeqs().value(room.roomId, 0),
        .mentionedAll = cursor < store.mentionAllSeqs().value(room.roomId, 0),
        .isGroup = isGroup,
        .photoUrl = isGroup ? std::nullopt : room.directPeerAvatarUrl,
        .pinned = room.pinnedAt.has_value(),
        .muted = room.muted,
        .hidden = hidden,
        .place = place,
    };
}

// Finds the first row whose place is not below the wanted one. A place is not a row number, since
// rooms without a row leave gaps: rows with places 0, 2, 3 give row 1 for place 2, while place 1
// lands on another room's row with place 2 and gives -1.
qsizetype RoomListModel::rowAtPlace(const QString& roomId, qsizetype place) const
{
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), place,
                                        [](const Row& row, qsizetype wanted) { return row.place < wanted; });
    if (found != m_rows.cend() && found->roomId == roomId)
        return qsizetype(found - m_rows.cbegin());
    // Only a row that is not there reads otherwise; a place that went stale is read row by row.
    if (found != m_rows.cend() && found->place == place)
        return roomListRowIndex(m_rows, roomId);
    return -1;
}

void RoomListModel::followStore()
{
    if (!m_store)
        return;
    // The widest case is tested first: a change of every room must not be taken for a list change,
    // which would keep the rows of rooms it does not name.
    const ImStoreChange& change = m_store->lastChange();
    if (change.everyRoom)
        sync();
    else if (change.listChanged)
        syncList(change.rooms);
    else if (!change.rooms.isEmpty())
        updateRooms(change.rooms);
}

void RoomListModel::sync()
{
    QList<Row> rows;
    if (m_store) {
        const ImStore& store = *m_store;
        const QString query = foldedQuery();
        // Each title is folded once, when it changes, not on every key of the filter: the texts
        // are kept while the list holds no fewer rooms than they count, and read afresh once
        // rooms that left could have made them outgrow it.
        if (m_textCache.size() > store.rooms().size())
            m_textCache.clear();
        m_textCache.reserve(store.rooms().size());
        rows.reserve(store.rooms().size());
        for (qsizetype i = 0; i < store.rooms().size(); ++i) {
            if (std::optional<Row> row = rowFor(store, store.rooms().at(i), i, query))
                rows.append(std::move(*row));
        }
    } else {
        m_textCache.clear();
    }
    const qsizetype before = m_rows.size();
    KeyedRowSync<RoomListModel, Row>::apply(*this, m_rows, rows, kMaxRowMoves);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

void RoomListModel::syncList(const QSet<QString>& touched)
{
    const ImStore& store = *m_store;
    const QString query = foldedQuery();
    QHash<QString, qsizetype> places;
    places.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        places.insert(m_rows.at(i).roomId, i);
    QList<Row> rows;
    rows.reserve(store.rooms().size());
    // The walk follows the store, so a room that left it gets no turn here and loses its row.
    for (qsizetype i = 0; i < store.rooms().size(); ++i) {
        const ImRoomSummary& room = store.rooms().at(i);
        if (touched.contains(room.roomId)) {
            if (std::optional<Row> row = rowFor(store, room, i, query))
                rows.append(std::move(*row));
            continue;
        }
        // An untouched room reads as it did: its row, or none as before.
        const auto place = places.constFind(room.roomId);
        if (place != places.cend()) {
            rows.append(m_rows.at(*place));
            // The kept row may stand elsewhere now; without its new place the ascending order that
            // rowAtPlace halves over would break.
            rows.last().place = i;
        }
    }
    for (const QString& roomId : touched) {
        if (!store.summaryOf(roomId))
            m_textCache.remove(roomId);
    }
    const qsizetype before = m_rows.size();
    KeyedRowSync<RoomListModel, Row>::apply(*this, m_rows, rows, kMaxRowMoves);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

void RoomListModel::updateRooms(const QSet<QString>& rooms)
{
    const ImStore& store = *m_store;
    const QString query = foldedQuery();
    for (const QString& roomId : rooms) {
        const qsizetype storePlace = store.placeOf(roomId);
        // A room no longer in the store's list has no place to search by, so its old row is looked
        // up by id.
        const qsizetype place =
            storePlace < 0 ? roomListRowIndex(m_rows, roomId) : rowAtPlace(roomId, storePlace);
        std::optional<Row> row =
            storePlace < 0 ? std::nullopt : rowFor(store, store.rooms().at(storePlace), storePlace, query);
        // Not shown before and not shown now, such as a hidden room whose preview changed while no
        // filter is set.
        if (place < 0 && !row)
            continue;
        if (place < 0 || !row) {
            // The room's row comes or goes (hidden, shown again, disbanded).
            syncList(rooms);
            // syncList has read the whole set again, including rooms this loop had not reached, so
            // going on would only repeat it.
            return;
        }
        const QList<int> roles = changedRoles(m_rows.at(place), *row);
        if (roles.isEmpty())
            continue;
        // The row is stored before the signal, because views answer dataChanged by reading data()
        // again.
        m_rows[place] = std::move(*row);
        Q_EMIT dataChanged(index(int(place), 0), index(int(place), 0), roles);
    }
}

} // namespace vandrel
