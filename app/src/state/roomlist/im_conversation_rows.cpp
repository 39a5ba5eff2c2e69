/*
 * Builds the conversation rows from the store's rooms and derives the filtered, searched, sorted
 * and recent-people lists from them. imConversationRowAt makes one row; buildImConversationRows
 * runs it over the whole list, while imConversationRows goes through the store's row cache, which
 * calls it just for rows it cannot keep. The prefixed row id is the link back from a row to its
 * room. The recent people come from the same rows: recentDirectChatCandidates filters and orders
 * them, and recentDirectChatPeople picks the peers.
 */
#include "state/roomlist/im_conversation_rows.h"

#include "records/identity/directory_records.h"
#include "records/im/im_member_records.h"
#include "records/wire_rules.h"
#include "state/roomlist/im_conversation_row_cache.h"

#include <QSet>

#include <algorithm>

namespace vandrel {

namespace {

const QString kConversationRowPrefix = QStringLiteral("im:");

// A direct room's text passes through untrimmed. A group's is trimmed and led by its sender, so "
// hi " from Ann gives "Ann：hi"; blank text gives an empty preview rather than a sender and colon
// with nothing after them.
QString conversationPreviewOf(const ImRoomRowState& state, bool isGroup)
{
    if (!isGroup)
        return state.previewText;
    const QString trimmed = imTrimmed(state.previewText);
    if (trimmed.isEmpty())
        return {};
    const QString sender = imTrimmed(state.previewSender);
    return sender.isEmpty() ? trimmed : sender + QStringLiteral("：") + trimmed;
}

// Copies the rows that `keep` accepts and preserves their order, so a filter applied to a sorted
// list needs no new sort.
template <typename Keep>
QList<ConversationRow> keptConversations(const QList<ConversationRow>& rows, Keep keep)
{
    QList<ConversationRow> kept;
    kept.reserve(rows.size());
    for (const ConversationRow& row : rows) {
        if (keep(row))
            kept.append(row);
    }
    return kept;
}

// The type is checked before the value is read, so a status that is null, a string or 0.0 counts
// as not active instead of reaching get with the wrong type.
bool isActiveMemberStatus(const Json& status)
{
    return status.is_number_integer() && status.get<qint64>() == 0;
}

} // namespace

QList<ImAvatarTile> ConversationRow::avatarTilesForRender() const
{
    if (!avatarTiles.isEmpty())
        return avatarTiles;
    QList<ImAvatarTile> tiles;
    tiles.reserve(avatarLabels.size());
    for (const QString& label : avatarLabels)
        tiles.append(ImAvatarTile{.label = label});
    return tiles;
}

QString conversationRowId(const QString& roomId) { return kConversationRowPrefix + roomId; }

std::optional<ConversationRow> imConversationRowAt(const ImStore& store, qsizetype place)
{
    // `place` must be a valid index into the store's room list; at() does not accept one outside
    // it.
    const ImRoomSummary& room = store.rooms().at(place);
    ImRoomRowState state = store.rowStateAt(room, place);
    if (state.disbanded)
        return std::nullopt;
    // Any kind other than direct is shown as a group, which decides the preview form and drops the
    // peer photo.
    const bool isGroup = room.roomTypeKind() != RoomTypeKind::direct;
    const QString title = imTrimmed(room.title);
    // A mention counts as unread while its sequence lies beyond the read cursor: with a mention at
    // 12, cursor 11 sets the flag and cursor 12 clears it.
    ConversationRow row{
        .id = conversationRowId(room.roomId),
        .title = title.isEmpty() ? room.roomId : title,
        .preview = conversationPreviewOf(state, isGroup),
        .time = state.time,
        .unread = state.unread,
        .mentionedMe = state.readCursor < state.mentionMeSeq,
        .mentionedAll = state.readCursor < state.mentionAllSeq,
        .isGroup = isGroup,
        .photoUrl = isGroup ? std::nullopt : room.directPeerAvatarUrl,
        .avatarTiles = std::move(state.avatarTiles),
        .pinned = room.pinnedAt.has_value(),
        .muted = room.muted,
        .hidden = state.hidden,
    };
    // The labels are read from the row because the tiles were moved out of `state` above.
    row.avatarLabels.reserve(row.avatarTiles.size());
    for (const ImAvatarTile& tile : std::as_const(row.avatarTiles))
        row.avatarLabels.append(tile.label);
    return row;
}

QList<ConversationRow> imConversationRows(const ImStore& store)
{
    return store.conversationRowCache().rows(store);
}

QList<ConversationRow> buildImConversationRows(const ImStore& store)
{
    QList<ConversationRow> rows;
    rows.reserve(store.rooms().size());
    // A row's index can differ from its room's place: if the second of three rooms is disbanded,
    // the third has place 2 but row index 1.
    for (qsizetype place = 0; place < store.rooms().size(); ++place) {
        if (std::optional<ConversationRow> row = imConversationRowAt(store, place))
            rows.append(std::move(*row));
    }
    return rows;
}

qint64 unreadMessageCount(const QList<ConversationRow>& rows)
{
    qint64 total = 0;
    for (const ConversationRow& row : rows) {
        if (!row.muted && !row.hidden)
            total += row.unread;
    }
    return total;
}

std::optional<ImRoomSummary> resolveImRow(const ImStore& store, const QString& rowId)
{
    if (!rowId.startsWith(kConversationRowPrefix))
        return std::nullopt;
    // "im:r42" gives "r42". The rest must equal a room id exactly, and the search walks the list
    // in order.
    const QString roomId = rowId.mid(kConversationRowPrefix.size());
    for (const ImRoomSummary& room : store.rooms()) {
        if (room.roomId == roomId)
            return room;
    }
    return std::nullopt;
}

QList<ConversationRow> filterConversations(const QList<ConversationRow>& rows, ConversationFilter filter)
{
    switch (filter) {
    case ConversationFilter::direct:
        return keptConversations(rows, [](const ConversationRow& row) { return !row.isGroup; });
    case ConversationFilter::group:
        return keptConversations(rows, [](const ConversationRow& row) { return row.isGroup; });
    case ConversationFilter::all:
        break;
    }
    return rows;
}

QList<ConversationRow> filterConversationsByRead(const QList<ConversationRow>& rows,
                                                 ConversationReadFilter filter)
{
    if (filter == ConversationReadFilter::all)
        return rows;
    return keptConversations(rows, [](const ConversationRow& row) { return row.unread > 0; });
}

QList<ConversationRow> searchImConversations(const QList<ConversationRow>& rows, const QString& query)
{
    const QString wanted = imTrimmed(query).toLower();
    if (wanted.isEmpty())
        return keptConversations(rows, [](const ConversationRow& row) { return !row.hidden; });
    return keptConversations(rows, [&wanted](const ConversationRow& row) {
        return row.title.toLower().contains(wanted) || row.preview.toLower().contains(wanted);
    });
}

// A pinned row of time 100 stands before an unpinned one of time 200. The final comparison by id
// gives rows of equal time a fixed order, so they do not depend on the order they came in.
bool conversationBefore(const ConversationRow& a, const ConversationRow& b)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    if (a.time != b.time)
        return a.time > b.time;
    // QString's operator< compares UTF-16 code units.
    return a.id < b.id;
}

