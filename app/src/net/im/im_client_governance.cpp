// The group governance commands of ImClient, and ImClient as the artifact access of rooms.
#include "base/errors.h"
#include "base/log/log.h"
#include "net/im/im_argument_checks.h"
#include "net/im/im_client.h"
#include "records/im/im_errors.h"
#include "records/im/im_governance_requests.h"
#include "records/im/im_governance_results.h"

#include <QSet>
#include <QUrl>

namespace vandrel {

namespace {

// Checks and sends group governance commands, and answers artifact requests for rooms. A command
// hands its request to the checkedBody overload for that type, which checks the fields in a fixed
// order, serialises the request and then checks the payload; postGovernance sends the body and
// returns the reply object for the result type to decode. On the artifact side, contract and
// resolveManaged depend on the same metadata setting, API failures during a resolve become
// ArtifactAccessException, and the upload steps refuse every call.
constexpr qsizetype kMaxGovernanceTitleCodePoints = 80;
// The error texts spell out this limit and the title limit as literals, so a change here must be
// made there too.
constexpr qsizetype kMaxGovernanceBatchRows = 50;
const QString kGovernanceRoomId = QStringLiteral("roomId");
const QString kGovernanceTargetPrincipal = QStringLiteral("targetPrincipal");
// Reported for a bad row without its index; for a duplicate, the offending principal goes along as
// the value.
const QString kGovernanceRowPrincipal = QStringLiteral("target.principal");

// Refuses a title with outer whitespace instead of trimming it, so the caller's text is sent
// unchanged or not at all.
void requireGovernanceTitle(const QString& title)
{
    // Counted in code points because QString::size() counts UTF-16 units: 80 emoji outside the
    // basic plane take 160 units yet still fit the limit.
    const qsizetype codePoints = codePointCount(title);
    if (title.isEmpty() || imTrimmed(title) != title || codePoints > kMaxGovernanceTitleCodePoints)
        throw ArgumentError(QStringLiteral("newTitle"),
                            QStringLiteral("must be trimmed and contain 1 to 80 Unicode characters"), title);
}

// Exact match only. "owner" is refused as well; ownership moves through roomOwnerTransfer.
void requireGovernanceRole(const QString& role)
{
    if (role != QLatin1String("admin") && role != QLatin1String("member"))
        throw ArgumentError(QStringLiteral("newGroupRole"), QStringLiteral("must be admin or member"), role);
}

// Rows are checked as (principal, epoch or none) pairs, in order: an added member has no epoch.
template <typename Target> void requireGovernanceTargets(const QList<Target>& targets)
{
    // Runs before the loop, so an empty list or one of 51 rows is refused without looking at a
    // single principal.
    if (targets.isEmpty() || targets.size() > kMaxGovernanceBatchRows)
        throw ArgumentError(QStringLiteral("targets"), QStringLiteral("must contain 1..50 rows"),
                            QStringLiteral("%1 rows").arg(targets.size()));
    QSet<QString> seen;
    for (const Target& target : targets) {
        ImArgumentChecks::requireWireId(target.principal, kGovernanceRowPrincipal);
        // Principals are compared as exact strings. For rows a, b, a the third one throws, even if
        // its epoch differs from the first.
        if (seen.contains(target.principal))
            throw ArgumentError(kGovernanceRowPrincipal, QStringLiteral("must not be duplicated"),
                                target.principal);
        seen.insert(target.principal);
        // The condition tests whether an epoch is present, not its value: a row without one
        // passes, while a row carrying 0 enters the branch and is refused.
        if (const std::optional<qint64> epoch = target.expectedEpoch())
            ImArgumentChecks::requirePositive(*epoch, QStringLiteral("target.expectedMembershipEpoch"));
    }
}

// The checks every command starts with, in the order the service documents them.
void requireGovernanceRoomAndRequestId(const QString& roomId, const QString& clientRequestId)
{
    ImArgumentChecks::requireWireId(roomId, kGovernanceRoomId);
    ImArgumentChecks::requireClientRequestId(clientRequestId);
}

// The body as sent; its size check always comes after every field check.
Json checkedGovernanceBody(const Json& body)
{
    ImArgumentChecks::requireGovernancePayload(body);
    return body;
}

// The event id is checked between the room and the request id. The shared helper checks those two
// back to back, so using it here would change which error is reported first.
Json checkedBody(const ImTerminalAckRequest& request)
{
    ImArgumentChecks::requireWireId(request.roomId, kGovernanceRoomId);
    ImArgumentChecks::requireWireId(request.terminalEventId, QStringLiteral("terminalEventId"));
    ImArgumentChecks::requireClientRequestId(request.clientRequestId);
    return checkedGovernanceBody(request.toJson());
}

Json checkedBody(const ImRoomRenameRequest& request)
{
    requireGovernanceRoomAndRequestId(request.roomId, request.clientRequestId);
    requireGovernanceTitle(request.newTitle);
    return checkedGovernanceBody(request.toJson());
}

Json checkedBody(const ImBatchAddRequest& request)
{
    requireGovernanceRoomAndRequestId(request.roomId, request.clientRequestId);
    requireGovernanceTargets(request.targets);
    return checkedGovernanceBody(request.toJson());
}

// The same template as for adding serves here; it checks the epoch of a row wherever
// expectedEpoch() supplies one.
Json checkedBody(const ImBatchRemoveRequest& request)
{
    requireGovernanceRoomAndRequestId(request.roomId, request.clientRequestId);
    requireGovernanceTargets(request.targets);
    return checkedGovernanceBody(request.toJson());
}

// Two separate expectations travel with a transfer, the target's membership epoch and the owner
// version, and both must be positive.
Json checkedBody(const ImOwnerTransferRequest& request)
{
    requireGovernanceRoomAndRequestId(request.roomId, request.clientRequestId);
    ImArgumentChecks::requireWireId(request.targetPrincipal, kGovernanceTargetPrincipal);
    ImArgumentChecks::requirePositive(request.expectedTargetMembershipEpoch,
                                      QStringLiteral("expectedTargetMembershipEpoch"));
    ImArgumentChecks::requirePositive(request.expectedOwnerVersion, QStringLiteral("expectedOwnerVersion"));
    return checkedGovernanceBody(request.toJson());
}

Json checkedBody(const ImMemberLeaveRequest& request)
{
    requireGovernanceRoomAndRequestId(request.roomId, request.clientRequestId);
    ImArgumentChecks::requirePositive(request.expectedMembershipEpoch,
                                      QStringLiteral("expectedMembershipEpoch"));
    return checkedGovernanceBody(request.toJson());
}

Json checkedBody(const ImRoomDisbandRequest& request)
{
    requireGovernanceRoomAndRequestId(request.roomId, request.clientRequestId);
    ImArgumentChecks::requirePositive(request.expectedOwnerVersion, QStringLiteral("expectedOwnerVersion"));
    return checkedGovernanceBody(request.toJson());
}

// The role is checked last of the fields, so a bad principal or epoch is reported ahead of a bad
// role.
Json checkedBody(const ImMemberRoleSetRequest& request)
{
    requireGovernanceRoomAndRequestId(request.roomId, request.clientRequestId);
    ImArgumentChecks::requireWireId(request.targetPrincipal, kGovernanceTargetPrincipal);
    ImArgumentChecks::requirePositive(request.expectedMembershipEpoch,
                                      QStringLiteral("expectedMembershipEpoch"));
    requireGovernanceRole(request.newGroupRole);
    return checkedGovernanceBody(request.toJson());
}

// Shared refusal of the upload methods; false marks it as not worth retrying.
[[noreturn]] void throwArtifactUploadUnsupported()
{
    throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
}

} // namespace

// --- governance commands --------------------------------------------------------------------
// The checks run before the coroutine starts its request, so a refused request never reaches
// the token cache or the network.

QCoro::Task<Json> ImClient::postGovernance(const QString& path, Json body) const
{
    // The path is held by reference, and callers pass a temporary. That holds because they await
    // the task in the same expression; storing the task and awaiting it later would leave the
    // reference dangling.
    const std::optional<Json> reply = co_await post(path, std::move(body));
    co_return asObject(reply);
}

// checkedBody is evaluated as an argument, so its exception leaves before postGovernance is even
// entered. The other commands below rely on the same order.
QCoro::Task<ImTerminalAckResult> ImClient::terminalAck(ImTerminalAckRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/terminal.ack"), checkedBody(request));
    co_return ImTerminalAckResult::fromJson(reply);
}

QCoro::Task<ImRoomRenameResponse> ImClient::roomRename(ImRoomRenameRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/room.rename"), checkedBody(request));
    co_return ImRoomRenameResponse::fromJson(reply);
}

// Batch add and batch remove decode into the same response type, so a change to that record
// affects both.
QCoro::Task<ImBatchMutationResponse> ImClient::memberBatchAdd(ImBatchAddRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/member.batch.add"), checkedBody(request));
    co_return ImBatchMutationResponse::fromJson(reply);
}

QCoro::Task<ImBatchMutationResponse> ImClient::memberBatchRemove(ImBatchRemoveRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/member.batch.remove"), checkedBody(request));
    co_return ImBatchMutationResponse::fromJson(reply);
}

QCoro::Task<ImOwnerTransferResult> ImClient::roomOwnerTransfer(ImOwnerTransferRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/room.owner.transfer"), checkedBody(request));
    co_return ImOwnerTransferResult::fromJson(reply);
}

QCoro::Task<ImMemberLeaveResult> ImClient::memberLeave(ImMemberLeaveRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/member.leave"), checkedBody(request));
    co_return ImMemberLeaveResult::fromJson(reply);
}

QCoro::Task<ImRoomDisbandResult> ImClient::roomDisband(ImRoomDisbandRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/room.disband"), checkedBody(request));
    co_return ImRoomDisbandResult::fromJson(reply);
}

QCoro::Task<ImMemberRoleSetResult> ImClient::memberRoleSet(ImMemberRoleSetRequest request)
{
    const Json reply = co_await postGovernance(QStringLiteral("/member.role.set"), checkedBody(request));
    co_return ImMemberRoleSetResult::fromJson(reply);
}

// --- the artifact access of rooms -----------------------------------------------------------

ArtifactContractSnapshot ImClient::contract() const
{
    // Read from the pipeline settings on each call, so the answer follows the settings in force.
    // resolveManaged tests the same flag; keep the two in step, or a contract could be offered
    // that resolve then refuses.
    if (!m_pipeline->settings().metadata.canReadManaged())
        return ArtifactContractSnapshot::empty();
    return ArtifactContractSnapshot::create(1, std::nullopt);
}

// Kind and retriability are worked out separately: the kind from the status or error code, the
// retry flag from the error kind and status.
ArtifactAccessException ImClient::artifactFailure(const ImApiException& error)
{
    const std::optional<int> status = error.status();
    // Status 426 wins over whatever error code came with it. An error without a status compares
    // unequal to 426 and goes by its code.
    const ArtifactTransportErrorKind kind =
        status == 426 ? ArtifactTransportErrorKind::upgradeRequired
                      : artifactTransportErrorFromCode(error.code().value_or(QString()));
    // Network failures, 429 and everything from 500 up may be retried: 503 gives true, while 404
    // gives false unless the error kind is network. The presence test guards the dereference after
    // it.
    const bool retriable =
        error.kind() == ImErrorKind::network || status == 429 || (status && *status >= 500);
    return ArtifactAccessException(kind, retriable);
}

// Not a coroutine itself; it only passes on the task. The shared pointer is copied into that task,
// so the pipeline stays alive while the request is pending.
QCoro::Task<ResolveResultV1> ImClient::resolve(ArtifactResolveRequestV1 request)
{
    return resolveManaged(m_pipeline, std::move(request));
}

QCoro::Task<ResolveResultV1> ImClient::resolveManaged(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                      ArtifactResolveRequestV1 request)
{
    // Both refusals come before the request is sent, and neither is marked retriable.
    if (!pipeline->settings().metadata.canReadManaged())
        throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
    if (request.scope.kind != ArtifactScopeKind::room)
        throw ArtifactAccessException(ArtifactTransportErrorKind::conflict, false);
    Json body = request.toJson();

    // Declared outside the try block because its credential headers are needed again after the
    // request has succeeded.
    ImRequestPipeline::CredentialedReply reply;
    try {
        reply = co_await ImRequestPipeline::requestWithCredential(
            pipeline, QByteArray("POST"), QStringLiteral("/artifact.resolve"), std::move(body));
    } catch (const ImApiException& error) {
        // The pipeline has logged the failure already.
        throw artifactFailure(error);
    }

    // Only the IM service's own host may serve its files, and the fetch of the bytes is
    // authorised exactly like the resolve was.
    const QSet<QString> hosts{QUrl(pipeline->baseUrl()).host()};
    // The metadata headers come first and the credential headers of this very reply are appended,
    // so no second credential is fetched for the download.
    ArtifactTransportHeaders headers = pipeline->metadataHeaders();
    headers.append(reply.credentialHeaders);
    // A reply that arrived but cannot be decoded raises no ImApiException, so it is logged here
    // and reported as unavailable, without a retry.
    try {
        co_return ResolveResultV1::fromJson(asObject(reply.decoded), hosts, headers);
    } catch (const ArtifactFormatException& error) {
        Log::w(QStringLiteral("im"),
               QStringLiteral("artifact resolve answer refused: %1").arg(error.reason()));
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
    }
}

// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would be thrown at the call itself instead of when the task is awaited. The other upload methods
// follow the same pattern.
QCoro::Task<ArtifactUploadPrepareResponseV1> ImClient::prepareUpload(ArtifactUploadPrepareRequestV1)
{
    throwArtifactUploadUnsupported();
    co_return ArtifactUploadPrepareResponseV1{};
}

QCoro::Task<void> ImClient::uploadBytes(ArtifactUploadBytesRequest)
{
    throwArtifactUploadUnsupported();
    co_return;
}

QCoro::Task<ArtifactDescriptorV1> ImClient::finalizeUpload(ArtifactUploadFinalizeRequestV1)
{
    throwArtifactUploadUnsupported();
    co_return ArtifactDescriptorV1{};
}

QCoro::Task<void> ImClient::discardDraftUpload()
{
    throwArtifactUploadUnsupported();
    co_return;
}

// Holds nothing to release, so the task completes at once.
QCoro::Task<void> ImClient::close() { co_return; }

} // namespace vandrel
