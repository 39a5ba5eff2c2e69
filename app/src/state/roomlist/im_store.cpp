#include "state/roomlist/im_store.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/im/im_client.h"
#include "records/im/im_message.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_room_list_entries.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kImStoreLogTag = QStringLiteral("ImStore");

// Whether a step of `store` that has just resumed from a wait must stop.
bool imStoreGone(const QPointer<ImStore>& store) { return !store || store->isDisposed(); }

QString imStoreStatusText(std::optional<int> status)
{
    return status ? QString::number(*status) : QStringLiteral("null");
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
{
}

ImStore::~ImStore() = default;

std::optional<ImRoomSummary> ImStore::summaryOf(const QString& roomId) const
{
    const auto place = m_roomPlaces.constFind(roomId);
    if (place == m_roomPlaces.cend())
        return std::nullopt;
    return m_rooms.at(*place);
}

std::optional<ImRoomSummaryV2> ImStore::summaryV2Of(const QString& roomId) const
{
    const auto entry = m_summariesV2.constFind(roomId);
    if (entry == m_summariesV2.cend())
        return std::nullopt;
    return *entry;
}

bool ImStore::isRoomEffectivelyHidden(const QString& roomId) const
{
    const auto hiddenOverride = m_hiddenOverrides.constFind(roomId);
    if (hiddenOverride != m_hiddenOverrides.cend())
        return *hiddenOverride;
    const auto place = m_roomPlaces.constFind(roomId);
    return place != m_roomPlaces.cend() && m_rooms.at(*place).hidden;
}

bool ImStore::isDisbandedChatRoom(const QString& roomId) const
{
    const auto place = m_roomPlaces.constFind(roomId);
    if (place != m_roomPlaces.cend() && m_rooms.at(*place).isDisbandedChatRoom())
        return true;
    const auto entry = m_summariesV2.constFind(roomId);
    return entry != m_summariesV2.cend() && entry->terminal
           && entry->terminal->kind == QLatin1String("disbanded");
}

void ImStore::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(this, &ImStore::changed, nullptr, nullptr);
}

void ImStore::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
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
    notify();
    const qint64 generation = ++m_listGeneration;
    const std::shared_ptr<ImClient> listClient = m_roomListClient;
    std::optional<QList<ImRoomSummary>> list;
    try {
        const ImRoomListV2 reply = co_await listClient->roomListV2();
        if (imStoreGone(self))
            co_return;
        list = applyRoomListV2(reply.rooms, generation);
    } catch (const ImApiException& error) {
        if (imStoreGone(self))
            co_return;
        m_loading = false;
        m_lastError = error;
        Log::w(kImStoreLogTag, QStringLiteral("room.list") + QStringLiteral(" failed kind=")
                                   + imErrorKindText(error.kind()) + QStringLiteral(" status=")
                                   + imStoreStatusText(error.status()));
        reportSessionInvalid(error);
        notify();
        co_return;
    } catch (...) {
        if (imStoreGone(self))
            co_return;
        m_loading = false;
        Log::e(kImStoreLogTag, QStringLiteral("room.list unexpected failure type=")
                                   + errorTypeName(std::current_exception()));
        m_lastError = ImApiException(ImErrorKind::unknown);
        notify();
        co_return;
    }

    if (list) {
        bool reset = false;
        for (const ImRoomSummary& room : *list) {
            const auto cursor = m_readCursors.find(room.roomId);
            if (cursor != m_readCursors.end() && *cursor < 0) {
                *cursor = 0;
                reset = true;
            }
        }
        if (reset) {
            co_await m_cursorStore->save(m_readCursors);
            if (imStoreGone(self))
                co_return;
        }
    }

    if (list && generation >= m_appliedListGeneration && generation > m_fencedListGeneration) {
        setRooms(std::move(*list));
        m_lastError.reset();
        m_sessionInvalidReported = false;
        m_lastRefreshAt = Clock::instance().now();
        m_loading = false;
        notify();
        co_await backfillPreviews();
        if (imStoreGone(self))
            co_return;
        co_await backfillAvatarNames();
    } else if (generation == m_listGeneration) {
        m_loading = false;
        notify();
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

std::optional<QList<ImRoomSummary>> ImStore::applyRoomListV2(const QList<ImRoomSummaryV2>& received,
                                                             qint64 generation)
{
    if (generation < m_appliedListGeneration || generation <= m_fencedListGeneration)
        return std::nullopt;
    m_appliedListGeneration = generation;
    m_listMode = ImRoomListMode::v2;

    QList<ImRoomSummaryV2> entries = dedupedRoomListEntries(received);
    for (ImRoomSummaryV2& entry : entries) {
        if (entry.phase == QLatin1String("active") && !entry.terminal) {
            const auto hidden = m_locallyHiddenRooms.constFind(entry.roomId);
            if (hidden != m_locallyHiddenRooms.cend() && *hidden < generation)
                m_locallyHiddenRooms.erase(hidden);
        }
        if (imStoreIsGroupChat(entry))
            entry.title = incomingTitle(entry.roomId, entry.title, entry.lastSeq);
    }

    m_summariesV2.clear();
    QList<ImRoomSummary> kept;
    kept.reserve(entries.size());
    for (const ImRoomSummaryV2& entry : std::as_const(entries)) {
        if (m_locallyHiddenRooms.contains(entry.roomId))
            continue;
        m_summariesV2.insert(entry.roomId, entry);
        applyAuthoritativeMentionState(entry.roomId, entry.mentionAllUnreadSeq, entry.mentionMeUnreadSeq);
        kept.append(projectRoomSummary(entry));
    }
    return newestFirst(std::move(kept));
}

void ImStore::setRooms(QList<ImRoomSummary> rooms)
{
    const QHash<QString, qsizetype> previous = std::exchange(m_roomPlaces, {});
    m_rooms = std::move(rooms);
    m_roomPlaces.reserve(m_rooms.size());
    for (qsizetype i = 0; i < m_rooms.size(); ++i)
        m_roomPlaces.insert(m_rooms.at(i).roomId, i);

    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (m_roomPlaces.contains(it.key()))
            continue;
        // A late answer of a hide request must not act on a room that has left the list.
        ++m_hideRevisions[it.key()];
        m_hiddenOverrides.remove(it.key());
        clearMentionState(it.key());
    }
    const auto gone = [this](const QString& roomId) { return !m_roomPlaces.contains(roomId); };
    m_previews.removeIf([&gone](const auto& entry) { return gone(entry.key()); });
    m_avatarTiles.removeIf([&gone](const auto& entry) { return gone(entry.key()); });
    m_memberTiles.removeIf([&gone](const auto& entry) { return gone(entry.key()); });
    if (m_markedUnread.removeIf(gone) > 0)
        persistReadState();
}

