#pragma once

#include "base/platform/shared_flight.h"
#include "records/im/im_errors.h"
#include "records/im/im_room_records.h"
#include "state/roomlist/im_room_list_entries.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vandrel {

class ImClient;
class ImConversationRowCache;
class ImReadCursorStore;
class SerialChainGate;
struct ImMember;
struct ImMessage;
struct ImRecallInfo;

// How the room list is fetched: unknown until the first "/room.list.v2" reply is applied.
enum class ImRoomListMode { unknown, v2 };

// One member tile of a group room's avatar grid.
struct ImAvatarTile {
    QString label;
    std::optional<QString> avatarUrl;
    bool isAgent = false;

    // "ImAvatarTile(<label>, avatarUrl: <url or null>, isAgent: <flag>)"
    QString toString() const;

    friend bool operator==(const ImAvatarTile&, const ImAvatarTile&) = default;
};

// What a list row shows of one room of the list, read with one lookup in each of the store's
// tables (a list of ten thousand rooms is read whole on every change).
struct ImRoomRowState {
    // A chat room that was disbanded or archived (isDisbandedChatRoom).
    bool disbanded = false;
    // unreadOf, readCursorOf and isRoomEffectivelyHidden.
    qint64 unread = 0;
    qint64 readCursor = 0;
    bool hidden = false;
    // The earliest unread seq that @-mentions the user / everyone; 0 when none.
    qint64 mentionMeSeq = 0;
    qint64 mentionAllSeq = 0;
    // The preview's text and its sender's member name (previewSenderOf); empty when unknown.
    QString previewText;
    QString previewSender;
    QList<ImAvatarTile> avatarTiles;
    // The room's last update in whole seconds since the epoch (updatedAtEpochSeconds), kept by
    // the store so a list of ten thousand is not parsed again on every read.
    qint64 time = 0;
};

// What one change of the store touched, as changed() tells it, for a listener that follows the
// list row by row and would rather not read ten thousand rooms again for one read. Read while
// changed() runs; the next change replaces it.
struct ImStoreChange {
    // Every room may read differently (the conservative default of a change that names none).
    bool everyRoom = true;
    // The list's rooms or their order changed, besides what `rooms` names.
    bool listChanged = true;
    // Without `everyRoom`: the rooms whose state may read differently; no other room's did.
    QSet<QString> rooms;
};

// The room list of one messaging session: which rooms the user is in and in which order, and
// each room's head (last seq and time), title, unread count, marked-unread mark, @-mention
// state, local read cursor and preview line. The home page makes one per messaging session;
// the list screens, the open rooms' controllers (through the hooks the home page wires) and the
// read-report coordinator all read and feed it.
//
// Every change happens on the UI thread between awaits, and three counters keep overlapping
// requests in order: each room-list request takes the next `listGeneration`; an answer older
// than the newest applied one is dropped; and a local change a list answer could undo (a read,
// an accepted title, a live head or mention, a recall, a hide) fences every request started
// before it, so no answer that was in flight during the change overwrites it. Read reports carry
// the room's mention revision from before the request, so a server mention state older than a
// live mention is not applied.
//
// Read cursors and marked-unread rooms persist through the identity's ImReadCursorStore;
// everything else lives in memory. After dispose() nothing changes any more, pending steps
// end without touching state, and the queries answer from the last state.
class ImStore : public QObject {
    Q_OBJECT

public:
    using Preview = ImRoomPreview;

    // refreshIfOlderThan() refreshes only when the last successful refresh is this old.
    static constexpr std::chrono::seconds kRecentRefresh{10};
    // Titles longer than this (in code points) are refused.
    static constexpr qsizetype kMaxTitleCodePoints = 80;

    // `client` serves room reads (and the backfills), `roomListClient` the room list; the home
    // page passes the same client twice. `selfPrincipal` is the signed-in principal, trimmed
    // before every comparison (empty matches nothing). `onSessionInvalid` is called once per
    // broken session, when a room-list request finds it invalid.
    ImStore(std::shared_ptr<ImClient> client, std::shared_ptr<ImReadCursorStore> cursorStore,
            std::optional<QString> selfPrincipal, std::function<void()> onSessionInvalid,
            std::shared_ptr<ImClient> roomListClient, QObject* parent = nullptr);
    ~ImStore() override;

