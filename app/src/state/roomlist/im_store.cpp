#include "state/roomlist/im_store.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "net/im/im_client.h"
#include "records/im/im_message.h"
#include "state/roomlist/im_conversation_row_cache.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_room_list_entries.h"

#include <QPointer>

#include <exception>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

const QString kImStoreLogTag = QStringLiteral("ImStore");

// Whether a step of `store` that has just resumed from a wait must stop.
bool imStoreGone(const QPointer<ImStore>& store) { return !store || store->isDisposed(); }

QString imStoreStatusText(std::optional<int> status)
{
    return status ? QString::number(*status) : QStringLiteral("null");
}

// Below this many entries a reply is freed where it was read: the trip costs more.
constexpr qsizetype kEntriesFreedInPool = 256;

// The entries of a long reply hold a dozen strings each, most of them read once and compared:
// freeing ten thousand of them is left to the thread pool rather than to the UI thread.
QCoro::Task<> freeEntriesInPool(QList<ImRoomSummaryV2> entries)
{
    co_await runOnThreadPool([entries = std::move(entries)]() mutable { entries = {}; });
}

bool imStoreIsGroupChat(const ImRoomHeading& room)
{
    return room.roomType == QLatin1String("group") && room.scene == QLatin1String("chat");
}

} // namespace

QString ImAvatarTile::toString() const
{
    return QStringLiteral("ImAvatarTile(%1, avatarUrl: %2, isAgent: %3)")
        .arg(label, avatarUrl.value_or(QStringLiteral("null")),
             isAgent ? QStringLiteral("true") : QStringLiteral("false"));
}

ImStore::ImStore(std::shared_ptr<ImClient> client, std::shared_ptr<ImReadCursorStore> cursorStore,
                 std::optional<QString> selfPrincipal, std::function<void()> onSessionInvalid,
                 std::shared_ptr<ImClient> roomListClient, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_cursorStore(std::move(cursorStore))
    , m_selfPrincipal(imTrimmed(selfPrincipal.value_or(QString())))
    , m_onSessionInvalid(std::move(onSessionInvalid))
    , m_roomListClient(std::move(roomListClient))
    , m_rowCache(std::make_unique<ImConversationRowCache>())
{
}

ImStore::~ImStore() = default;

std::optional<ImRoomSummary> ImStore::summaryOf(const QString& roomId) const
{
    const qsizetype place = placeOf(roomId);
    if (place < 0)
        return std::nullopt;
    return m_rooms.at(place);
}

std::optional<ImRoomSummaryV2> ImStore::summaryV2Of(const QString& roomId) const
{
    const ImRoomSummaryV2* entry = summaryV2At(roomId);
    if (!entry)
        return std::nullopt;
    return *entry;
}

qsizetype ImStore::slotFor(const QString& roomId)
{
    const auto found = m_slotOf.constFind(roomId);
    if (found != m_slotOf.cend())
        return *found;
    const auto slot = qsizetype(m_slots.size());
    m_slots.push_back(RoomSlot{.roomId = roomId});
    m_slotOf.insert(roomId, slot);
    return slot;
}

void ImStore::dropSummaryV2(RoomSlot& slot)
{
    if (!slot.summaryV2)
        return;
    slot.summaryV2.reset();
    --m_summaryV2Count;
}

bool ImStore::isRoomEffectivelyHidden(const QString& roomId) const
{
    const auto hiddenOverride = m_hiddenOverrides.constFind(roomId);
    if (hiddenOverride != m_hiddenOverrides.cend())
        return *hiddenOverride;
    const qsizetype place = placeOf(roomId);
    return place >= 0 && m_rooms.at(place).hidden;
}

bool ImStore::isDisbandedChatRoom(const QString& roomId) const
{
    const RoomSlot* slot = slotOf(roomId);
    if (!slot)
        return false;
    if (slot->place >= 0 && m_rooms.at(slot->place).isDisbandedChatRoom())
        return true;
    return slot->summaryV2 && slot->summaryV2->terminal
           && slot->summaryV2->terminal->kind == QLatin1String("disbanded");
}

void ImStore::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(this, &ImStore::changed, nullptr, nullptr);
}

void ImStore::notify() { notifyChange(ImStoreChange{}); }

