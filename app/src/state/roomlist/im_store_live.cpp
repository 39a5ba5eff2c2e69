// The room list store's live side: folding each live message of an open room into the room's
// head, title, @-mention state and preview, and the mention bookkeeping that reads and read
// results share.
#include "state/roomlist/im_store.h"

#include "base/clock.h"
#include "records/im/im_message.h"
#include "state/roomlist/im_room_list_entries.h"

namespace vandrel {

namespace {

const QString kPersonMentionKind = QStringLiteral("person");
const QString kAllMentionKind = QStringLiteral("all");

// Takes no notice of who sent the message. Own messages are ruled out by isUnreadMentionCandidate,
// which applyLiveMessage asks before it merges mentions.
bool imStoreMentionsEveryone(const ImMessage& message)
{
    for (const ImMention& mention : message.mentions) {
        if (mention.kind == kAllMentionKind)
            return true;
    }
    return false;
}

// Removes every seq at or below `seq` from the room's live set, dropping a set that empties.
// True when anything was removed.
bool dropLiveMentionsThrough(QHash<QString, std::set<qint64>>& sets, const QString& roomId, qint64 seq)
{
    const auto found = sets.find(roomId);
    if (found == sets.end())
        return false;
    std::set<qint64>& seqs = *found;
    // upper_bound gives the first seq greater than `seq`, so the erased range includes `seq`
    // itself: from {5, 8, 12} with 8, 5 and 8 go and 12 stays.
    const auto end = seqs.upper_bound(seq);
    const bool removed = end != seqs.begin();
    seqs.erase(seqs.begin(), end);
    if (seqs.empty())
        sets.erase(found);
    return removed;
}

// Removes one seq alone: a recall takes back a single message, while a read covers everything up
// to its cursor.
void dropLiveMention(QHash<QString, std::set<qint64>>& sets, const QString& roomId, qint64 seq)
{
    const auto found = sets.find(roomId);
    if (found == sets.end())
        return;
    found->erase(seq);
    if (found->empty())
        sets.erase(found);
}

// Moves the earliest mention seq past a cleared one: to the smallest live seq left, or away.
void advanceEarliestMention(QHash<QString, qint64>& earliest, const QHash<QString, std::set<qint64>>& live,
                            const QString& roomId)
{
    // The set is ordered, so its first element is the smallest. Callers must drop the cleared seqs
    // from the live set first, or the seq just cleared would come back as the earliest.
    const auto seqs = live.constFind(roomId);
    if (seqs != live.cend() && !seqs->empty())
        earliest.insert(roomId, *seqs->begin());
    else
        earliest.remove(roomId);
}

// Adds a live mention; true when the seq was new to the set.
bool addLiveMention(QHash<QString, std::set<qint64>>& live, QHash<QString, qint64>& earliest,
                    const QString& roomId, qint64 seq)
{
    // The earliest seq can only move down here: with 20 stored, a late message at 15 lowers it to
    // 15, while one at 25 joins the set and leaves 20.
    const bool added = live[roomId].insert(seq).second;
    const auto current = earliest.constFind(roomId);
    if (current == earliest.cend() || seq < *current)
        earliest.insert(roomId, seq);
    return added;
}

} // namespace

// Applies the message in a fixed order: mentions undone by a recall, the head, the title, then a
// new mention and the preview. An older message is still accepted, because each part compares seqs
// for itself: it can add an unread mention while the head and preview stay as they are.
void ImStore::applyLiveMessage(const QString& roomId, const ImMessage& message)
{
    if (m_disposed)
        return;
    if (message.system.profileChange) {
        m_avatarTiles.remove(roomId);
        m_memberLabels.remove(roomId);
        m_avatarsDue.again(roomId);
        startAvatarBackfill();
    }
    // Set by a recall here or by a merge further down. The merge comes after listChanged is
    // computed, so this flag has to be asked again there.
    bool earliestMentionChanged = false;
    if (message.system.recall)
        earliestMentionChanged = clearMentionsAtExactSeq(roomId, message.system.recall->targetRoomSeq);

    std::optional<QString> candidateTitle;
    if (!message.restricted && message.managementEvent
        && message.managementEvent->eventType == ImManagementEvent::kRoomRenamed
        && message.managementEvent->roomTitleChange) {
        candidateTitle = message.managementEvent->roomTitleChange->title;
    }

    bool headAdvanced = false;
    // With lastSeq 40, a late 38 or a repeated 40 skips this block and 41 enters it.
    if (const std::optional<ImRoomSummary> room = summaryOf(roomId);
        room && room->lastSeq < message.roomSeq) {
        // A newer message makes any hide request still running about an older state.
        ++m_hideRevisions[roomId];
        // A hidden room shows again once a newer message arrives. The override, the summary and
        // the v2 entry must all agree on that, so each is reset in this block.
        m_hiddenOverrides.remove(roomId);
        fenceInFlightRoomLists();
        replaceRoom(withHead(*room, message));
        if (ImRoomSummaryV2* v2Entry = summaryV2At(roomId))
            v2Entry->hidden = false;
        headAdvanced = true;
    }
    const bool titleAccepted = candidateTitle && acceptTitle(roomId, *candidateTitle, message.roomSeq, false);
    const bool listChanged = headAdvanced || titleAccepted || earliestMentionChanged;

    const auto preview = m_previews.constFind(roomId);
    const bool hasPreview = preview != m_previews.cend();
    if (countsAsBusinessUnread(message)) {
        if (isUnreadMentionCandidate(roomId, message)) {
            // mergeLiveMention returns nothing, so the earliest seqs are compared before and after
            // it, with 0 for none. A mention above the stored earliest one changes neither value.
            const qint64 meBefore = m_mentionMeSeqs.value(roomId, 0);
            const qint64 allBefore = m_mentionAllSeqs.value(roomId, 0);
            mergeLiveMention(roomId, message);
            earliestMentionChanged = earliestMentionChanged || meBefore != m_mentionMeSeqs.value(roomId, 0)
                                     || allBefore != m_mentionAllSeqs.value(roomId, 0);
        }
        // The comparison is strict, so a message with the seq already shown builds the preview
        // anew.
        if (hasPreview && preview->messageSeq > message.roomSeq) {
            // A newer message already shows; the list still follows a new mention or title.
            if (listChanged || earliestMentionChanged)
                notifyRooms({roomId});
            return;
        }
        // The synced seq must not move back: if the preview shows 45 and is synced to 50, a
        // message at 47 becomes the shown one and 50 stays.
        const qint64 syncedSeq = std::max(message.roomSeq, hasPreview ? preview->syncedSeq : 0);
        Preview next;
        if (std::optional<QString> placeholder = recallPreviewOf(message)) {
            next = Preview{syncedSeq, message.roomSeq, std::move(*placeholder), std::nullopt, false};
        } else if (!message.system.agentStatus) {
            next = Preview{syncedSeq,
                           message.roomSeq,
                           message.previewText(),
                           message.senderPrincipal,
                           mentionsSelf(message),
                           message.msgId.value_or(0)};
        } else if (hasPreview) {
            // An agent status does not replace the shown text: the earlier preview is carried on,
            // or an empty one is stored if there was none.
            next = preview->syncedTo(message.roomSeq);
        } else {
            next = Preview{message.roomSeq, message.roomSeq, QString(), std::nullopt, false};
        }
        m_previews.insert(roomId, next);
        noteStrayRoomState(roomId);
        notifyRooms({roomId});
        return;
    }

    noteStrayRoomState(roomId);
    // The message seq of 0 marks a preview that shows no message yet, so the next one that counts
    // as unread is not taken for older than it.
    if (!hasPreview)
        m_previews.insert(roomId, Preview{message.roomSeq, 0, QString(), std::nullopt, false});
    else if (preview->syncedSeq < message.roomSeq)
        m_previews.insert(roomId, preview->syncedTo(message.roomSeq));
    if (listChanged)
        notifyRooms({roomId});
}

// Builds the head on a copy and leaves storing it to the caller. The seq is taken over unchecked,
// so the caller must already know that the message is newer.
ImRoomSummary ImStore::withHead(const ImRoomSummary& room, const ImMessage& message) const
{
    ImRoomSummary head = room;
    if (room.scene == QLatin1String("chat") && message.managementEvent
        && message.managementEvent->eventType == ImManagementEvent::kRoomDisbanded) {
        head.phase = QStringLiteral("disbanded");
    }
    head.lastSeq = message.roomSeq;
    // A creation time below 1 second counts as absent, and the current UTC time is used instead.
    head.updatedAt = message.createdAtEpochSeconds() < 1
                         ? Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)
                         : message.createdAt;
    head.hidden = false;
    return head;
}

