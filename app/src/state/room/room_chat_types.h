#pragma once

#include "base/clock.h"
#include "records/im/im_errors.h"
#include "records/im/im_file_records.h"
#include "records/im/im_governance_results.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "records/im/im_upload.h"
#include "records/im/local_file.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vandrel {

struct ImTerminalReceipt;

// The small records of one open room's conversation state: how a pending send stands, why a
// room ended for the user, and the texts the room screen shows for failures.

// How a row stands: a server message is sent; a pending echo is pending until the server's copy
// replaces it, or failed.
enum class RoomRowState { pending, sent, failed };

// The step a file send has reached.
enum class ImFileSendPhase {
    // Waiting for an upload slot.
    queued,
    uploading,
    // Every byte is sent and the service is still answering.
    resolving,
    // The file frame is written; waiting for the server's message.
    sending,
    // The server's message replaced the echo.
    sent,
    // May be retried unless the echo says it is permanent.
    failed,
    // Whether the upload reached the service cannot be told; never retried.
    ambiguous,
    cancelled,
};

// The phase's name, as logs and the row model's role give it ("queued", "uploading", ...).
QString imFileSendPhaseName(ImFileSendPhase phase);

// The text the room screen shows for a failure of this kind: in the error banner, or in the
// fatal banner of a room that stopped.
QString roomErrorText(ImErrorKind kind);

// The text the room screen shows when a recall failed this way.
QString roomRecallErrorText(ImErrorKind kind);

// A client request id of a room command: `prefix` ("mobile-recall-" ...), the microseconds
// since the epoch, "-" and a random number from 0 to 9998.
QString mintRoomRequestId(const QString& prefix);

// The text of a file echo that failed because the room stopped while it was on its way.
inline const QString kRoomEchoDisconnectedText = QStringLiteral("连接已断开，可重发");

// The message the user is answering, as the room page set it when the reply started. A send
// carries only its message id; the rest is what the pending row shows of it.
struct ImReplyDraft {
    qint64 messageId = 0;
    qint64 roomSeq = 0;
    // Empty when the row had none.
    QString senderPrincipal;
    QString senderDisplayName;
    QString excerpt;

    friend bool operator==(const ImReplyDraft&, const ImReplyDraft&) = default;
};

// An optimistic outgoing message of an open room, shown at once and replaced by the server's
// copy when that arrives. Owns the acknowledgement timer of its frame, so it moves but is never
// copied.
struct PendingEcho {
    // Sent as the frame's correlation id; the server's copy carries it back.
    QString clientMsgId;
    // The content; for a file message the encoded file metadata (empty until uploaded).
    QString text;
    // Local time of the send.
    QDateTime createdAt;
    // Sends and uploads.
    // The message answered; only its message id goes out, with the frame.
    std::optional<ImReplyDraft> replyDraft;
    QList<ImMention> mentions;
    // The file being sent, or none for text.
    std::optional<LocalFile> localFile;
    // How a file row is drawn; none for other messages.
    std::optional<ImMediaPresentationKind> mediaKind;
    // The step of a file send; none for text.
    std::optional<ImFileSendPhase> filePhase;
    // Upload progress, 0 to 1.
    double progress = 0;
    // The document id or video file id the finished upload returned: a retry sends the same
    // metadata again instead of uploading again.
    std::optional<QString> uploadedResourceId;
    // Cancels the running upload.
    std::optional<ImUploadCancelToken> cancelToken;
    std::optional<QString> failureText;
    // The failure can never be undone by a retry.
    bool permanent = false;
    // "text", "file" or another message type.
    QString msgType = QStringLiteral("text");
    RoomRowState state = RoomRowState::pending;
    // Fails the echo when the server does not answer in time; none before the frame is written.
    std::unique_ptr<Timer> echoTimer;

    bool isFile() const { return msgType == QLatin1String("file"); }

    // The file a file echo sends: before the upload, what is known of the local file (no id, no
    // address); afterwards the metadata it carries. None for other messages and for content that
    // does not read as file metadata.
    std::optional<ImFileMeta> fileMeta() const;
};

// The mentions a send may carry. Person mentions always stay. Agent mentions stay only for
// agents that are active members of the room (status 0, a membership epoch above 0), each agent
// once (its first mention); before the member list has loaded (`members` null) none stays,
// since nobody can tell which agents belong. Input order is kept.
QList<ImMention> authorizeAgentMentions(const QList<ImMention>& mentions, const QList<ImMember>* members);

// Why a room ended for the signed-in user: it was disbanded, the user was removed ("kicked"),
// or the user left.
struct RoomTerminalState {
    QString kind;
    QString terminalEventId;
    std::optional<ImPrincipalSnapshot> actor;
    std::optional<qint64> membershipEpoch;
    // The seq of the event that ended the room: nothing after it is kept.
    std::optional<qint64> leaveSeq;
    QString occurredAt;
    bool acknowledged = false;

    // The state a terminal receipt describes; acknowledged when the receipt says when. A receipt
    // without an actor principal or a positive leave seq leaves those unknown rather than
    // naming nobody or cutting the whole room.
    static RoomTerminalState fromReceipt(const ImTerminalReceipt& receipt);

    friend bool operator==(const RoomTerminalState&, const RoomTerminalState&) = default;
};

// The group management commands an open room runs, one at a time.
enum class RoomManagementCommandKind {
    rename,
    addMembers,
    removeMembers,
    setMemberRole,
    transferOwner,
    leave,
    disband,
    terminalAck,
};

// How the last management command stands.
enum class RoomManagementCommandPhase { idle, submitting, applying, succeeded, partialFailure, failed };

// The state the management screens show of the last management command.
struct RoomManagementCommandState {
    std::optional<RoomManagementCommandKind> kind;
    RoomManagementCommandPhase phase = RoomManagementCommandPhase::idle;
    std::optional<QString> requestId;
    std::optional<QString> message;
    // The outcome of a member batch.
    std::optional<ImBatchMutationResult> batchResult;
    // Retrying runs the very same command again.
    bool retriable = false;

    friend bool operator==(const RoomManagementCommandState&, const RoomManagementCommandState&) = default;
};

// The part of a principal after its first ":" (an agent's id for "agent:<id>"); the whole
// principal when it has no ":" or nothing follows it; empty for none.
QString principalTail(const std::optional<QString>& principal);

} // namespace vandrel