    // --- state ----------------------------------------------------------------------------

    // The list as shown, newest update first. A new list replaces it as a whole, so a reader may
    // keep the list it holds.
    const QList<ImRoomSummary>& rooms() const { return m_rooms; }
    // Where the room stands in rooms(); -1 when it is not in the list.
    qsizetype placeOf(const QString& roomId) const
    {
        const RoomSlot* slot = slotOf(roomId);
        return slot ? slot->place : -1;
    }
    // The list entry of a room; none when it is not in the list.
    std::optional<ImRoomSummary> summaryOf(const QString& roomId) const;
    ImRoomListMode listMode() const { return m_listMode; }
    // A refresh is outstanding.
    bool loading() const { return m_loading; }
    // The failure of the last room-list refresh; cleared by a successful one.
    const std::optional<ImApiException>& lastError() const { return m_lastError; }
    // Local time of the last successful refresh.
    const std::optional<QDateTime>& lastRefreshAt() const { return m_lastRefreshAt; }
    // The highest seq read on this device or confirmed by the server, by room.
    const QHash<QString, qint64>& readCursors() const { return m_readCursors; }
    // The earliest unread seq that @-mentions the user / everyone, by room.
    const QHash<QString, qint64>& mentionMeSeqs() const { return m_mentionMeSeqs; }
    const QHash<QString, qint64>& mentionAllSeqs() const { return m_mentionAllSeqs; }
    const QHash<QString, Preview>& previews() const { return m_previews; }
    // Up to 9 tiles of each group room.
    const QHash<QString, QList<ImAvatarTile>>& avatarTiles() const { return m_avatarTiles; }
    const QSet<QString>& markedUnread() const { return m_markedUnread; }
    // The trimmed signed-in principal; empty when unknown.
    const QString& selfPrincipal() const { return m_selfPrincipal; }
    bool isDisposed() const { return m_disposed; }
    // What the change being told touched (see ImStoreChange).
    const ImStoreChange& lastChange() const { return m_lastChange; }
    // The conversation rows kept for imConversationRows, told of every change.
    ImConversationRowCache& conversationRowCache() const { return *m_rowCache; }

    // --- queries --------------------------------------------------------------------------

    // The room's unread count, never negative: the v2 count while the read cursor is behind
    // the head (at least 1 for a marked-unread room); for a room known only from its list
    // entry, the head minus the read cursor.
    qint64 unreadOf(const QString& roomId) const;
    qint64 readCursorOf(const QString& roomId) const { return m_readCursors.value(roomId, 0); }
    std::optional<ImRoomSummaryV2> summaryV2Of(const QString& roomId) const;
    // Moves on with each change of the room's mention state; only compared for equality.
    qint64 mentionRevisionOf(const QString& roomId) const
    {
        return m_listMentionRevision + m_mentionRevisions.value(roomId, 0);
    }
    // The optimistic hidden state while a hide or unhide runs, else the list entry's flag.
    bool isRoomEffectivelyHidden(const QString& roomId) const;
    // A chat room that was disbanded or archived, by its list entry or its v2 terminal.
    bool isDisbandedChatRoom(const QString& roomId) const;
    // The member name of the sender of the room's preview; empty when unknown.
    QString previewSenderOf(const QString& roomId) const;
    QString memberLabelOf(const QString& roomId, const QString& principal) const;
    // All of the above that a list row shows, for an entry of rooms().
    ImRoomRowState rowStateOf(const ImRoomSummary& room) const;
    // The same for the entry standing at `place` of rooms(), which saves looking it up.
    ImRoomRowState rowStateAt(const ImRoomSummary& room, qsizetype place) const;

    // --- operations -----------------------------------------------------------------------

