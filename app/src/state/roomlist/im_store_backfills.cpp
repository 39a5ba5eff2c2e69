// The room list store's backfills: after each refresh, the preview line of every room whose
// head moved past its preview, and the avatar tiles of every group room that has none. Each runs
// a few workers over one shared list of candidates, newest rooms first, so a long list neither
// floods the service nor waits on its slowest room.
#include "state/roomlist/im_store.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/im/im_client.h"
#include "records/im/im_history.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "state/roomlist/im_room_list_entries.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

const QString kBackfillLogTag = QStringLiteral("ImStore");
// The newest messages a preview is picked from: enough to step over agent status rows.
constexpr qint64 kPreviewPageSize = 20;
// Requests one backfill runs at once.
constexpr qsizetype kBackfillWorkers = 4;
constexpr qsizetype kMaxAvatarTiles = 9;

// True once the store has been destroyed, which clears the QPointer, or once it is disposed but
// still exists. Code resuming after a co_await asks this before it applies results, because either
// can happen during the wait.
bool backfillStoreGone(const QPointer<ImStore>& store) { return !store || store->isDisposed(); }

// A member shown as an agent: role "agent" and a principal "agent:" with something after it.
bool isAgentTileMember(const ImMember& member)
{
    static const QString agentPrefix = QStringLiteral("agent:");
    // The size test turns away a bare "agent:": six characters is not more than six, while
    // "agent:7" passes.
    return member.role == QLatin1String("agent") && member.principal.startsWith(agentPrefix)
           && member.principal.size() > agentPrefix.size();
}

// Up to nine tiles of the active, named members, in the service's order.
QList<ImAvatarTile> avatarTileList(const QList<ImMember>& members)
{
    QList<ImAvatarTile> tiles;
    for (const ImMember& member : members) {
        if (tiles.size() >= kMaxAvatarTiles)
            break;
        if (!member.isActive())
            continue;
        // A name of only blanks trims to nothing and uses up none of the nine places, so a later
        // named member can still take it.
        const QString label = imTrimmed(member.displayNameSnapshot);
        if (label.isEmpty())
            continue;
        tiles.append(ImAvatarTile{label, member.avatarUrl, isAgentTileMember(member)});
    }
    return tiles;
}

} // namespace

// The state one backfill shares among its workers. Each worker's coroutine holds it by shared_ptr,
// so it outlives the store if the store goes during a request.
struct ImStore::BackfillRun {
    QList<QString> candidates;
    // Index of the next candidate to hand out. A worker tests and advances it with no suspension
    // in between, so no two workers of a run take the same entry.
    qsizetype next = 0;
    // The rooms whose preview or tiles changed.
    QSet<QString> changed;
};

QString ImStore::previewSenderOf(const QString& roomId) const
{
    const auto preview = m_previews.constFind(roomId);
    if (preview == m_previews.cend())
        return {};
    return memberLabelOf(roomId, imTrimmed(preview->senderPrincipal.value_or(QString())));
}

// Binary search in the room's label list, which applyMemberTiles leaves sorted by principal with
// each principal once. An unknown room, an unknown principal or an empty one gives an empty label.
QString ImStore::memberLabelOf(const QString& roomId, const QString& principal) const
{
    if (principal.isEmpty())
        return {};
    const auto labels = m_memberLabels.constFind(roomId);
    if (labels == m_memberLabels.cend())
        return {};
    const auto at = std::lower_bound(labels->cbegin(), labels->cend(), principal,
                                     [](const auto& entry, const QString& key) { return entry.first < key; });
    // lower_bound gives the first entry not below the key, which may be the end or a different
    // principal, so both are tested before the label is used.
    return at != labels->cend() && at->first == principal ? at->second : QString();
}

ImRoomRowState ImStore::rowStateOf(const ImRoomSummary& room) const
{
    return rowStateAt(room, placeOf(room.roomId));
}

