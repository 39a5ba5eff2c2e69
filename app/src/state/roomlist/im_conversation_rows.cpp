#include "state/roomlist/im_conversation_rows.h"

#include "records/identity/directory_records.h"

#include <QSet>

#include <algorithm>

namespace vandrel {

namespace {

constexpr qsizetype kRecentChatPeopleLimit = 50;

QString conversationPreviewOf(const ImStore& store, const ImRoomSummary& room, bool isGroup)
{
    const auto found = store.previews().constFind(room.roomId);
    const QString text = found == store.previews().constEnd() ? QString() : found->text;
    if (!isGroup)
        return text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString sender = store.previewSenderOf(room.roomId).trimmed();
    return sender.isEmpty() ? trimmed : sender + QStringLiteral("：") + trimmed;
}

bool mentionedBelowCursor(const QHash<QString, qint64>& seqs, const QString& roomId, qint64 cursor)
{
    return cursor < seqs.value(roomId, 0);
}

} // namespace

QString conversationRowId(const QString& roomId) { return QStringLiteral("im:") + roomId; }

QList<ConversationRow> imConversationRows(const ImStore& store)
{
    QList<ConversationRow> rows;
    rows.reserve(store.rooms().size());
    for (const ImRoomSummary& room : store.rooms()) {
        if (store.isDisbandedChatRoom(room.roomId))
            continue;
        ConversationRow row;
        row.id = conversationRowId(room.roomId);
        row.isGroup = room.roomTypeKind() != RoomTypeKind::direct;
        const QString title = room.title.trimmed();
        row.title = title.isEmpty() ? room.roomId : title;
        row.preview = conversationPreviewOf(store, room, row.isGroup);
        row.time = room.updatedAtEpochSeconds();
        row.unread = store.unreadOf(room.roomId);
        const qint64 cursor = store.readCursorOf(room.roomId);
        row.mentionedMe = mentionedBelowCursor(store.mentionMeSeqs(), room.roomId, cursor);
        row.mentionedAll = mentionedBelowCursor(store.mentionAllSeqs(), room.roomId, cursor);
        row.avatarTiles = store.avatarTiles().value(room.roomId);
        for (const ImAvatarTile& tile : row.avatarTiles)
            row.avatarLabels.append(tile.label);
        if (!row.isGroup)
            row.photoUrl = room.directPeerAvatarUrl;
        row.pinned = room.pinnedAt.has_value();
        row.muted = room.muted;
        row.hidden = store.isRoomEffectivelyHidden(room.roomId);
        rows.append(std::move(row));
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
    for (const ImRoomSummary& room : store.rooms()) {
        if (conversationRowId(room.roomId) == rowId)
            return room;
    }
    return std::nullopt;
}

QList<ConversationRow> recentFirstConversations(QList<ConversationRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const ConversationRow& a, const ConversationRow& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.time != b.time)
            return a.time > b.time;
        return a.id < b.id;
    });
    return rows;
}

QList<RecentDirectChatCandidate> recentDirectChatCandidates(const ImStore& store, std::optional<qint64> limit)
{
    QList<RecentDirectChatCandidate> candidates;
    if (limit && *limit < 1)
        return candidates;
    QHash<QString, const ImRoomSummary*> byRowId;
    for (const ImRoomSummary& room : store.rooms())
        byRowId.insert(conversationRowId(room.roomId), &room);
    QList<ConversationRow> visible;
    for (ConversationRow& row : imConversationRows(store)) {
        if (!row.hidden)
            visible.append(std::move(row));
    }
    for (const ConversationRow& row : recentFirstConversations(std::move(visible))) {
        if (row.isGroup)
            continue;
        const ImRoomSummary* room = byRowId.value(row.id);
        if (!room)
            continue;
        candidates.append(RecentDirectChatCandidate{.roomId = room->roomId,
                                                    .title = row.title,
                                                    .peerPrincipal = room->directPeerPrincipal,
                                                    .peerAvatarUrl = room->directPeerAvatarUrl});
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
    for (const RecentDirectChatCandidate& candidate : recentDirectChatCandidates(store)) {
        const QString principal =
            candidate.peerPrincipal ? *candidate.peerPrincipal : fallbackPeers.value(candidate.roomId);
        if (!isCanonicalStaffPrincipal(principal) || principal == self || taken.contains(principal))
            continue;
        taken.insert(principal);
        people.append(RecentChatPerson{
            .principal = principal, .displayName = candidate.title, .avatarUrl = candidate.peerAvatarUrl});
        if (people.size() >= kRecentChatPeopleLimit)
            break;
    }
    return people;
}

std::optional<QString> activeHumanDirectPeer(const QList<ImMember>& members, const QString& self)
{
    bool sawSelf = false;
    std::optional<QString> peer;
    for (const ImMember& member : members) {
        if (!member.status.is_number_integer() || member.status.get<qint64>() != 0)
            continue;
        if (member.principal == self) {
            sawSelf = true;
            continue;
        }
        if (peer)
            return std::nullopt;
        peer = member.principal;
    }
    if (sawSelf && peer && isCanonicalStaffPrincipal(*peer))
        return peer;
    return std::nullopt;
}

} // namespace vandrel
