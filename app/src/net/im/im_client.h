#pragma once

#include "net/artifact/artifact_access.h"
#include "net/im/im_agent_api.h"
#include "net/im/im_message_api.h"
#include "net/im/im_profile_push_api.h"
#include "net/im/im_request_pipeline.h"
#include "net/im/im_room_api.h"

#include <chrono>
#include <memory>

namespace vandrel {

class ServiceTokenCache;

// The client of the IM service for one messaging session: JSON commands and lists over HTTP,
// and the live channel of each open room. Every operation checks its arguments before
// anything is sent (ArgumentError), then goes through the request pipeline (ImApiException);
// a reply of the wrong shape fails in its record's decoder.
//
// Its operations answer with records this header only declares (through the API headers): a
// file that implements or calls one area's operations includes that area's records alone.
//
// Held by shared_ptr: the live channels and the revokers captured from it share its pipeline.
// It keeps no state between calls, so it needs no disposal.
class ImClient final : public std::enable_shared_from_this<ImClient>,
                       public ArtifactAccess,
                       public ImApi,
                       public ImAgentApi,
                       public ImAgentRoomProfileApi,
                       public ImForwardApi,
                       public ImGroupManagementApi,
                       public ImMessageRecallApi,
                       public ImProfileApi,
                       public ImPushApi,
                       public ImRoomStateApi,
                       public ImVoiceMessageApi,
                       public PushInstallationRevoker,
                       public PushInstallationLeaseRevoker {
public:
    static inline const QString kAudience = QStringLiteral("room-service");
    static constexpr std::chrono::milliseconds kBearerTimeout{15000};
    static constexpr std::chrono::milliseconds kLeaseTimeout{5000};
    static constexpr std::chrono::milliseconds kInitialBackoff{1000};
    static constexpr std::chrono::milliseconds kMaxBackoff{30000};
    static constexpr std::chrono::milliseconds kPingInterval{30000};
    // A captured revoker needs a token with at least this much life left.
    static constexpr std::chrono::milliseconds kCaptureMinimumRemaining{6000};

    // The client of a signed-in identity: tokens of audience "room-service" from its cache.
    static std::shared_ptr<ImClient> bearer(const QString& baseUrl, const RoomClientMetadata& metadata,
                                            ServiceTokenCache* tokens);
    // A client without credentials, for revokePushInstallationWithLease only.
    static std::shared_ptr<ImClient> leaseOnly(const QString& baseUrl, const RoomClientMetadata& metadata);
    // The legacy development session is gone from this product: always throws StateError.
    [[noreturn]] static std::shared_ptr<ImClient> devSession(const QString& baseUrl,
                                                             const RoomClientMetadata& metadata);

    // A client over a pipeline built elsewhere (tests replace the transport this way).
    explicit ImClient(std::shared_ptr<const ImRequestPipeline> pipeline);

    const QString& baseUrl() const { return m_pipeline->baseUrl(); }
    std::chrono::milliseconds requestTimeout() const { return m_pipeline->settings().requestTimeout; }
    const std::shared_ptr<const ImRequestPipeline>& pipeline() const { return m_pipeline; }

    // Rooms and history.
    QCoro::Task<ImRoomListV2> roomListV2() override;
    QCoro::Task<ImHistoryPage> historyPaginate(QString roomId, qint64 limit,
                                               std::optional<qint64> beforeSeq = std::nullopt) override;
    QCoro::Task<QList<ImMember>> memberList(QString roomId) override;
    QCoro::Task<ImBundleDetail> bundleDetail(qint64 messageId) override;
    QCoro::Task<ImWsTicket> wsTicket(QString roomId) override;
    QCoro::Task<ImDirectRoom> directEnsure(QString target) override;
    QCoro::Task<ImCreatedRoom> roomCreateHumanGroup(QString clientRequestId, QStringList members,
                                                    QString title) override;
    QCoro::Task<ImRoomReadResult> roomRead(QString roomId, qint64 seq) override;
    QCoro::Task<ImRoomSetting> roomSetting(QString roomId, ImRoomSettingChange change) override;
    QCoro::Task<ImTerminalReceipt> terminalGet(QString terminalEventId) override;
    QCoro::Task<ImGroupManagementView> groupManagementGet(QString roomId) override;
    std::unique_ptr<ImRoomChannel> openRoom(QString roomId, qint64 resumeFromSeq, MessageHandler onMessage,
                                            FatalHandler onFatal) override;

    // The room socket's address: the base address with "/ws" appended, scheme ws or wss, and
    // exactly the query parameters "ticket" and "resume_from_seq".
    static QUrl wsUrlFor(const QString& baseUrl, const QString& ticket, qint64 resumeFromSeq);

    // Group governance.
    QCoro::Task<ImTerminalAckResult> terminalAck(ImTerminalAckRequest request) override;
    QCoro::Task<ImRoomRenameResponse> roomRename(ImRoomRenameRequest request) override;
    QCoro::Task<ImBatchMutationResponse> memberBatchAdd(ImBatchAddRequest request) override;
    QCoro::Task<ImBatchMutationResponse> memberBatchRemove(ImBatchRemoveRequest request) override;
    QCoro::Task<ImOwnerTransferResult> roomOwnerTransfer(ImOwnerTransferRequest request) override;
    QCoro::Task<ImMemberLeaveResult> memberLeave(ImMemberLeaveRequest request) override;
    QCoro::Task<ImRoomDisbandResult> roomDisband(ImRoomDisbandRequest request) override;
    QCoro::Task<ImMemberRoleSetResult> memberRoleSet(ImMemberRoleSetRequest request) override;

    // The managed files of rooms: resolve only, and only with the capability
    // "managed-file-read-v2" (contract revision 1, no uploads). Failures are
    // ArtifactAccessException: upgradeRequired without the capability, conflict for a scope
    // that is not a room, unavailable for an answer that does not decode.
    ArtifactContractSnapshot contract() const override;
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override;
    // The contract offers no upload: these fail with upgradeRequired.
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override;
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override;
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override;
    QCoro::Task<void> discardDraftUpload() override;
    // The client holds no transport of its own between calls: nothing to release.
    QCoro::Task<void> close() override;
    // The ArtifactAccessException of a failed IM call: upgradeRequired for status 426, else
    // the kind of the server's code; retriable for network failures, 429 and 5xx.
    static ArtifactAccessException artifactFailure(const ImApiException& error);

    // Agents.
    QCoro::Task<ImAgentPage> agentList(std::optional<QString> cursor, qint64 limit, QString query) override;
    QCoro::Task<ImAgentDirectResult> agentDirectEnsure(QString agentId) override;
    QCoro::Task<ImAgentRoomAddResult> agentRoomAdd(QString agentId, QString clientRequestId,
                                                   QString roomId) override;
    QCoro::Task<ImAgentRoomRemoveResult> agentRoomRemove(QString agentId, qint64 expectedMembershipEpoch,
                                                         QString roomId) override;
    QCoro::Task<ImAgentRoomAvatarResult> agentRoomAvatarSet(QString agentId, std::optional<QString> avatarUrl,
                                                            QString clientRequestId, qint64 expectedVersion,
                                                            QString mode, QString roomId) override;
    QCoro::Task<QList<ImAgentInvocation>> agentInvocationStatus(QString roomId,
                                                                QList<qint64> triggerMsgIds) override;
    QCoro::Task<ImAgentInvocationRetryResult> agentInvocationRetry(qint64 expectedAttempt,
                                                                   QString invocationId) override;

    // Messages.
    QCoro::Task<ImForwardResult> forwardMessage(QString requestId, qint64 sourceMsgId, QString sourceRoomId,
                                                QString targetRoomId) override;
    QCoro::Task<ImForwardBatchResult> forwardBatch(QString requestId, QList<qint64> sourceMsgIds,
                                                   QString sourceRoomId, QString targetRoomId) override;
    QCoro::Task<ImForwardResult> forwardBundle(QString requestId, QList<qint64> sourceMsgIds,
                                               QString sourceRoomId, QString targetRoomId) override;
    QCoro::Task<ImMessageRecallResult> recallMessage(qint64 messageId, QString requestId,
                                                     QString roomId) override;
    QCoro::Task<ImVoiceTranscript> voiceTranscript(qint64 messageId) override;
    QCoro::Task<bool> markVoiceListened(qint64 messageId) override;

    // Profile.
    QCoro::Task<ImProfile> profileGet() override;
    QCoro::Task<std::optional<QString>> profileSignatureSet(QString signature) override;
    QCoro::Task<QString> profileAvatarSet(QString avatarUrl) override;

    // Push installations.
    QCoro::Task<PushInstallationResult> upsertPushInstallation(PushInstallationUpsert upsert) override;
    QCoro::Task<bool> revokePushInstallation(QString appInstanceId) override;
    // Needs no credentials; waits at most 5 s; never resends and logs nothing.
    QCoro::Task<bool> revokePushInstallationWithLease(QString appInstanceId, QString revokeLease) override;
    std::shared_ptr<PushInstallationRevoker> capturePushRevoker() override;

private:
    static QCoro::Task<ImWsTicket> fetchWsTicket(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                 QString roomId);
    static QCoro::Task<ResolveResultV1> resolveManaged(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                       ArtifactResolveRequestV1 request);
    // Sends a governance body that passed its checks and gives the reply as an object.
    QCoro::Task<Json> postGovernance(const QString& path, Json body) const;
    static QCoro::Task<bool> sendLeaseRevocation(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                 Json body);
    // One-entry bodies and queries, built outside the coroutines (GCC 12 miscompiles braced
    // initializer lists inside them).
    static Json jsonWith(const char* key, Json value);
    static ImRequestPipeline::Query queryWith(const QString& name, const QString& value);
    // The reply as an object: anything else (an array, a scalar, no reply) reads as {}.
    static Json asObject(const std::optional<Json>& reply);
    // Requests through the pipeline with this client's settings; the tasks do not need the client
    // to stay alive.
    QCoro::Task<std::optional<Json>> post(const QString& path, Json body,
                                          ImRequestPipeline::Query query = {}) const;
    QCoro::Task<std::optional<Json>> get(const QString& path, ImRequestPipeline::Query query = {}) const;

    std::shared_ptr<const ImRequestPipeline> m_pipeline;
};

} // namespace vandrel