    // Takes in the stored read cursors and marked-unread rooms, once per store; cursors only
    // move up. Callers that come while the first load runs wait for it.
    QCoro::Task<> loadCursors();
    // Fetches and applies the room list unless a newer request or a local change outdated the
    // answer. Never fails: a failure is kept in lastError().
    QCoro::Task<> refresh();
    // refresh() unless the last successful one is less than kRecentRefresh old.
    QCoro::Task<> refreshIfOlderThan();
    // Folds a live message of the room into its head, title, mention state and preview.
    void applyLiveMessage(const QString& roomId, const ImMessage& message);
    // A title the room itself reported at `roomSeq` (a rename); false when refused.
    bool applyAuthoritativeRoomTitle(const QString& roomId, const QString& title, qint64 roomSeq);
    // The user read the room up to `seq`: the cursor moves up, the mark and the mentions up to
    // `seq` go, the read is posted to the server without waiting, and the read state is
    // persisted (awaited).
    QCoro::Task<> markRead(QString roomId, qint64 seq);
    // The server's answer to a read report posted when the room's mention revision was
    // `mentionRevision`.
    void applyRoomReadResult(const ImRoomReadResult& result, qint64 mentionRevision);
    // Drops a room the server hid from this user's list (left, removed, disbanded) until a list
    // requested later shows it active again.
    void hideRoomLocally(const QString& roomId);
    // Pins or unpins and mutes or unmutes the room at once and asks the service; the answer
    // applies only to fields no newer change touched since. A failure puts back the fields
    // still current and is thrown on (ImApiException).
    QCoro::Task<> setRoomSetting(QString roomId, std::optional<bool> muted = std::nullopt,
                                 std::optional<bool> pinned = std::nullopt);
    // Hides or shows the room at once and asks the service, behind the room's earlier hide
    // requests; only the newest request of a room applies its answer or undoes its failure,
    // which it then throws on. Nothing is asked when the room already shows that state.
    QCoro::Task<> setRoomHidden(QString roomId, bool hidden);
    QCoro::Task<> restoreRoomVisibility(QString roomId) { return setRoomHidden(std::move(roomId), false); }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // What the store keeps of one room besides its list entry.
    struct RoomSlot {
        QString roomId;
        // Where the room stands in rooms(); -1 when it is not in the list.
        qsizetype place = -1;
        // The room seq of the title accepted last; none when none was.
        std::optional<qint64> titleSeq;
        // The room's "/room.list.v2" entry; none when the last list applied had none.
        std::optional<ImRoomSummaryV2> summaryV2;
        // The m_listStamp of the last list that took (placed) the room, and of the last one that
        // listed its v2 entry.
        qint64 placedStamp = 0;
        qint64 listedStamp = 0;
    };
    const RoomSlot* slotOf(const QString& roomId) const
    {
        const auto slot = m_slotOf.constFind(roomId);
        return slot == m_slotOf.cend() ? nullptr : &m_slots[size_t(*slot)];
    }
    RoomSlot* slotOf(const QString& roomId)
    {
        const auto slot = m_slotOf.constFind(roomId);
        return slot == m_slotOf.cend() ? nullptr : &m_slots[size_t(*slot)];
    }
    // The room's slot, made when it has none.
    qsizetype slotFor(const QString& roomId);
    const ImRoomSummaryV2* summaryV2At(const QString& roomId) const
    {
        const RoomSlot* slot = slotOf(roomId);
        return slot && slot->summaryV2 ? &*slot->summaryV2 : nullptr;
    }
    ImRoomSummaryV2* summaryV2At(const QString& roomId)
    {
        RoomSlot* slot = slotOf(roomId);
        return slot && slot->summaryV2 ? &*slot->summaryV2 : nullptr;
    }
    // Drops the room's v2 entry, if it has one.
    void dropSummaryV2(RoomSlot& slot);

    bool isGone() const { return m_disposed; }
    // Tells a change that may touch every room and the list's order.
    void notify();
    // Tells a change of `rooms` alone (none: a change no row shows, such as loading).
    void notifyRooms(QSet<QString> rooms);
    void notifyChange(ImStoreChange change);
    QCoro::Task<> loadStoredCursors();
    void reportSessionInvalid(const ImApiException& error);
    // Persists the read cursors and marked-unread rooms without waiting.
    void persistReadState();