// Gathers what one row shows from the store's tables. The place is only a hint: if it is out of
// range or holds another room, the slot comes from slotOf and the time from the summary itself.
ImRoomRowState ImStore::rowStateAt(const ImRoomSummary& room, qsizetype place) const
{
    // Every row of a list of ten thousand is read this way: tables that are nearly always empty
    // (marks, hide overrides, mentions) are not looked into while they are.
    ImRoomRowState state;
    const QString& roomId = room.roomId;
    // The room at its place in the list finds its slot there, without a look-up.
    const bool placed = place >= 0 && place < m_rooms.size() && m_rooms.at(place).roomId == roomId;
    // m_roomSlots and m_roomTimes run parallel to m_rooms: the entry at a place gives that room's
    // index in m_slots and its time.
    const RoomSlot* slot = placed ? &m_slots[size_t(m_roomSlots[size_t(place)])] : slotOf(roomId);
    const ImRoomSummaryV2* v2 = slot && slot->summaryV2 ? &*slot->summaryV2 : nullptr;
    state.disbanded = room.isDisbandedChatRoom()
                      || (v2 && v2->terminal && v2->terminal->kind == QLatin1String("disbanded"));
    state.readCursor = readCursorOf(roomId);
    const auto preview = m_previews.constFind(roomId);
    const ImRoomPreview* shown = preview == m_previews.cend() ? nullptr : &*preview;
    const bool marked = !m_markedUnread.isEmpty() && m_markedUnread.contains(roomId);
    state.unread = roomUnreadCount(v2, &room, shown, marked, state.readCursor);
    // The end iterator stands for "no override". An override wins in both directions: with
    // room.hidden true and an override of false, the row is shown.
    const auto hiddenOverride =
        m_hiddenOverrides.isEmpty() ? m_hiddenOverrides.cend() : m_hiddenOverrides.constFind(roomId);
    state.hidden = hiddenOverride != m_hiddenOverrides.cend() ? *hiddenOverride : room.hidden;
    state.mentionMeSeq = m_mentionMeSeqs.isEmpty() ? 0 : m_mentionMeSeqs.value(roomId, 0);
    state.mentionAllSeq = m_mentionAllSeqs.isEmpty() ? 0 : m_mentionAllSeqs.value(roomId, 0);
    state.avatarTiles = m_avatarTiles.value(roomId);
    state.time = placed ? m_roomTimes.at(place) : room.updatedAtEpochSeconds();
    if (shown) {
        state.previewText = shown->text;
        state.previewSender = memberLabelOf(roomId, imTrimmed(shown->senderPrincipal.value_or(QString())));
    }
    return state;
}

// Adds a store change to the rooms still to be looked at. Once everyRoom is set, single ids add
// nothing, so the set is emptied and later changes are ignored until newestFirstCandidates resets
// it.
void ImStore::BackfillDue::note(const ImStoreChange& change)
{
    if (everyRoom)
        return;
    if (change.everyRoom) {
        everyRoom = true;
        rooms.clear();
        return;
    }
    rooms.unite(change.rooms);
}

// Puts back one room whose fetch failed or was skipped, so the next run considers it again. With
// everyRoom set it is covered already.
void ImStore::BackfillDue::again(const QString& roomId)
{
    if (!everyRoom)
        rooms.insert(roomId);
}