// An unknown own principal gives false at once, since an empty one could match a mention with an
// empty id.
bool ImStore::mentionsSelf(const ImMessage& message) const
{
    if (m_selfPrincipal.isEmpty() || message.senderPrincipal.value_or(QString()) == m_selfPrincipal)
        return false;
    for (const ImMention& mention : message.mentions) {
        if (mention.kind == kPersonMentionKind && mention.id == m_selfPrincipal)
            return true;
    }
    return false;
}

// Tells whether mentions in this message could still be unread, without looking at the mentions
// themselves. The seq must lie above the read cursor: with the cursor at 30, a message at 30 is
// read and 31 is not.
bool ImStore::isUnreadMentionCandidate(const QString& roomId, const ImMessage& message) const
{
    const qsizetype place = placeOf(roomId);
    if (place < 0)
        return false;
    const ImRoomSummary& room = m_rooms.at(place);
    return room.roomType == QLatin1String("group") && room.scene == QLatin1String("chat")
           && !message.system.recall && !message.recalled && message.roomSeq > readCursorOf(roomId)
           && !m_selfPrincipal.isEmpty() && message.senderPrincipal.value_or(QString()) != m_selfPrincipal;
}

void ImStore::mergeLiveMention(const QString& roomId, const ImMessage& message)
{
    bool added = false;
    if (mentionsSelf(message))
        added = addLiveMention(m_liveMentionMeSeqs, m_mentionMeSeqs, roomId, message.roomSeq);
    // addLiveMention stands to the left of || because the other order would skip it after a
    // personal mention, and a message naming both the user and everyone would reach only one
    // table.
    if (imStoreMentionsEveryone(message))
        added = addLiveMention(m_liveMentionAllSeqs, m_mentionAllSeqs, roomId, message.roomSeq) || added;
    // A repeated seq adds nothing and leaves the revision alone, so a read answer still under way
    // stays current.
    if (added) {
        fenceInFlightRoomLists();
        advanceMentionRevision(roomId);
    }
}

