#pragma once

#include "records/im/im_member_records.h"
#include "records/im/im_room_records.h"
#include "state/roomlist/im_store.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// The list rules that turn the room list store into what the list screens show: one row per
// room, the group and read filters, the text search, the pinned-and-recent order, the unread
// total behind the badge, the way back from a row to its room, and the recent direct-chat
// people. Every function reads its inputs and answers a new value; none keeps state or waits.

enum class ConversationKind { imRoom };
enum class ConversationFilter { all, direct, group };
enum class ConversationReadFilter { all, unread };

// One line of the conversation list.
struct ConversationRow {
    // "im:" followed by the room id: unique within one list, and the key callers hand back.
    QString id;
    ConversationKind kind = ConversationKind::imRoom;
    // The room title trimmed; the room id when nothing is left.
    QString title;
    // The newest message's one-line preview, a group's with its sender's name; may be empty.
    QString preview;
    // The room's last update in whole seconds since the epoch; 0 when unknown.
    qint64 time = 0;
    qint64 unread = 0;
    // An unread message mentions the user / everyone.
    bool mentionedMe = false;
    bool mentionedAll = false;
    bool isGroup = false;
    // The labels of the avatar tiles, in tile order.
    QStringList avatarLabels;
    // A direct room's peer avatar; none for a group.
    std::optional<QString> photoUrl;
    QList<ImAvatarTile> avatarTiles;
    bool pinned = false;
    bool muted = false;
    // The store's effective hidden state (a pending hide or unhide included).
    bool hidden = false;

    // The tiles to draw: avatarTiles, or one plain person tile per label when there are none.
    QList<ImAvatarTile> avatarTilesForRender() const;

    friend bool operator==(const ConversationRow&, const ConversationRow&) = default;
};

// A direct room considered for the recent people.
struct RecentDirectChatCandidate {
    QString roomId;
    QString title;
    std::optional<QString> peerPrincipal;
    std::optional<QString> peerAvatarUrl;

    friend bool operator==(const RecentDirectChatCandidate&, const RecentDirectChatCandidate&) = default;
};

// One recent direct-chat peer: a staff member the user can message again.
struct RecentChatPerson {
    QString principal;
    QString displayName;
    std::optional<QString> avatarUrl;

    friend bool operator==(const RecentChatPerson&, const RecentChatPerson&) = default;
};

// At most this many recent people are offered.
inline constexpr int kMaxRecentChatPeople = 50;

// One row per room of the store, in the store's order (newest update first), disbanded chat
// rooms left out. The store keeps the rows between its changes (ImConversationRowCache), so a
// change of a few rooms costs their rows, however long the list.
QList<ConversationRow> imConversationRows(const ImStore& store);
// The same rows, every one built afresh from the store.
QList<ConversationRow> buildImConversationRows(const ImStore& store);
// The row of the room standing at `place` in the store's list; none for a disbanded chat room.
std::optional<ConversationRow> imConversationRowAt(const ImStore& store, qsizetype place);
// The "im:" row id of a room.
QString conversationRowId(const QString& roomId);
// The sum of the unread counts of the rows that are neither muted nor hidden.
qint64 unreadMessageCount(const QList<ConversationRow>& rows);
// The store's room whose row id is `rowId` (the first in list order); none when there is none.
std::optional<ImRoomSummary> resolveImRow(const ImStore& store, const QString& rowId);

QList<ConversationRow> filterConversations(const QList<ConversationRow>& rows, ConversationFilter filter);
QList<ConversationRow> filterConversationsByRead(const QList<ConversationRow>& rows,
                                                 ConversationReadFilter filter);
// The query trimmed and lower-cased: empty keeps every row that is not hidden; otherwise the
// rows, hidden ones included, whose lower-cased title or preview contains it.
QList<ConversationRow> searchImConversations(const QList<ConversationRow>& rows, const QString& query);
// Whether `a` stands before `b`: pinned first, then the newer time, then the id by code units.
bool conversationBefore(const ConversationRow& a, const ConversationRow& b);
// A copy ordered by conversationBefore.
QList<ConversationRow> recentFirstConversations(QList<ConversationRow> rows);

// The direct rooms that are not hidden, in recent-first order, up to `limit` (every one
// without a limit; none for a limit below 1).
QList<RecentDirectChatCandidate> recentDirectChatCandidates(const ImStore& store,
                                                            std::optional<qint64> limit = std::nullopt);
// The canonical staff peers of the recent direct rooms, each once, never the user, at most
// kMaxRecentChatPeople. A candidate without a peer principal takes the one `fallbackPeers`
// (room id to principal) gives it.
QList<RecentChatPerson> recentDirectChatPeople(const ImStore& store,
                                               const QHash<QString, QString>& fallbackPeers);
// The other active party of a direct room when the user is an active member too and the other
// party is a canonical staff principal; none otherwise (also when two others are active).
std::optional<QString> activeHumanDirectPeer(const QList<ImMember>& members, const QString& selfPrincipal);

} // namespace vandrel