void ImStore::notifyRooms(QSet<QString> rooms)
{
    notifyChange(ImStoreChange{.everyRoom = false, .listChanged = false, .rooms = std::move(rooms)});
}

void ImStore::notifyChange(ImStoreChange change)
{
    if (m_disposed)
        return;
    if (m_telling > 0) {
        // A listener changed the store again while a change was being told: the listeners still
        // to hear of the first read the store after both.
        change.everyRoom = change.everyRoom || m_lastChange.everyRoom;
        change.listChanged = change.listChanged || m_lastChange.listChanged;
        change.rooms.unite(m_lastChange.rooms);
    }
    m_rowCache->noteChange(change);
    m_previewsDue.note(change);
    m_avatarsDue.note(change);
    m_lastChange = std::move(change);
    const QPointer<ImStore> self(this);
    ++m_telling;
    Q_EMIT changed();
    if (self)
        --m_telling;
}

void ImStore::reportSessionInvalid(const ImApiException& error)
{
    if (error.kind() != ImErrorKind::sessionInvalid || m_sessionInvalidReported)
        return;
    m_sessionInvalidReported = true;
    if (m_onSessionInvalid)
        guardedCall(m_onSessionInvalid, "ImStore.sessionInvalid");
}

// --- refreshing -----------------------------------------------------------------------------

QCoro::Task<> ImStore::refresh()
{
    if (m_disposed)
        co_return;
    const QPointer<ImStore> self(this);
    co_await loadCursors();
    if (imStoreGone(self))
        co_return;

    m_loading = true;
    notifyRooms({});
    const qint64 generation = ++m_listGeneration;
    const std::shared_ptr<ImClient> listClient = m_roomListClient;
    std::optional<AppliedList> list;
    try {
        ImRoomListV2 reply = co_await listClient->roomListV2();
        if (imStoreGone(self))
            co_return;
        list = applyRoomListV2(std::move(reply.rooms), generation);
    } catch (const ImApiException& error) {
        if (imStoreGone(self))
            co_return;
        m_loading = false;
        m_lastError = error;
        Log::w(kImStoreLogTag, QStringLiteral("room.list") + QStringLiteral(" failed kind=")
                                   + imErrorKindText(error.kind()) + QStringLiteral(" status=")
                                   + imStoreStatusText(error.status()));
        reportSessionInvalid(error);
        notifyRooms({});
        co_return;
    } catch (...) {
        if (imStoreGone(self))
            co_return;
        m_loading = false;
        Log::e(kImStoreLogTag, QStringLiteral("room.list unexpected failure type=")
                                   + errorTypeName(std::current_exception()));
        m_lastError = ImApiException(ImErrorKind::unknown);
        notifyRooms({});
        co_return;
    }

    if (list) {
        // The listed rooms are the ones with an entry now; a cursor below zero is rare, so the
        // cursors are walked rather than the ten thousand rooms looked up.
        QList<QString> below;
        for (auto cursor = m_readCursors.cbegin(); cursor != m_readCursors.cend(); ++cursor) {
            if (*cursor < 0 && summaryV2At(cursor.key()))
                below.append(cursor.key());
        }
        for (const QString& roomId : std::as_const(below)) {
            m_readCursors.insert(roomId, 0);
            list->touched.insert(roomId);
        }
        if (!below.isEmpty()) {
            co_await m_cursorStore->save(m_readCursors);
            if (imStoreGone(self))
                co_return;
        }
    }

    if (list && generation >= m_appliedListGeneration && generation > m_fencedListGeneration) {
        ImStoreChange change = setRooms(std::move(list->rooms), std::move(list->touched),
                                        std::move(list->times), std::move(list->slotIndices));
        m_lastError.reset();
        m_sessionInvalidReported = false;
        m_lastRefreshAt = Clock::instance().now();
        m_loading = false;
        notifyChange(std::move(change));
        co_await backfillPreviews();
        if (imStoreGone(self))
            co_return;
        co_await backfillAvatarNames();
    } else if (generation == m_listGeneration) {
        m_loading = false;
        // A list applied to the entries but not taken as the list may have moved any room.
        if (list)
            notify();
        else
            notifyRooms({});
    }
}

