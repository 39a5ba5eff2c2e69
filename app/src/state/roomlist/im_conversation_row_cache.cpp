#include "state/roomlist/im_conversation_row_cache.h"

#include "state/roomlist/im_conversation_rows.h"
#include "state/roomlist/im_store.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vandrel {

ImConversationRowCache::ImConversationRowCache() = default;
ImConversationRowCache::~ImConversationRowCache() = default;

void ImConversationRowCache::noteChange(const ImStoreChange& change)
{
    if (!m_built)
        return;
    if (change.everyRoom) {
        m_everyRoom = true;
        m_rooms.clear();
        return;
    }
    if (m_everyRoom)
        return;
    m_listChanged = m_listChanged || change.listChanged;
    m_rooms.unite(change.rooms);
}

QList<ConversationRow> ImConversationRowCache::rows(const ImStore& store)
{
    if (!m_built || m_everyRoom)
        rebuild(store);
    else if (m_listChanged)
        follow(store);
    else if (!m_rooms.isEmpty())
        update(store);
    m_built = true;
    m_everyRoom = false;
    m_listChanged = false;
    m_rooms.clear();
    return m_rows;
}

void ImConversationRowCache::rebuild(const ImStore& store)
{
    // With no row kept, following the list builds every row into fresh lists (a caller may
    // still hold the rows given before).
    m_rows = {};
    m_roomIds.clear();
    m_places.clear();
    follow(store);
}

void ImConversationRowCache::follow(const ImStore& store)
{
    const QList<ImRoomSummary>& rooms = store.rooms();
    // The row each place held before, found through the store's own table of places, and the
    // places whose rooms the changes named.
    std::vector<qsizetype> rowAtPlace(size_t(rooms.size()), -1);
    for (qsizetype k = 0; k < m_roomIds.size(); ++k) {
        const qsizetype place = store.placeOf(m_roomIds.at(k));
        if (place >= 0)
            rowAtPlace[size_t(place)] = k;
    }
    for (const QString& roomId : std::as_const(m_rooms)) {
        const qsizetype place = store.placeOf(roomId);
        if (place >= 0)
            rowAtPlace[size_t(place)] = -1;
    }
    // A row nobody else holds is moved to its new place rather than copied.
    const bool own = m_rows.isDetached();
    QList<ConversationRow> before = std::move(m_rows);
    QList<ConversationRow> rows;
    QList<QString> roomIds;
    QList<qsizetype> places;
    rows.reserve(rooms.size());
    roomIds.reserve(rooms.size());
    places.reserve(rooms.size());
    for (qsizetype place = 0; place < rooms.size(); ++place) {
        const qsizetype kept = rowAtPlace[size_t(place)];
        if (kept >= 0) {
            rows.append(own ? std::move(before[kept]) : std::as_const(before).at(kept));
        } else if (std::optional<ConversationRow> row = imConversationRowAt(store, place)) {
            rows.append(std::move(*row));
        } else {
            continue;
        }
        roomIds.append(rooms.at(place).roomId);
        places.append(place);
    }
    m_rows = std::move(rows);
    m_roomIds = std::move(roomIds);
    m_places = std::move(places);
}

void ImConversationRowCache::update(const ImStore& store)
{
    for (const QString& roomId : std::as_const(m_rooms)) {
        const qsizetype place = store.placeOf(roomId);
        // The list did not change: a named room outside it has no row and gets none.
        if (place < 0)
            continue;
        const auto at = std::lower_bound(m_places.cbegin(), m_places.cend(), place);
        const qsizetype k = qsizetype(at - m_places.cbegin());
        const bool hasRow = at != m_places.cend() && *at == place;
        std::optional<ConversationRow> row = imConversationRowAt(store, place);
        if (row && hasRow) {
            m_rows[k] = std::move(*row);
        } else if (row) {
            m_rows.insert(k, std::move(*row));
            m_roomIds.insert(k, roomId);
            m_places.insert(k, place);
        } else if (hasRow) {
            m_rows.removeAt(k);
            m_roomIds.removeAt(k);
            m_places.removeAt(k);
        }
    }
}

} // namespace vandrel