    // The room list.
    void fenceInFlightRoomLists();
    // A received list ordered for the store, and the rooms whose entry or mention state it
    // changed.
    struct AppliedList {
        QList<ImRoomSummary> rooms;
        // Each room's updatedAtEpochSeconds, in the same order.
        QList<qint64> times;
        // Each room's slot, in the same order.
        std::vector<qsizetype> slotIndices;
        QSet<QString> touched;
    };
    std::optional<AppliedList> applyRoomListV2(QList<ImRoomSummaryV2> received, qint64 generation);
    // Whether `entries` lists each room once and every entry has an id; `slotIndices` gets each
    // entry's room's slot (-1 for a room the store has none for).
    bool listsEachRoomOnce(const QList<ImRoomSummaryV2>& entries, std::vector<qsizetype>& slotIndices) const;
    // Takes `rooms` as the list, `slotIndices` holding the slot of each (-1 for a room that has none
    // yet) and `times` their updatedAtEpochSeconds; gives what changed: the rooms whose entry
    // differs (added to `touched`) and whether the rooms or their order did.
    ImStoreChange setRooms(QList<ImRoomSummary> rooms, QSet<QString> touched, QList<qint64> times,
                           std::vector<qsizetype> slotIndices);
    void replaceRoom(const ImRoomSummary& room);
    // `current` is the room's entry in the list, if any; `slot` holds its accepted title seq.
    QString incomingTitle(RoomSlot& slot, const QString& receivedTitle, qint64 lastSeq,
                          const ImRoomSummary* current);
    // State kept for a room outside the list (a preview, tiles, a mark): the next list sweeps it.
    void noteStrayRoomState(const QString& roomId)
    {
        if (placeOf(roomId) < 0)
            m_strayRoomState = true;
    }
    bool acceptTitle(const QString& roomId, const QString& title, qint64 roomSeq, bool notifyListeners);
    // The preview and avatar backfills that follow each refresh: a few workers share one list
    // of candidates, newest rooms first.
    struct BackfillRun;
    QCoro::Task<> backfillPreviews();
    QCoro::Task<> backfillAvatarNames();
    QCoro::Task<> previewWorker(std::shared_ptr<BackfillRun> run);
    QCoro::Task<> avatarWorker(std::shared_ptr<BackfillRun> run);
    // The rooms of the list that `wanted` picks and that are not hidden, newest first: of the
    // rooms `due` names, or of the whole list when `due` asks for every room. `due` is emptied.
    // A room whose state no change told of since a backfill looked at it reads as it did then:
    // the rooms a refresh moved (a hundred of ten thousand) are looked at, not the whole list.
    struct BackfillDue {
        bool everyRoom = true;
        QSet<QString> rooms;
        void note(const ImStoreChange& change);
        // A fetch of the room failed or was skipped: the next backfill tries it again.
        void again(const QString& roomId);
    };
    QList<QString> newestFirstCandidates(const std::function<bool(const ImRoomSummary&)>& wanted,
                                         BackfillDue& due);
    bool applyFetchedPreview(const QString& roomId, const ImMessage* newest);
    void applyMemberTiles(const QString& roomId, const QList<ImMember>& members);
    void startAvatarBackfill();
    QCoro::Task<> sendHideRequest(QString roomId, bool hidden, std::optional<qint64> observedLastSeq,
                                  bool previousHidden, qint64 revision);
    QCoro::Task<> hideRequestBody(QString roomId, bool hidden, std::optional<qint64> observedLastSeq,
                                  bool previousHidden, qint64 revision,
                                  std::shared_ptr<SerialChainGate> previous);

    // Live messages and mentions.
    ImRoomSummary withHead(const ImRoomSummary& room, const ImMessage& message) const;
    bool mentionsSelf(const ImMessage& message) const;
    bool isUnreadMentionCandidate(const QString& roomId, const ImMessage& message) const;
    void mergeLiveMention(const QString& roomId, const ImMessage& message);
    bool clearMentionsAtOrBefore(const QString& roomId, qint64 seq);
    bool clearMentionsAtExactSeq(const QString& roomId, qint64 seq);
    // Whether the earliest mention of either kind reads differently afterwards.
    bool applyAuthoritativeMentionState(const QString& roomId, std::optional<qint64> mentionAllSeq,
                                        std::optional<qint64> mentionMeSeq);
    // The same without moving the room's mention revision on, for a list that moves every
    // listed room's on at once.
    bool replaceMentionState(const QString& roomId, std::optional<qint64> mentionAllSeq,
                             std::optional<qint64> mentionMeSeq);
    // Sets or drops the room's seq; whether the seq it reads (0 for none) changed.
    static bool replaceMentionSeq(QHash<QString, qint64>& seqs, const QString& roomId,
                                  std::optional<qint64> seq);
    void clearMentionState(const QString& roomId);
    void advanceMentionRevision(const QString& roomId);
    QString recallPreviewText(const ImRecallInfo& recall) const;
    // The recall placeholder a message stands for in the list: a recall notice, or a message
    // that was itself recalled; none for any other message.
    std::optional<QString> recallPreviewOf(const ImMessage& message) const;