// Takes the due rooms and returns the ids of those that are visible and wanted, newest first.
// Taking empties the due set, so a room comes back only through note() or again(), which is why
// the workers call again() when a fetch fails.
QList<QString> ImStore::newestFirstCandidates(const std::function<bool(const ImRoomSummary&)>& wanted,
                                              BackfillDue& due)
{
    // The places to look at, in list order.
    std::vector<qsizetype> places;
    if (due.everyRoom) {
        places.resize(size_t(m_rooms.size()));
        for (qsizetype i = 0; i < m_rooms.size(); ++i)
            places[size_t(i)] = i;
    } else {
        places.reserve(size_t(due.rooms.size()));
        for (const QString& roomId : std::as_const(due.rooms)) {
            // A due room no longer in the list has a negative place and is dropped.
            const qsizetype place = placeOf(roomId);
            if (place >= 0)
                places.push_back(place);
        }
        // A QSet iterates in no fixed order. Sorting the places restores list order, which the
        // stable sort below then keeps for rooms of equal time.
        std::sort(places.begin(), places.end());
    }
    due.everyRoom = false;
    due.rooms.clear();
    QList<std::pair<qint64, QString>> picked;
    for (const qsizetype i : places) {
        const ImRoomSummary& room = m_rooms.at(i);
        // isRoomEffectivelyHidden, read in place: this may run over the whole list.
        const auto hiddenOverride =
            m_hiddenOverrides.isEmpty() ? m_hiddenOverrides.cend() : m_hiddenOverrides.constFind(room.roomId);
        const bool hidden = hiddenOverride != m_hiddenOverrides.cend() ? *hiddenOverride : room.hidden;
        if (!hidden && wanted(room))
            picked.append({m_roomTimes.at(i), room.roomId});
    }
    // The list is kept newest first; only live messages since the last one put it out of order.
    const auto newer = [](const auto& left, const auto& right) { return left.first > right.first; };
    // The check costs one pass and usually spares the sort. Times 90, 95, 80 fail it and become
    // 95, 90, 80.
    if (!std::is_sorted(picked.cbegin(), picked.cend(), newer))
        std::stable_sort(picked.begin(), picked.end(), newer);
    QList<QString> ids;
    ids.reserve(picked.size());
    for (const auto& entry : std::as_const(picked))
        ids.append(entry.second);
    return ids;
}

QCoro::Task<> ImStore::backfillPreviews()
{
    if (m_disposed)
        co_return;
    auto run = std::make_shared<BackfillRun>();
    run->candidates = newestFirstCandidates(
        [this](const ImRoomSummary& room) {
            const auto preview = m_previews.constFind(room.roomId);
            // A room is due when its head is past the point its preview is synced to: lastSeq 50
            // with syncedSeq 42 is fetched, 50 with 50 is not. No preview counts as 0, and a room
            // without messages is left out.
            return room.lastSeq > 0 && (preview == m_previews.cend() ? 0 : preview->syncedSeq) < room.lastSeq;
        },
        m_previewsDue);
    if (run->candidates.isEmpty())
        co_return;
    const QPointer<ImStore> self(this);
    std::vector<QCoro::Task<>> workers;
    // A QCoro task starts running when it is called, so all the workers are under way before the
    // first is awaited below. Two candidates start two workers, not four.
    for (qsizetype i = 0; i < std::min(kBackfillWorkers, run->candidates.size()); ++i)
        workers.push_back(previewWorker(run));
    for (QCoro::Task<>& worker : workers)
        co_await std::move(worker);
    // One notice covers the whole run, sent after the last worker ends. The store may have gone
    // during the waits, so it is checked before any member is touched.
    if (!backfillStoreGone(self) && !run->changed.isEmpty())
        notifyRooms(std::move(run->changed));
}