// Prunes the live sets before moving the earliest seqs, which are taken from what is left. With
// earliest 10, live seqs {10, 14} and `seq` 12, the earliest becomes 14.
bool ImStore::clearMentionsAtOrBefore(const QString& roomId, qint64 seq)
{
    bool changed = dropLiveMentionsThrough(m_liveMentionMeSeqs, roomId, seq);
    changed = dropLiveMentionsThrough(m_liveMentionAllSeqs, roomId, seq) || changed;
    bool earliestChanged = false;
    // The earliest seq is tested on its own, since one given by the server need not be in the live
    // set.
    if (const auto me = m_mentionMeSeqs.constFind(roomId); me != m_mentionMeSeqs.cend() && *me <= seq) {
        advanceEarliestMention(m_mentionMeSeqs, m_liveMentionMeSeqs, roomId);
        earliestChanged = true;
    }
    if (const auto all = m_mentionAllSeqs.constFind(roomId); all != m_mentionAllSeqs.cend() && *all <= seq) {
        advanceEarliestMention(m_mentionAllSeqs, m_liveMentionAllSeqs, roomId);
        earliestChanged = true;
    }
    if (changed || earliestChanged)
        advanceMentionRevision(roomId);
    return earliestChanged;
}

// Takes out the mention of one recalled message and leaves earlier ones standing. The revision
// moves even when nothing matched, so a read request sent before the recall finds its answer
// outdated.
bool ImStore::clearMentionsAtExactSeq(const QString& roomId, qint64 seq)
{
    fenceInFlightRoomLists();
    dropLiveMention(m_liveMentionMeSeqs, roomId, seq);
    dropLiveMention(m_liveMentionAllSeqs, roomId, seq);
    bool earliestChanged = false;
    if (const auto me = m_mentionMeSeqs.constFind(roomId); me != m_mentionMeSeqs.cend() && *me == seq) {
        advanceEarliestMention(m_mentionMeSeqs, m_liveMentionMeSeqs, roomId);
        earliestChanged = true;
    }
    if (const auto all = m_mentionAllSeqs.constFind(roomId); all != m_mentionAllSeqs.cend() && *all == seq) {
        advanceEarliestMention(m_mentionAllSeqs, m_liveMentionAllSeqs, roomId);
        earliestChanged = true;
    }
    advanceMentionRevision(roomId);
    return earliestChanged;
}

