// The room list store's read side: the stored cursors and marked-unread rooms, marking a room
// read, posting the read and applying the server's answer, and the unread count every list
// shows.
#include "state/roomlist/im_store.h"

#include "base/platform/guarded_start.h"
#include "net/im/im_client.h"
#include "state/roomlist/im_read_cursor_store.h"

#include <QPointer>

#include <utility>

namespace vandrel {

namespace {

// To be asked after each co_await before a member is touched: the store may have been destroyed or
// disposed while the coroutine was suspended.
bool imReadStepGone(const QPointer<ImStore>& store) { return !store || store->isDisposed(); }

QCoro::Task<> imStoreNothingToDo() { co_return; }

} // namespace

QCoro::Task<> ImStore::loadCursors()
{
    if (m_disposed)
        return imStoreNothingToDo();
    // A caller that comes while the first load runs waits for it rather than going on with
    // cursors that are not there yet.
    if (m_cursorsLoaded && !m_cursorLoad.isRunning())
        return imStoreNothingToDo();
    // Set before the load has finished, so the flag alone does not mean that the cursors are in.
    // That is why isRunning() is asked beside it.
    m_cursorsLoaded = true;
    return m_cursorLoad.run([this] { return loadStoredCursors(); });
}

QCoro::Task<> ImStore::loadStoredCursors()
{
    const QPointer<ImStore> self(this);
    // This handle keeps the cursor store alive across both awaits, even if the room list store
    // goes away.
    const std::shared_ptr<ImReadCursorStore> store = m_cursorStore;
    const QHash<QString, qint64> cursors = co_await store->load();
    if (imReadStepGone(self))
        co_return;
    const QSet<QString> marked = co_await store->loadMarkedUnread();
    if (imReadStepGone(self))
        co_return;

    // Stored state is merged into what is here, not written over it: with 12 in memory, a stored 9
    // is passed over and a stored 15 taken.
    bool changed = false;
    for (const QString& roomId : marked) {
        if (!m_markedUnread.contains(roomId)) {
            m_markedUnread.insert(roomId);
            noteStrayRoomState(roomId);
            changed = true;
        }
    }
    for (auto it = cursors.cbegin(); it != cursors.cend(); ++it) {
        qint64& cursor = m_readCursors[it.key()];
        if (it.value() > cursor) {
            cursor = it.value();
            changed = true;
        }
    }
    if (changed)
        notify();
}

// Gives roomUnreadCount whatever is known of the room, with null for a missing part. A slot can
// exist without a row in m_rooms, which its negative place shows.
qint64 ImStore::unreadOf(const QString& roomId) const
{
    const RoomSlot* slot = slotOf(roomId);
    const auto preview = m_previews.constFind(roomId);
    return roomUnreadCount(slot && slot->summaryV2 ? &*slot->summaryV2 : nullptr,
                           slot && slot->place >= 0 ? &m_rooms.at(slot->place) : nullptr,
                           preview == m_previews.cend() ? nullptr : &*preview,
                           m_markedUnread.contains(roomId), readCursorOf(roomId));
}

QCoro::Task<> ImStore::markRead(QString roomId, qint64 seq)
{
    if (m_disposed)
        co_return;
    // The read state is persisted as a whole: a read before the stored cursors are in would
    // write over them.
    const QPointer<ImStore> self(this);
    co_await loadCursors();
    if (imReadStepGone(self))
        co_return;
    if (seq > 0)
        fenceInFlightRoomLists();
    // Both run before the cursor is tested, since a room already read up to `seq` can still be
    // marked unread or hold a mention.
    const bool unmarked = m_markedUnread.remove(roomId);
    const bool mentionsCleared = clearMentionsAtOrBefore(roomId, seq);
    if (readCursorOf(roomId) < seq) {
        m_readCursors.insert(roomId, seq);
        notifyRooms({roomId});
        guardedStart(pushReadCursor(roomId, seq), "ImStore.pushReadCursor");
    } else {
        // Posted although the cursor is already here: an earlier push may have failed, and
        // pushReadCursor leaves it to the next read to report it.
        if (seq > 0)
            guardedStart(pushReadCursor(roomId, seq), "ImStore.pushReadCursor");
        if (!unmarked && !mentionsCleared)
            co_return;
        notifyRooms({roomId});
    }
    co_await m_cursorStore->save(m_readCursors, m_markedUnread);
}

// Notes the mention revision before asking, so the answer can be checked against mentions that
// changed during the wait.
QCoro::Task<> ImStore::pushReadCursor(QString roomId, qint64 seq)
{
    const QPointer<ImStore> self(this);
    const qint64 revision = mentionRevisionOf(roomId);
    const std::shared_ptr<ImClient> client = m_client;
    try {
        const ImRoomReadResult result = co_await client->roomRead(roomId, seq);
        if (imReadStepGone(self))
            co_return;
        applyRoomReadResult(result, revision);
    } catch (...) {
        // The cursor already moved here; the next read of the room reports it again.
    }
}

// With an unchanged revision the server's mention seqs are taken as they are. Otherwise the answer
// may not know of a mention that arrived meanwhile: if revision 4 became 5 through a live mention
// at 31, an answer with lastReadSeq 30 clears mentions up to 30 and keeps 31.
void ImStore::applyRoomReadResult(const ImRoomReadResult& result, qint64 mentionRevision)
{
    if (m_disposed)
        return;
    const QString& roomId = result.roomId;
    const bool current = mentionRevision == mentionRevisionOf(roomId);
    m_markedUnread.remove(roomId);
    // A late answer must not move the cursor back: with 20 here, a lastReadSeq of 15 is passed
    // over.
    if (result.lastReadSeq > readCursorOf(roomId))
        m_readCursors.insert(roomId, result.lastReadSeq);
    // Saved before the entry is looked up, so a room without a v2 entry keeps its read state too.
    persistReadState();

    ImRoomSummaryV2* const entry = summaryV2At(roomId);
    if (!entry)
        return;
    if (current)
        applyAuthoritativeMentionState(roomId, result.mentionAllUnreadSeq, result.mentionMeUnreadSeq);
    else
        clearMentionsAtOrBefore(roomId, result.lastReadSeq);
    entry->unreadMessageCount = std::max<qint64>(result.unreadMessageCount, 0);
    if (current) {
        entry->mentionMeUnreadSeq = result.mentionMeUnreadSeq;
        entry->mentionAllUnreadSeq = result.mentionAllUnreadSeq;
    } else {
        // The entry copies the local tables instead of the outdated answer, so both tell the same
        // mentions.
        const auto me = m_mentionMeSeqs.constFind(roomId);
        const auto all = m_mentionAllSeqs.constFind(roomId);
        entry->mentionMeUnreadSeq = me == m_mentionMeSeqs.cend() ? std::nullopt : std::optional<qint64>(*me);
        entry->mentionAllUnreadSeq =
            all == m_mentionAllSeqs.cend() ? std::nullopt : std::optional<qint64>(*all);
    }
    notifyRooms({roomId});
}

void ImStore::persistReadState()
{
    guardedStart(m_cursorStore->save(m_readCursors, m_markedUnread), "ImStore.persistReadState");
}

} // namespace vandrel