// Takes candidates until the list runs out or the store is gone. Each room is marked in flight,
// fetched, applied and unmarked; a failure is logged and makes the room due again, and the loop
// goes on with the next one.
QCoro::Task<> ImStore::previewWorker(std::shared_ptr<BackfillRun> run)
{
    const QPointer<ImStore> self(this);
    // A copy of its own keeps the client alive through the request even if the store is destroyed
    // meanwhile.
    const std::shared_ptr<ImClient> client = m_client;
    while (!backfillStoreGone(self) && run->next < run->candidates.size()) {
        const QString roomId = run->candidates.at(run->next++);
        if (m_previewsInFlight.contains(roomId)) {
            // The fetch under way may have been asked before the head this run wants.
            m_previewsDue.again(roomId);
            continue;
        }
        m_previewsInFlight.insert(roomId);
        try {
            const ImHistoryPage page = co_await client->historyPaginate(roomId, kPreviewPageSize);
            if (!backfillStoreGone(self)) {
                // Picks the highest roomSeq, so the page's order does not matter: of 7, 8 and a
                // status row 9, message 8 wins. If every row is skipped it stays null, which
                // applyFetchedPreview takes as no message to show. It points into the page, so it
                // is used before the page goes out of scope.
                const ImMessage* newest = nullptr;
                for (const ImMessage& message : page.messages) {
                    if (message.system.agentStatus || message.system.profileChange)
                        continue;
                    if (!newest || message.roomSeq > newest->roomSeq)
                        newest = &message;
                }
                if (applyFetchedPreview(roomId, newest))
                    run->changed.insert(roomId);
            }
        } catch (const ImApiException& error) {
            // A disposed store that still exists gets its bookkeeping done, but only a live one
            // reports the session error.
            if (self) {
                Log::w(kBackfillLogTag, QStringLiteral("preview failed room_id=") + roomId
                                            + QStringLiteral(" kind=") + imErrorKindText(error.kind()));
                if (!self->isDisposed())
                    reportSessionInvalid(error);
                m_previewsDue.again(roomId);
            }
        } catch (...) {
            if (self) {
                Log::w(kBackfillLogTag, QStringLiteral("preview failed room_id=") + roomId
                                            + QStringLiteral(" err=")
                                            + errorTypeName(std::current_exception()));
                m_previewsDue.again(roomId);
            }
        }
        if (!self)
            co_return;
        // Reached after success and failure alike. A room left in this set would be skipped by
        // every later run.
        m_previewsInFlight.remove(roomId);
    }
}

// Stores the outcome of a fetch and returns true only if the preview text differs from before.
// Branches that keep the old line still store a preview against the room's current head, so the
// same head is not fetched again.
bool ImStore::applyFetchedPreview(const QString& roomId, const ImMessage* newest)
{
    const std::optional<ImRoomSummary> room = summaryOf(roomId);
    if (!room)
        return false;
    const auto old = m_previews.constFind(roomId);
    const bool hadPreview = old != m_previews.cend();
    // A newest message that does not count as business unread leaves the old line standing. With
    // no old line, an empty preview with message seq 0 is stored.
    if (newest && !countsAsBusinessUnread(*newest)) {
        m_previews.insert(roomId, hadPreview ? old->syncedTo(room->lastSeq)
                                             : Preview{room->lastSeq, 0, QString(), std::nullopt, false});
        return false;
    }
    const qint64 seq = newest ? newest->roomSeq : room->lastSeq;
    // The test is strict: an old line at 12 beats a fetched 10, but a fetched 12 replaces it, so a
    // message since recalled can change to its placeholder.
    if (hadPreview && old->messageSeq > seq) {
        // A live message newer than the fetched page already shows.
        m_previews.insert(roomId, old->syncedTo(room->lastSeq));
        return false;
    }
    const QString oldText = hadPreview ? old->text : QString();
    // The synced point does not move back: a head of 12 with an old syncedSeq of 15 gives 15.
    Preview next{std::max(room->lastSeq, hadPreview ? old->syncedSeq : 0), seq, QString(), std::nullopt,
                 false};
    // A recall placeholder is stored without sender or mention, so the row shows the text alone.
    if (std::optional<QString> placeholder = newest ? recallPreviewOf(*newest) : std::nullopt) {
        next.text = std::move(*placeholder);
    } else if (newest) {
        next.text = newest->previewText();
        next.senderPrincipal = newest->senderPrincipal;
        next.mentionsMe = mentionsSelf(*newest);
        next.messageId = newest->msgId.value_or(0);
    }
    m_previews.insert(roomId, next);
    return next.text != oldText;
}