    // Reads.
    QCoro::Task<> pushReadCursor(QString roomId, qint64 seq);

    std::shared_ptr<ImClient> m_client;
    std::shared_ptr<ImReadCursorStore> m_cursorStore;
    QString m_selfPrincipal;
    std::function<void()> m_onSessionInvalid;
    std::shared_ptr<ImClient> m_roomListClient;

    QList<ImRoomSummary> m_rooms;
    // The updatedAtEpochSeconds of each room of m_rooms, at the same place.
    QList<qint64> m_roomTimes;
    // The slot of each room of m_rooms, at the same place.
    std::vector<qsizetype> m_roomSlots;
    // Every room the store has known this session, each in a slot of its own it keeps: a
    // refresh of ten thousand rooms looks each up once, in one table, and finds there all it
    // reads and writes of the room.
    QHash<QString, qsizetype> m_slotOf;
    std::vector<RoomSlot> m_slots;
    // The rooms with a "/room.list.v2" entry.
    qsizetype m_summaryV2Count = 0;
    // Move on with each list applied / taken; a slot marked with the current one is in it.
    qint64 m_listStamp = 0;
    qint64 m_placeStamp = 0;
    // Rooms hidden on this device, with the list generation of the hide.
    QHash<QString, qint64> m_locallyHiddenRooms;
    QHash<QString, bool> m_hiddenOverrides;
    QHash<QString, qint64> m_hideRevisions;
    QSet<QString> m_markedUnread;
    qint64 m_listGeneration = 0;
    qint64 m_appliedListGeneration = 0;
    qint64 m_fencedListGeneration = 0;
    ImRoomListMode m_listMode = ImRoomListMode::unknown;
    QHash<QString, qint64> m_readCursors;
    QHash<QString, qint64> m_mentionMeSeqs;
    QHash<QString, qint64> m_mentionAllSeqs;
    QHash<QString, std::set<qint64>> m_liveMentionMeSeqs;
    QHash<QString, std::set<qint64>> m_liveMentionAllSeqs;
    QHash<QString, qint64> m_mentionRevisions;
    // Added to every room's mention revision: an applied list moves it on for all rooms at once.
    // A room outside that list has no entry a read result could act on, so its revision moving
    // with the others changes nothing.
    qint64 m_listMentionRevision = 0;
    QHash<QString, Preview> m_previews;
    QHash<QString, QList<ImAvatarTile>> m_avatarTiles;
    BackfillDue m_previewsDue;
    BackfillDue m_avatarsDue;
    QSet<QString> m_previewsInFlight;
    QSet<QString> m_avatarsInFlight;
    QHash<QString, qint64> m_pinRevisions;
    QHash<QString, qint64> m_muteRevisions;
    // The newest hide request of each room; the next one waits for it to end.
    QHash<QString, std::shared_ptr<SerialChainGate>> m_hideRequestChains;
    // Each room's active members' short labels, sorted by principal: a row reads one (its
    // preview's sender) and most rooms have a few members, where a hash per room would keep
    // room for dozens of entries in each of a thousand rooms.
    QHash<QString, QList<std::pair<QString, QString>>> m_memberLabels;
    // Some state may be kept for rooms outside the list (see noteStrayRoomState).
    bool m_strayRoomState = false;
    bool m_cursorsLoaded = false;
    bool m_disposed = false;
    bool m_sessionInvalidReported = false;
    bool m_loading = false;
    std::optional<ImApiException> m_lastError;
    std::optional<QDateTime> m_lastRefreshAt;
    SharedFlight<void> m_cursorLoad;
    ImStoreChange m_lastChange;
    // Kept beside the state it reads; it changes nothing the store's readers see.
    std::unique_ptr<ImConversationRowCache> m_rowCache;
    // changed() is being emitted (nested when a listener changes the store).
    int m_telling = 0;
};

} // namespace vandrel
