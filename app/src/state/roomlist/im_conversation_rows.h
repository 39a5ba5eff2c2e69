#pragma once

#include "records/im/im_member_records.h"
#include "records/im/im_room_records.h"
#include "state/roomlist/im_store.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One line of the conversation list as the home page reads it: the room list store's state of
// one room, flattened. Built afresh from the store each time; nothing here keeps state.
struct ConversationRow {
    // "im:" followed by the room id.
    QString id;
    // Trimmed; the room id when blank.
    QString title;
    QString preview;
    // Whole epoch seconds of the last update; 0 when unknown.
    qint64 time = 0;
    qint64 unread = 0;
    bool mentionedMe = false;
    bool mentionedAll = false;
    // Not a direct room.
    bool isGroup = false;
    QList<QString> avatarLabels;
    // A direct room's peer avatar; none for a group room.
    std::optional<QString> photoUrl;
    QList<ImAvatarTile> avatarTiles;
    bool pinned = false;
    bool muted = false;
    bool hidden = false;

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

// A colleague the user chatted with directly.
struct RecentChatPerson {
    // A canonical staff principal.
    QString principal;
    // The direct room's title.
    QString displayName;
    std::optional<QString> avatarUrl;

    friend bool operator==(const RecentChatPerson&, const RecentChatPerson&) = default;
};

// The row id of a room.
QString conversationRowId(const QString& roomId);

// One row per room of the store, in its order; disbanded and archived chat rooms left out.
QList<ConversationRow> imConversationRows(const ImStore& store);
// The badge's count: the unread messages of the rows that are neither muted nor hidden.
qint64 unreadMessageCount(const QList<ConversationRow>& rows);
// The store's room whose row id is `rowId`; none when it has none.
std::optional<ImRoomSummary> resolveImRow(const ImStore& store, const QString& rowId);
// Pinned rows first, then the newest, then by id.
QList<ConversationRow> recentFirstConversations(QList<ConversationRow> rows);
// The direct rooms that are not hidden, pinned first, then newest first; at most `limit` (none
// for all of them; below 1 for none).
QList<RecentDirectChatCandidate> recentDirectChatCandidates(const ImStore& store,
                                                            std::optional<qint64> limit = std::nullopt);
// The peers of the direct rooms, newest first: the room list's peer, else `fallbackPeers`' entry
// of the room; canonical staff principals only, the user left out, each once, at most 50.
QList<RecentChatPerson> recentDirectChatPeople(const ImStore& store,
                                               const QHash<QString, QString>& fallbackPeers);
// Among the active members (status the integer 0), the one other than `self` when `self` is one
// of them, there is exactly one other and it is a canonical staff principal; else none.
std::optional<QString> activeHumanDirectPeer(const QList<ImMember>& members, const QString& self);

} // namespace vandrel