QCoro::Task<> ImStore::backfillAvatarNames()
{
    if (m_disposed)
        co_return;
    auto run = std::make_shared<BackfillRun>();
    run->candidates = newestFirstCandidates(
        [this](const ImRoomSummary& room) {
            // An entry counts even when its tile list is empty, so a group with no named active
            // members is not asked for again on each run.
            return room.roomTypeKind() != RoomTypeKind::direct && !m_avatarTiles.contains(room.roomId);
        },
        m_avatarsDue);
    if (run->candidates.isEmpty())
        co_return;
    const QPointer<ImStore> self(this);
    std::vector<QCoro::Task<>> workers;
    for (qsizetype i = 0; i < std::min(kBackfillWorkers, run->candidates.size()); ++i)
        workers.push_back(avatarWorker(run));
    for (QCoro::Task<>& worker : workers)
        co_await std::move(worker);
    if (!backfillStoreGone(self) && !run->changed.isEmpty())
        notifyRooms(std::move(run->changed));
}

// Works through the list as previewWorker does, with its own in-flight and due sets, so a room can
// have its preview and its members fetched at the same time.
QCoro::Task<> ImStore::avatarWorker(std::shared_ptr<BackfillRun> run)
{
    const QPointer<ImStore> self(this);
    const std::shared_ptr<ImClient> client = m_client;
    while (!backfillStoreGone(self) && run->next < run->candidates.size()) {
        const QString roomId = run->candidates.at(run->next++);
        if (m_avatarsInFlight.contains(roomId)) {
            m_avatarsDue.again(roomId);
            continue;
        }
        m_avatarsInFlight.insert(roomId);
        try {
            const QList<ImMember> members = co_await client->memberList(roomId);
            if (!backfillStoreGone(self)) {
                applyMemberTiles(roomId, members);
                // Counted as changed without comparing, since the answer also brings the member
                // labels that rows use for the preview's sender.
                run->changed.insert(roomId);
            }
        } catch (const ImApiException& error) {
            if (self) {
                Log::w(kBackfillLogTag, QStringLiteral("member.list failed room_id=") + roomId
                                            + QStringLiteral(" kind=") + imErrorKindText(error.kind()));
                if (!self->isDisposed())
                    reportSessionInvalid(error);
                m_avatarsDue.again(roomId);
            }
        } catch (...) {
            if (self) {
                Log::w(kBackfillLogTag, QStringLiteral("member.list failed room_id=") + roomId
                                            + QStringLiteral(" err=")
                                            + errorTypeName(std::current_exception()));
                m_avatarsDue.again(roomId);
            }
        }
        if (!self)
            co_return;
        m_avatarsInFlight.remove(roomId);
    }
}

// Replaces the room's tiles and its label list from one member answer. The labels must end up
// sorted and without duplicates, as memberLabelOf searches them by halves.
void ImStore::applyMemberTiles(const QString& roomId, const QList<ImMember>& members)
{
    noteStrayRoomState(roomId);
    m_avatarTiles.insert(roomId, avatarTileList(members));
    QList<std::pair<QString, QString>> labels;
    for (const ImMember& member : members) {
        const QString principal = imTrimmed(member.principal);
        if (member.isActive() && !principal.isEmpty())
            labels.append({principal, member.shortLabel()});
    }
    // A principal listed twice takes its last entry, as a later answer's would.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    qsizetype kept = 0;
    // Keeps the last entry of each run of equal principals, packing them to the front: a/Ann,
    // a/Anna, b/Bo becomes a/Anna, b/Bo with kept at 2. kept never passes i, so no unread entry is
    // overwritten.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (i + 1 < labels.size() && labels.at(i + 1).first == labels.at(i).first)
            continue;
        labels[kept++] = std::move(labels[i]);
    }
    // Cuts off the leftover entries behind the kept ones, then gives back the spare capacity, as
    // one such list stays in memory per room.
    labels.resize(kept);
    labels.squeeze();
    m_memberLabels.insert(roomId, std::move(labels));
}

// Callers get no task to wait on; the rooms that changed reach them through notifyRooms at the end
// of the run.
void ImStore::startAvatarBackfill() { guardedStart(backfillAvatarNames(), "ImStore.avatarBackfill"); }

} // namespace vandrel