QCoro::Task<> ImStore::refreshIfOlderThan()
{
    if (m_lastRefreshAt
        && m_lastRefreshAt->msecsTo(Clock::instance().now())
               < std::chrono::milliseconds(kRecentRefresh).count())
        co_return;
    co_await refresh();
}

void ImStore::fenceInFlightRoomLists()
{
    m_fencedListGeneration = std::max(m_fencedListGeneration, m_listGeneration);
}

std::optional<ImStore::AppliedList> ImStore::applyRoomListV2(QList<ImRoomSummaryV2> received,
                                                             qint64 generation)
{
    if (generation < m_appliedListGeneration || generation <= m_fencedListGeneration)
        return std::nullopt;
    m_appliedListGeneration = generation;
    m_listMode = ImRoomListMode::v2;

    // Each entry's room's slot, looked up once: the same look-up tells whether the service
    // listed a room twice, which spares the table of every id the general rule makes.
    std::vector<qsizetype> slotIndices;
    QList<ImRoomSummaryV2> entries = std::move(received);
    if (!listsEachRoomOnce(entries, slotIndices)) {
        entries = dedupedRoomListEntries(std::move(entries));
        slotIndices.clear();
        slotIndices.reserve(size_t(entries.size()));
        for (const ImRoomSummaryV2& entry : std::as_const(entries))
            slotIndices.push_back(m_slotOf.value(entry.roomId, -1));
    }
    // Every listed room's mention state is taken from the list.
    ++m_listMentionRevision;
    const qint64 stamp = ++m_listStamp;
    // A room whose entry and mention state came back as they were reads as before: the rooms
    // that did change are told, so a list of ten thousand is not read whole for a few. The
    // entries are kept in place, and a time whose text did not change is not parsed again.
    AppliedList applied;
    QList<ImRoomSummary> kept;
    kept.reserve(entries.size());
    applied.times.reserve(entries.size());
    applied.slotIndices.reserve(size_t(entries.size()));
    // Read without writing: the reply's list is shared with the answer it came in, and
    // writing to it would copy all ten thousand entries first.
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const ImRoomSummaryV2& received = entries.at(index);
        if (!m_locallyHiddenRooms.isEmpty() && received.phase == QLatin1String("active")
            && !received.terminal) {
            const auto hidden = m_locallyHiddenRooms.constFind(received.roomId);
            if (hidden != m_locallyHiddenRooms.cend() && *hidden < generation)
                m_locallyHiddenRooms.erase(hidden);
        }
        qsizetype slotIndex = slotIndices[size_t(index)];
        if (slotIndex < 0)
            slotIndex = slotFor(received.roomId);
        // Only slotFor adds slotIndices: the reference holds to the end of this entry.
        RoomSlot& slot = m_slots[size_t(slotIndex)];
        const qsizetype place = slot.place;
        const ImRoomSummary* current = place < 0 ? nullptr : &m_rooms.at(place);
        std::optional<ImRoomSummaryV2> retitled;
        if (imStoreIsGroupChat(received)) {
            QString title = incomingTitle(slot, received.title, received.lastSeq, current);
            if (title != received.title) {
                retitled = received;
                retitled->title = std::move(title);
            }
        }
        const ImRoomSummaryV2& entry = retitled ? *retitled : received;
        if (!m_locallyHiddenRooms.isEmpty() && m_locallyHiddenRooms.contains(entry.roomId))
            continue;
        const bool mentionChanged =
            replaceMentionState(entry.roomId, entry.mentionAllUnreadSeq, entry.mentionMeUnreadSeq);
        applied.times.append(current && current->updatedAt == entry.updatedAt
                                 ? m_roomTimes.at(place)
                                 : epochSecondsOf(entry.updatedAt));
        applied.slotIndices.push_back(slotIndex);
        slot.listedStamp = stamp;
        if (!slot.summaryV2) {
            applied.touched.insert(entry.roomId);
            kept.append(projectRoomSummary(entry));
            slot.summaryV2 = entry;
            ++m_summaryV2Count;
        } else if (!(*slot.summaryV2 == entry)) {
            applied.touched.insert(entry.roomId);
            kept.append(projectRoomSummary(entry));
            *slot.summaryV2 = entry;
        } else {
            // Projected from the entry kept, the room shares its texts with the list entry it
            // had, which makes comparing the two cheap.
            if (mentionChanged)
                applied.touched.insert(entry.roomId);
            kept.append(projectRoomSummary(*slot.summaryV2));
        }
    }
    // Each kept room has its entry, and no other room does: the ones that left go.
    if (m_summaryV2Count != kept.size()) {
        for (RoomSlot& slot : m_slots) {
            if (slot.summaryV2 && slot.listedStamp != stamp) {
                applied.touched.insert(slot.roomId);
                dropSummaryV2(slot);
            }
        }
    }
    applied.rooms = newestFirstByTimes(std::move(kept), applied.times, &applied.slotIndices);
    if (entries.size() >= kEntriesFreedInPool)
        guardedStart(freeEntriesInPool(std::move(entries)), "ImStore.freeEntries");
    return applied;
}