void ImStore::replaceRoom(const ImRoomSummary& room)
{
    const auto place = m_roomPlaces.constFind(room.roomId);
    if (place == m_roomPlaces.cend())
        return;
    m_rooms[*place] = room;
}

// --- titles ---------------------------------------------------------------------------------

QString ImStore::incomingTitle(const QString& roomId, const QString& receivedTitle, qint64 lastSeq)
{
    const auto accepted = m_titleSeqs.constFind(roomId);
    const std::optional<ImRoomSummary> current = summaryOf(roomId);
    if (accepted == m_titleSeqs.cend() || lastSeq > *accepted) {
        m_titleSeqs.insert(roomId, lastSeq);
        return receivedTitle;
    }
    if (lastSeq == *accepted && current && current->title != receivedTitle) {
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
    const std::optional<ImRoomSummary> listEntry = summaryOf(roomId);
    const auto v2Entry = m_summariesV2.find(roomId);
    if (!listEntry && v2Entry == m_summariesV2.end())
        return false;
    const qint64 acceptedSeq = m_titleSeqs.value(roomId, -1);
    const QString current = listEntry ? listEntry->title : v2Entry->title;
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
    m_titleSeqs.insert(roomId, roomSeq);
    fenceInFlightRoomLists();
    if (listEntry) {
        ImRoomSummary renamed = *listEntry;
        renamed.title = trimmed;
        replaceRoom(renamed);
    }
    if (v2Entry != m_summariesV2.end())
        v2Entry->title = trimmed;
    if (notifyListeners)
        notify();
    return true;
}

// --- local hiding -----------------------------------------------------------------------------

void ImStore::hideRoomLocally(const QString& roomId)
{
    if (m_disposed || !m_roomPlaces.contains(roomId))
        return;
    m_locallyHiddenRooms.insert(roomId, m_listGeneration);
    m_markedUnread.remove(roomId);
    persistReadState();
    m_summariesV2.remove(roomId);
    clearMentionState(roomId);
    QList<ImRoomSummary> remaining = m_rooms;
    remaining.removeAt(m_roomPlaces.value(roomId));
    setRooms(std::move(remaining));
    notify();
}

} // namespace vandrel