// Moves the revision even when the seqs are the same as before, so read requests already under way
// count as older than this state.
bool ImStore::applyAuthoritativeMentionState(const QString& roomId, std::optional<qint64> mentionAllSeq,
                                             std::optional<qint64> mentionMeSeq)
{
    const bool changed = replaceMentionState(roomId, mentionAllSeq, mentionMeSeq);
    advanceMentionRevision(roomId);
    return changed;
}

// Live seqs go together with the old earliest ones, or a later clearing could bring back a mention
// the server no longer reports. The revision is left to the caller.
bool ImStore::replaceMentionState(const QString& roomId, std::optional<qint64> mentionAllSeq,
                                  std::optional<qint64> mentionMeSeq)
{
    // A refresh runs this for every room of the list: each table is looked into once, and the
    // live ones, nearly always empty, not at all.
    if (!m_liveMentionMeSeqs.isEmpty())
        m_liveMentionMeSeqs.remove(roomId);
    if (!m_liveMentionAllSeqs.isEmpty())
        m_liveMentionAllSeqs.remove(roomId);
    // Both results are taken before the ||, so the second table is updated even when the first one
    // changed.
    const bool meChanged = replaceMentionSeq(m_mentionMeSeqs, roomId, mentionMeSeq);
    const bool allChanged = replaceMentionSeq(m_mentionAllSeqs, roomId, mentionAllSeq);
    return meChanged || allChanged;
}

// For the return value, no entry and a stored 0 are the same: nothing over nothing, or 0 over
// nothing, gives false, while 12 over nothing, or nothing over 12, gives true.
bool ImStore::replaceMentionSeq(QHash<QString, qint64>& seqs, const QString& roomId,
                                std::optional<qint64> seq)
{
    if (!seq && seqs.isEmpty())
        return false;
    const auto entry = seqs.find(roomId);
    if (entry == seqs.end()) {
        if (seq)
            seqs.insert(roomId, *seq);
        return seq.value_or(0) != 0;
    }
    const qint64 before = *entry;
    if (seq)
        *entry = *seq;
    else
        seqs.erase(entry);
    return before != seq.value_or(0);
}

// The revision is advanced rather than removed with the rest: a counter starting again from 0
// could match a number taken by an earlier request.
void ImStore::clearMentionState(const QString& roomId)
{
    m_mentionMeSeqs.remove(roomId);
    m_mentionAllSeqs.remove(roomId);
    m_liveMentionMeSeqs.remove(roomId);
    m_liveMentionAllSeqs.remove(roomId);
    advanceMentionRevision(roomId);
}

void ImStore::advanceMentionRevision(const QString& roomId) { ++m_mentionRevisions[roomId]; }

QString ImStore::recallPreviewText(const ImRecallInfo& recall) const
{
    const bool byMe = !m_selfPrincipal.isEmpty() && m_selfPrincipal == recall.actorPrincipal;
    return imRecallPlaceholderText(recall.actorDisplay, byMe, recall.byOther(), recall.senderDisplay);
}

std::optional<QString> ImStore::recallPreviewOf(const ImMessage& message) const
{
    // A recalled message's text is gone from the room: the list must not keep showing it.
    if (message.system.recall)
        return recallPreviewText(*message.system.recall);
    if (message.recalled)
        return recallPreviewText(*message.recalled);
    return std::nullopt;
}

} // namespace vandrel