bool ImStore::listsEachRoomOnce(const QList<ImRoomSummaryV2>& entries,
                                std::vector<qsizetype>& slotIndices) const
{
    slotIndices.clear();
    slotIndices.reserve(size_t(entries.size()));
    // A room the store knows is seen by its slot; only the rooms new to it need a table.
    std::vector<bool> seen(m_slots.size(), false);
    QSet<QString> added;
    for (const ImRoomSummaryV2& entry : entries) {
        if (entry.roomId.isEmpty())
            return false;
        const qsizetype slot = m_slotOf.value(entry.roomId, -1);
        if (slot >= 0) {
            if (seen[size_t(slot)])
                return false;
            seen[size_t(slot)] = true;
        } else {
            if (added.contains(entry.roomId))
                return false;
            added.insert(entry.roomId);
        }
        slotIndices.push_back(slot);
    }
    return true;
}

ImStoreChange ImStore::setRooms(QList<ImRoomSummary> rooms, QSet<QString> touched, QList<qint64> times,
                                std::vector<qsizetype> slotIndices)
{
    const QList<ImRoomSummary> previousRooms = std::exchange(m_rooms, std::move(rooms));
    const std::vector<qsizetype> previousSlotIndices = std::exchange(m_roomSlots, {});
    if (times.size() != m_rooms.size()) {
        times.clear();
        times.reserve(m_rooms.size());
        for (const ImRoomSummary& room : std::as_const(m_rooms))
            times.append(room.updatedAtEpochSeconds());
    }
    m_roomTimes = std::move(times);
    if (slotIndices.size() != size_t(m_rooms.size()))
        slotIndices.assign(size_t(m_rooms.size()), -1);
    // Each room's slot gives where it stood and takes where it stands now; a room new to the
    // store is the only one looked up.
    const qint64 stamp = ++m_placeStamp;
    ImStoreChange change{.everyRoom = false, .listChanged = previousRooms.size() != m_rooms.size()};
    qsizetype stayed = 0;
    for (qsizetype i = 0; i < m_rooms.size(); ++i) {
        const ImRoomSummary& room = m_rooms.at(i);
        qsizetype& slotIndex = slotIndices[size_t(i)];
        if (slotIndex < 0)
            slotIndex = slotFor(room.roomId);
        RoomSlot& slot = m_slots[size_t(slotIndex)];
        const qsizetype before = slot.place;
        slot.place = i;
        slot.placedStamp = stamp;
        if (before < 0) {
            change.listChanged = true;
            touched.insert(room.roomId);
            continue;
        }
        ++stayed;
        if (before != i)
            change.listChanged = true;
        if (!(previousRooms.at(before) == room))
            touched.insert(room.roomId);
    }
    m_roomSlots = std::move(slotIndices);

    // Every room that was in the list and is no more was not placed by this list.
    const bool roomsLeft = stayed != previousRooms.size();
    if (roomsLeft) {
        for (const qsizetype slotIndex : previousSlotIndices) {
            RoomSlot& slot = m_slots[size_t(slotIndex)];
            if (slot.placedStamp == stamp)
                continue;
            slot.place = -1;
            // A late answer of a hide request must not act on a room that has left the list.
            ++m_hideRevisions[slot.roomId];
            m_hiddenOverrides.remove(slot.roomId);
            clearMentionState(slot.roomId);
        }
    }
    if (roomsLeft || m_strayRoomState) {
        m_strayRoomState = false;
        const auto gone = [this](const QString& roomId) { return placeOf(roomId) < 0; };
        m_previews.removeIf([&gone](const auto& entry) { return gone(entry.key()); });
        m_avatarTiles.removeIf([&gone](const auto& entry) { return gone(entry.key()); });
        m_memberLabels.removeIf([&gone](const auto& entry) { return gone(entry.key()); });
        if (m_markedUnread.removeIf(gone) > 0)
            persistReadState();
    }
    change.rooms = std::move(touched);
    return change;
}