// The list is taken by value, so sorting leaves the caller's rows as they were.
QList<ConversationRow> recentFirstConversations(QList<ConversationRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), conversationBefore);
    return rows;
}

QList<RecentDirectChatCandidate> recentDirectChatCandidates(const ImStore& store, std::optional<qint64> limit)
{
    QList<RecentDirectChatCandidate> candidates;
    // Needed because the loop below tests the limit after appending: a limit of 0 would otherwise
    // let one candidate through.
    if (limit && *limit < 1)
        return candidates;
    // Keyed by row id, so each sorted row finds its room without another walk through the list.
    // The values point at the rooms instead of copying them and must not outlive this call.
    QHash<QString, const ImRoomSummary*> summaries;
    summaries.reserve(store.rooms().size());
    for (const ImRoomSummary& room : store.rooms())
        summaries.insert(conversationRowId(room.roomId), &room);
    const QList<ConversationRow> ordered = recentFirstConversations(
        keptConversations(imConversationRows(store), [](const ConversationRow& row) { return !row.hidden; }));
    for (const ConversationRow& row : ordered) {
        if (row.isGroup)
            continue;
        const ImRoomSummary* summary = summaries.value(row.id);
        if (!summary)
            continue;
        candidates.append(RecentDirectChatCandidate{.roomId = summary->roomId,
                                                    .title = row.title,
                                                    .peerPrincipal = summary->directPeerPrincipal,
                                                    .peerAvatarUrl = summary->directPeerAvatarUrl});
        // Only appended candidates count towards the limit; groups passed over do not use it up.
        if (limit && candidates.size() >= *limit)
            break;
    }
    return candidates;
}

QList<RecentChatPerson> recentDirectChatPeople(const ImStore& store,
                                               const QHash<QString, QString>& fallbackPeers)
{
    QList<RecentChatPerson> people;
    QSet<QString> taken;
    const QString& self = store.selfPrincipal();
    // No limit is passed here, since some candidates are rejected below; the maximum applies to
    // the people accepted.
    for (const RecentDirectChatCandidate& candidate : recentDirectChatCandidates(store)) {
        // The fallback serves only a missing principal; one that is present but empty is not
        // replaced.
        const QString principal =
            candidate.peerPrincipal ? *candidate.peerPrincipal : fallbackPeers.value(candidate.roomId);
        // For a peer with several direct rooms, the first room in conversationBefore order
        // supplies the name and avatar.
        if (!isCanonicalStaffPrincipal(principal) || principal == self || taken.contains(principal))
            continue;
        taken.insert(principal);
        people.append(RecentChatPerson{
            .principal = principal, .displayName = candidate.title, .avatarUrl = candidate.peerAvatarUrl});
        if (people.size() >= kMaxRecentChatPeople)
            break;
    }
    return people;
}

std::optional<QString> activeHumanDirectPeer(const QList<ImMember>& members, const QString& selfPrincipal)
{
    bool selfSeen = false;
    std::optional<QString> peer;
    for (const ImMember& member : members) {
        if (!isActiveMemberStatus(member.status))
            continue;
        if (member.principal == selfPrincipal) {
            selfSeen = true;
            continue;
        }
        // A second active entry besides the user settles the answer at once. Inactive members were
        // skipped before this, so someone who is no longer active does not stop the room from
        // having a single peer.
        if (peer)
            return std::nullopt;
        peer = member.principal;
    }
    if (!selfSeen || !peer || !isCanonicalStaffPrincipal(*peer))
        return std::nullopt;
    return peer;
}

} // namespace vandrel
