#pragma once

#include "base/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace vandrel {

// What the messaging client keeps of its read state across restarts, per identity: each room's
// local read cursor, the rooms the user marked unread, and the read reports seen on screen that
// the server has not confirmed yet. The file is ours, but it lies on disk where anything may
// have changed it, so it is read like outside input: entry by entry, keeping what is valid.

// A read report made durable before it is sent: `principal` saw `roomId` up to `pendingSeq`.
// `clientRequestId` only tells two reports of the same room and seq apart; it never goes to the
// server.
struct ImPendingRead {
    QString principal;
    QString roomId;
    qint64 pendingSeq = 0;
    QString clientRequestId;

    // A JSON object whose "principal", "room_id" and "client_request_id" are non-empty strings
    // and whose "pending_seq" is a number with an integer part (toward zero) above 0; none
    // otherwise.
    static std::optional<ImPendingRead> tryFromJson(const Json& value);
    // {"principal", "room_id", "pending_seq", "client_request_id"}
    Json toJson() const;

    // All four fields equal.
    bool sameTuple(const ImPendingRead& other) const { return *this == other; }
    // What a new report must have before it may be stored.
    bool isComplete() const
    {
        return !principal.isEmpty() && !roomId.isEmpty() && pendingSeq > 0 && !clientRequestId.isEmpty();
    }

    friend bool operator==(const ImPendingRead&, const ImPendingRead&) = default;
};

// The content of "im_read_cursors.json".
struct ImReadCursorFile {
    static inline const QString kFileName = QStringLiteral("im_read_cursors.json");

    // Room id to read cursor, every cursor above 0.
    QHash<QString, qint64> cursors;
    // Room id to the one unconfirmed report of that room.
    QHash<QString, ImPendingRead> pendingReads;
    QSet<QString> markedUnread;

    // Lenient, entry by entry: "cursors" entries with a non-empty key and a number whose integer
    // part is above 0; "pending_reads" entries that decode and whose "room_id" is their key;
    // the non-empty strings of a "marked_unread" array. A member of the wrong type, or a value
    // that is not an object, gives nothing of that member. Never throws.
    static ImReadCursorFile fromJson(const Json& value);
    // The file's bytes decoded; none when they are not JSON or the top level is not an object.
    static std::optional<ImReadCursorFile> decode(QByteArrayView bytes);

    // {"cursors", "pending_reads" only when there is one, "marked_unread" only when there is
    // one}, with every room id in ascending code-unit order so equal state writes equal bytes.
    Json toJson() const;
    // toJson() as compact UTF-8 JSON, the exact bytes of the file.
    QByteArray encode() const;

    friend bool operator==(const ImReadCursorFile&, const ImReadCursorFile&) = default;
};

} // namespace vandrel
