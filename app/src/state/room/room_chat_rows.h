#pragma once

#include "base/shared_optional.h"
#include "records/artifact/artifact_records.h"
#include "records/im/im_file_records.h"
#include "records/im/im_links.h"
#include "records/im/im_message.h"
#include "records/im/im_system_records.h"
#include "records/wire_rules.h"
#include "state/room/room_chat_types.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One display row of an open room: a server message (possibly recalled), a pending echo, or
// the row that stands for the room's terminal event when its own message is not held. The room
// updates them after every change; the room screen draws them. A room holds thousands and its
// page a copy of each, so the large fields most rows leave empty are held apart and shared
// between the copies (SharedOptional).
struct RoomChatRow {
    // The room seq of a server message; none for echoes and the terminal row.
    std::optional<qint64> seq;
    std::optional<qint64> msgId;
    // Pending echoes only.
    std::optional<QString> clientMsgId;
    RoomRowState state = RoomRowState::sent;
    QString text;
    SharedOptional<ImManagementEvent> managementEvent;
    bool restricted = false;
    // Sent by the signed-in user.
    bool mine = false;
    RoleKind roleKind = RoleKind::unknown;
    std::optional<QString> senderPrincipal;
    // Seconds since the epoch; 0 for echoes.
    qint64 createdAtSeconds = 0;
    QList<ImMention> mentions;
    SharedOptional<ImLinkPresentation> link;
    SharedOptional<ImReplyRef> reply;
    QString msgType;
    // The text is an agent envelope's answer.
    bool agentText = false;
    SharedOptional<ImFileMeta> fileMeta;
    SharedOptional<ArtifactDescriptorV1> artifact;
    std::optional<ImMediaPresentationKind> mediaKind;
    // The local path of a video still being sent.
    std::optional<QString> localVideoPath;
    SharedOptional<ImVoiceTranscript> voiceTranscript;
    std::optional<bool> listened;
    QList<ImBundlePreview> bundlePreview;
    std::optional<ImFileSendPhase> filePhase;
    // Upload progress of a pending file, 0 to 1.
    double progress = 0;
    std::optional<QString> failureText;
    bool permanentFailure = false;
    // Set on the row of a recalled message.
    SharedOptional<ImRecallInfo> recall;
    bool recalledByMe = false;
    bool hasReEditDraft = false;

    bool isManagementEvent() const
    {
        return msgType == QLatin1String("management_event") && managementEvent.has_value();
    }
    // A management frame whose event this client could not read (or may not see): never shown.
    bool isOpaqueManagementFrame() const
    {
        return !managementEvent
               && (msgType == QLatin1String("management_event") || msgType == QLatin1String("restricted"));
    }

    friend bool operator==(const RoomChatRow&, const RoomChatRow&) = default;
};

// What changed in an open room's rows since a given revision of them, so a screen can follow
// the rows without comparing them all: only the message rows of `seqs` (ascending) may have been
// added, replaced or removed, and with `tail` the rows after the messages (pending sends, the
// terminal row) may all have changed. With `whole`, anything may have.
struct RoomRowsChange {
    bool whole = false;
    QList<qint64> seqs;
    bool tail = false;

    bool isEmpty() const { return !whole && !tail && seqs.isEmpty(); }

    friend bool operator==(const RoomRowsChange&, const RoomRowsChange&) = default;
};

// The agent statuses the room shows under one triggering message: the winning status of each
// invocation, dismissed ones left out, in the order the invocations first appeared.
struct RoomAgentPresentationGroup {
    qint64 triggerSeq = 0;
    QList<ImAgentPresentationStatus> statuses;

    friend bool operator==(const RoomAgentPresentationGroup&, const RoomAgentPresentationGroup&) = default;
};

} // namespace vandrel