void ImStore::replaceRoom(const ImRoomSummary& room)
{
    const qsizetype place = placeOf(room.roomId);
    if (place < 0)
        return;
    if (m_rooms.at(place).updatedAt != room.updatedAt)
        m_roomTimes[place] = room.updatedAtEpochSeconds();
    m_rooms[place] = room;
}

// --- titles ---------------------------------------------------------------------------------

QString ImStore::incomingTitle(RoomSlot& slot, const QString& receivedTitle, qint64 lastSeq,
                               const ImRoomSummary* current)
{
    if (!slot.titleSeq || lastSeq > *slot.titleSeq) {
        slot.titleSeq = lastSeq;
        return receivedTitle;
    }
    if (lastSeq == *slot.titleSeq && current && current->title != receivedTitle) {
        Log::w(kImStoreLogTag,
               QStringLiteral("ignored conflicting room title at room_seq=") + QString::number(lastSeq));
        return current->title;
    }
    return current ? current->title : receivedTitle;
}

bool ImStore::applyAuthoritativeRoomTitle(const QString& roomId, const QString& title, qint64 roomSeq)
{
    if (m_disposed)
        return false;
    return acceptTitle(roomId, title, roomSeq, true);
}

bool ImStore::acceptTitle(const QString& roomId, const QString& title, qint64 roomSeq, bool notifyListeners)
{
    const QString trimmed = imTrimmed(title);
    if (roomId.isEmpty() || roomSeq < 0 || trimmed.isEmpty() || codePointCount(trimmed) > kMaxTitleCodePoints)
        return false;
    RoomSlot* slot = slotOf(roomId);
    if (!slot || (slot->place < 0 && !slot->summaryV2))
        return false;
    const std::optional<ImRoomSummary> listEntry =
        slot->place >= 0 ? std::optional<ImRoomSummary>(m_rooms.at(slot->place)) : std::nullopt;
    const qint64 acceptedSeq = slot->titleSeq.value_or(-1);
    const QString current = listEntry ? listEntry->title : slot->summaryV2->title;
    if (roomSeq < acceptedSeq)
        return false;
    if (roomSeq == acceptedSeq) {
        if (trimmed == current)
            return false;
        if (!current.isEmpty()) {
            Log::w(kImStoreLogTag,
                   QStringLiteral("ignored conflicting room title at room_seq=") + QString::number(roomSeq));
            return false;
        }
    }
    slot->titleSeq = roomSeq;
    fenceInFlightRoomLists();
    if (listEntry) {
        ImRoomSummary renamed = *listEntry;
        renamed.title = trimmed;
        replaceRoom(renamed);
    }
    if (slot->summaryV2)
        slot->summaryV2->title = trimmed;
    if (notifyListeners)
        notifyRooms({roomId});
    return true;
}

// --- local hiding -----------------------------------------------------------------------------

void ImStore::hideRoomLocally(const QString& roomId)
{
    RoomSlot* slot = slotOf(roomId);
    if (m_disposed || !slot || slot->place < 0)
        return;
    m_locallyHiddenRooms.insert(roomId, m_listGeneration);
    m_markedUnread.remove(roomId);
    persistReadState();
    dropSummaryV2(*slot);
    clearMentionState(roomId);
    QList<ImRoomSummary> remaining = m_rooms;
    QList<qint64> times = m_roomTimes;
    std::vector<qsizetype> slotIndices = m_roomSlots;
    const qsizetype place = slot->place;
    remaining.removeAt(place);
    times.removeAt(place);
    slotIndices.erase(slotIndices.begin() + place);
    notifyChange(setRooms(std::move(remaining), {roomId}, std::move(times), std::move(slotIndices)));
}

} // namespace vandrel
