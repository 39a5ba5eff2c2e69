#pragma once

#include "records/artifact/artifact_records.h"
#include "records/im/im_artifact_envelope.h"
#include "records/im/im_file_records.h"
#include "records/im/im_message.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// A room's history as the IM service pages it out, and the replies of the operations on
// messages already in it: recalling one, forwarding some, opening a forwarded bundle.

// One page of a room's history, the reply of "/history.paginate".
struct ImHistoryPage {
    QList<ImMessage> messages;
    // Older messages remain.
    bool hasMore = false;

    // Entries of "messages" that are not objects are skipped; a message that fails to
    // decode raises its ImWireTypeError.
    static ImHistoryPage fromJson(const Json& object);
    // {"messages", "has_more"}
    Json toJson() const;

    friend bool operator==(const ImHistoryPage&, const ImHistoryPage&) = default;
};

// The reply of "/message.recall".
struct ImMessageRecallResult {
    QString roomId;
    // The recalled message.
    qint64 messageId = 0;
    qint64 roomSeq = 0;
    bool recalled = false;
    bool replayed = false;
    // The system message that announces the recall.
    qint64 systemRoomSeq = 0;
    std::optional<ImMessage> message;

    // Raises ImWireTypeError for a non-numeric number field, or a wrongly typed field of the
    // nested message.
    static ImMessageRecallResult fromJson(const Json& object);
    // All seven keys in wire order; "message" is null when absent.
    Json toJson() const;

    friend bool operator==(const ImMessageRecallResult&, const ImMessageRecallResult&) = default;
};

// The reply of "/message.forward" and "/message.forward.bundle".
struct ImForwardResult {
    // The new message in the target room.
    qint64 targetMessageId = 0;
    qint64 roomSeq = 0;
    // The service answered from an earlier identical request.
    bool replayed = false;
    // Set for a bundle forward.
    std::optional<qint64> bundleId;

    // Raises ImWireTypeError for a non-numeric id or sequence number.
    static ImForwardResult fromJson(const Json& object);
    // "target_message_id", "room_seq", "replayed", then "bundle_id" only when set.
    Json toJson() const;

    friend bool operator==(const ImForwardResult&, const ImForwardResult&) = default;
};

// The reply of "/message.forward.batch".
struct ImForwardBatchResult {
    QList<qint64> targetMessageIds;
    qint64 firstRoomSeq = 0;
    bool replayed = false;

    // "target_message_ids" keeps the array's numbers (integer parts) in order and skips
    // anything else. Raises ImWireTypeError for a non-numeric "first_room_seq".
    static ImForwardBatchResult fromJson(const Json& object);
    // {"target_message_ids", "first_room_seq", "replayed"}
    Json toJson() const;

    friend bool operator==(const ImForwardBatchResult&, const ImForwardBatchResult&) = default;
};

// One message inside a forwarded chat bundle.
struct ImBundleItem {
    qint64 ordinal = 0;
    QString senderDisplayName;
    QString sentAt;
    // The viewer shows "text" and "file" items; anything else as unsupported.
    QString renderType;
    std::optional<QString> text;
    // The raw "file_meta" value: a file content object, its JSON text, or JSON null.
    Json rawFileMeta;

    // Raises ImWireTypeError for a non-numeric "ordinal".
    static ImBundleItem fromJson(const Json& object);
    // "ordinal", "sender_display_name", "sent_at", "render_type", then "text" and
    // "file_meta" (as received) only when not null.
    Json toJson() const;

    // The file of a "file" item, checked like any received file content (size bound, URL
    // allow-lists, safe name); null when it fails.
    std::optional<ImFileMeta> fileMeta() const;
    std::optional<ImArtifactEnvelope> artifactEnvelope() const;
    std::optional<ArtifactDescriptorV1> artifactDescriptor() const;

    friend bool operator==(const ImBundleItem&, const ImBundleItem&) = default;
};

// The content of a forwarded chat bundle, the reply of "/message.forward.bundle.detail".
struct ImBundleDetail {
    QString title;
    // The number of messages in the bundle.
    qint64 count = 0;
    QList<ImBundleItem> items;

    // Raises ImWireTypeError for a non-numeric "count" or item "ordinal".
    static ImBundleDetail fromJson(const Json& object);
    // {"title", "count", "items"}
    Json toJson() const;

    friend bool operator==(const ImBundleDetail&, const ImBundleDetail&) = default;
};

} // namespace vandrel
