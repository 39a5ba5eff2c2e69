#pragma once

#include "net/im/im_room_channel.h"
#include "records/im/im_errors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The room operations of the IM service. The records they answer with are only declared here:
// a caller includes the records it reads, so using one room operation does not compile every
// record of the service.
namespace vandrel {

struct ImBundleDetail;
struct ImCreatedRoom;
struct ImDirectRoom;
struct ImGroupManagementView;
struct ImHistoryPage;
struct ImMember;
struct ImMessage;
class ImRoomChannel;
struct ImRoomListV2;
struct ImRoomReadResult;
struct ImRoomSetting;
struct ImRoomSettingChange;
struct ImTerminalReceipt;
struct ImWsTicket;
struct ImBatchAddRequest;
struct ImBatchMutationResponse;
struct ImBatchRemoveRequest;
struct ImMemberLeaveRequest;
struct ImMemberLeaveResult;
struct ImMemberRoleSetRequest;
struct ImMemberRoleSetResult;
struct ImOwnerTransferRequest;
struct ImOwnerTransferResult;
struct ImRoomDisbandRequest;
struct ImRoomDisbandResult;
struct ImRoomRenameRequest;
struct ImRoomRenameResponse;
struct ImTerminalAckRequest;
struct ImTerminalAckResult;

// A room's conversation: its history, its members, its live channel, and opening direct rooms.
class ImApi {
public:
    using MessageHandler = std::function<void(const ImMessage&)>;
    using FatalHandler = std::function<void(ImErrorKind)>;

    virtual ~ImApi() = default;

    // The latest messages without `beforeSeq`, else those before it.
    virtual QCoro::Task<ImHistoryPage> historyPaginate(QString roomId, qint64 limit,
                                                       std::optional<qint64> beforeSeq = std::nullopt) = 0;
    virtual QCoro::Task<QList<ImMember>> memberList(QString roomId) = 0;
    // The messages inside a forwarded chat bundle.
    virtual QCoro::Task<ImBundleDetail> bundleDetail(qint64 messageId) = 0;
    // A short-lived ticket for the room's socket.
    virtual QCoro::Task<ImWsTicket> wsTicket(QString roomId) = 0;
    // The direct room with a person, created when there is none yet.
    virtual QCoro::Task<ImDirectRoom> directEnsure(QString target) = 0;

    // Opens the room's live channel; the first connection attempt starts at once and the
    // caller owns (and closes) the channel. `onMessage` gets every new message, `onFatal` the
    // kind that ended the channel for good.
    virtual std::unique_ptr<ImRoomChannel> openRoom(QString roomId, qint64 resumeFromSeq,
                                                    MessageHandler onMessage, FatalHandler onFatal) = 0;
};

// The user's rooms and the per-room state the list shows: read position and settings.
class ImRoomStateApi {
public:
    virtual ~ImRoomStateApi() = default;

    virtual QCoro::Task<ImRoomListV2> roomListV2() = 0;
    // Reports the read position `seq` of a room.
    virtual QCoro::Task<ImRoomReadResult> roomRead(QString roomId, qint64 seq) = 0;
    // Throws ArgumentError when `observedLastSeq` is missing for hiding, negative, or given
    // without hiding.
    virtual QCoro::Task<ImRoomSetting> roomSetting(QString roomId, ImRoomSettingChange change) = 0;
    // How a room ended for the user (disbanded, removed, left). Fails with kind
    // staleTerminalReceipt when a later event superseded the one asked for.
    virtual QCoro::Task<ImTerminalReceipt> terminalGet(QString terminalEventId) = 0;
    // Tells the service the user has seen how the room ended, whatever kind of room it was.
    // Checks its request (ArgumentError, nothing sent); a repeat sends the same request.
    virtual QCoro::Task<ImTerminalAckResult> terminalAck(ImTerminalAckRequest request) = 0;
};

// Group rooms of people.
class ImGroupManagementApi {
public:
    virtual ~ImGroupManagementApi() = default;

    // Creates a group of the given people (trimmed, duplicates dropped); fails with
    // ImApiException of kind unknown when the new room is not active.
    virtual QCoro::Task<ImCreatedRoom> roomCreateHumanGroup(QString clientRequestId, QStringList members,
                                                            QString title) = 0;
    // The group's owner, the caller's role and rights, and its members as governance sees them.
    virtual QCoro::Task<ImGroupManagementView> groupManagementGet(QString roomId) = 0;

    // Governance commands. Each checks its request (ArgumentError, nothing sent) and sends it
    // unchanged; repeating a command means sending the same request, client request id and all.
    // A stale expectation fails with ImApiException of kind staleState.
    // May answer "applying": send the same request again later for the outcome.
    virtual QCoro::Task<ImRoomRenameResponse> roomRename(ImRoomRenameRequest request) = 0;
    virtual QCoro::Task<ImBatchMutationResponse> memberBatchAdd(ImBatchAddRequest request) = 0;
    virtual QCoro::Task<ImBatchMutationResponse> memberBatchRemove(ImBatchRemoveRequest request) = 0;
    virtual QCoro::Task<ImOwnerTransferResult> roomOwnerTransfer(ImOwnerTransferRequest request) = 0;
    virtual QCoro::Task<ImMemberLeaveResult> memberLeave(ImMemberLeaveRequest request) = 0;
    virtual QCoro::Task<ImRoomDisbandResult> roomDisband(ImRoomDisbandRequest request) = 0;
    virtual QCoro::Task<ImMemberRoleSetResult> memberRoleSet(ImMemberRoleSetRequest request) = 0;
};

} // namespace vandrel
