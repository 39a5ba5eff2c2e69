// The member batches of an open room's group management: adding and removing members. A batch
// runs through its own executor, since the service may answer it with "still applying" or
// with an outcome per target; it shares the command state and the refusal handling of the other
// management commands.

#include "base/log/log.h"
#include "base/platform/serial_chain.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_management_support.h"
#include "state/room/transient_notice.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace vandrel {

// Named rather than file-local: coroutine frames that hold these must have linkage.
namespace roommanagement {

// How a finalized member batch ends, by its counts of succeeded and failed targets.
struct ManagementBatchOutcome {
    RoomManagementCommandPhase phase;
    QString message;
    // Set only for a batch without failures. The other outcomes raise no notice and are read from
    // the command state alone.
    bool showNotice;
};

// Tests the failed count first, so the order of the checks decides the edge case: 3 succeeded and
// 0 failed is a success, and so is 0 and 0; 0 and 2 is a failure; 3 and 1 is a partial failure
// whose text names both counts. The verb is put into the texts as it comes, and one arg() call
// fills every %1 of a text.
ManagementBatchOutcome managementBatchOutcome(const QString& verb, qint64 succeeded, qint64 failed)
{
    using Phase = RoomManagementCommandPhase;
    if (failed == 0)
        return {Phase::succeeded, QStringLiteral("已成功%1 %2 人").arg(verb).arg(succeeded), true};
    if (succeeded == 0)
        return {Phase::failed, QStringLiteral("%1失败，未%1任何成员").arg(verb), false};
    return {Phase::partialFailure,
            QStringLiteral("已成功%1 %2 人，%3 人%1失败").arg(verb).arg(succeeded).arg(failed), false};
}

} // namespace roommanagement

namespace {

using MemberBatchKind = RoomManagementCommandKind;
using MemberBatchPhase = RoomManagementCommandPhase;

const QString kManagementApplyingText = QStringLiteral("正在处理，请稍候");

} // namespace

// Builds the closure that repeats a batch with the same action and the same request id, so a
// repeat is the same request to the service and not a second batch. The closure holds a plain this
// pointer, so it must not be called once the controller is gone.
std::function<QCoro::Task<>()>
RoomChatController::batchRetry(std::function<QCoro::Task<ImBatchMutationResponse>()> action,
                               RoomManagementCommandKind kind, QString verb, QString requestId)
{
    return [this, action, kind, verb, requestId] {
        return roommanagement::discardAnswer(executeBatchCommand(action, kind, verb, requestId));
    };
}

// Runs one batch from submission to its end. The parameters are taken by value because the
// coroutine frame has to own them across the waits. An empty result means the batch did not run,
// or its answer came too late to matter to this room; failures other than those settled here leave
// as exceptions.
QCoro::Task<std::optional<ImBatchMutationResponse>>
RoomChatController::executeBatchCommand(std::function<QCoro::Task<ImBatchMutationResponse>()> action,
                                        RoomManagementCommandKind kind, QString verb, QString requestId)
{
    // A second command is turned away without touching the state of the one under way.
    if (m_disposed || m_managementCommandRunning)
        co_return std::nullopt;
    m_managementSuccessNotice->clear();
    // Raised before the first wait, so a call that arrives while the service is still answering
    // already meets the check above.
    m_managementCommandRunning = true;
    // The retry belongs to the previous command; kept, it could repeat that one after this command
    // has replaced its state.
    m_retryManagementCommand = nullptr;
    m_managementCommand = RoomManagementCommandState{
        .kind = kind, .phase = MemberBatchPhase::submitting, .requestId = requestId};
    notify();

    // The controller may be destroyed while this coroutine waits. The pointer then turns null, and
    // it has to be tested after a wait before any member is read.
    QPointer<RoomChatController> self(this);
    std::optional<ImBatchMutationResponse> response;
    std::optional<ImApiException> refusal;
    std::exception_ptr otherFailure;
    // C++ allows no co_await inside a catch handler, and settling a refusal needs one, so the
    // handlers only store what was thrown and the work is done further down.
    try {
        // The action lives in this frame, and with it the api pointer and the request it captured,
        // until the answer has arrived.
        response = co_await action();
    } catch (const ImApiException& error) {
        refusal = error;
    } catch (...) {
        otherFailure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    const std::function<QCoro::Task<>()> askAgain = batchRetry(action, kind, verb, requestId);

    if (response) {
        // The room ended or the controller was disposed during the request: the outcome is not
        // shown, but a controller still in use gets its running flag back so that it does not stay
        // blocked.
        if (m_disposed || m_fatalKind) {
            if (!m_disposed) {
                m_managementCommandRunning = false;
                notify();
            }
            co_return std::nullopt;
        }
        if (response->isApplying()) {
            // Nothing polls by itself: the screen asks again through the retry.
            m_managementCommand = RoomManagementCommandState{.kind = kind,
                                                             .phase = MemberBatchPhase::applying,
                                                             .requestId = requestId,
                                                             .message = kManagementApplyingText,
                                                             .batchResult = std::nullopt,
                                                             .retriable = true};
            m_retryManagementCommand = askAgain;
            // The flag has to fall before the retry is of use, since the retry comes back through
            // this method and would be turned away at its top.
            m_managementCommandRunning = false;
            notify();
            co_return response;
        }
        if (!response->isFinalized()) {
            // Neither applying nor finalized, so no outcome to show: the same request asks the
            // service again, and it answers for the request id it already knows.
            Log::w(kLogTag, QStringLiteral("management batch without outcome room=%1").arg(m_roomId));
            m_managementCommand = RoomManagementCommandState{.kind = kind,
                                                             .phase = MemberBatchPhase::failed,
                                                             .requestId = requestId,
                                                             .message = roomErrorText(ImErrorKind::unknown),
                                                             .batchResult = std::nullopt,
                                                             .retriable = true};
            m_retryManagementCommand = askAgain;
            m_managementCommandRunning = false;
            notify();
            co_return response;
        }
        // Relies on the isFinalized() check above; an answer that failed it has already returned.
        const ImBatchMutationResult& result = *response->result;
        const roommanagement::ManagementBatchOutcome outcome =
            roommanagement::managementBatchOutcome(verb, result.summary.succeeded, result.summary.failed);
        // A finalized batch offers no retry, not even after a partial failure; the outcome for
        // each target stays readable in batchResult.
        m_managementCommand = RoomManagementCommandState{.kind = kind,
                                                         .phase = outcome.phase,
                                                         .requestId = requestId,
                                                         .message = outcome.message,
                                                         .batchResult = result,
                                                         .retriable = false};
        if (outcome.showNotice)
            showManagementSuccess(outcome.message);
        // The running flag stays up during the refresh, so no further batch is started from here
        // against the roster as it was before the change.
        co_await refreshRoster();
        // The refresh was another wait, so the controller is checked once more before the flag is
        // touched.
        if (!self || m_disposed)
            co_return std::nullopt;
        m_managementCommandRunning = false;
        notify();
        // The room can end while the roster is read. The flag is lowered first in that case too,
        // and only the answer is withheld.
        if (m_fatalKind)
            co_return std::nullopt;
        co_return response;
    }

    // The refusal goes to the handling shared with the other commands, along with the retry it may
    // offer. False from there ends the call with an empty result, true passes the refusal on to
    // the caller. This branch does not lower the running flag itself.
    if (refusal && !m_disposed && !m_fatalKind) {
        if (!co_await settleManagementRefusal(kind, requestId, *refusal, askAgain, false))
            co_return std::nullopt;
        throw *refusal;
    }
    // Reached by failures that are not an ImApiException and by refusals that came after the room
    // had ended. The latter end in an empty result.
    if (!m_disposed) {
        m_managementCommandRunning = false;
        notify();
    }
    // Thrown on only after the flag is down and the listeners are told, because nothing below a
    // throw would run.
    if (otherFailure)
        std::rethrow_exception(otherFailure);
    co_return std::nullopt;
}

// Not a coroutine itself: it checks and builds the request at once, then hands back either a
// finished empty task or the task of the batch.
QCoro::Task<std::optional<ImBatchMutationResponse>>
RoomChatController::addMembers(QStringList principals, std::optional<QString> clientRequestId)
{
    if (m_disposed || !m_groupManagementApi || principals.isEmpty())
        return readyTask<std::optional<ImBatchMutationResponse>>(std::nullopt);
    // A missing capability is reported through rejectGovernanceCommand(), unlike the empty input
    // above, which ends without a trace.
    if (!managementCapability(MemberBatchKind::addMembers)) {
        rejectGovernanceCommand(MemberBatchKind::addMembers);
        return readyTask<std::optional<ImBatchMutationResponse>>(std::nullopt);
    }
    // An id given by the caller is used as it is, which lets the caller repeat an earlier request;
    // an empty one counts as not given and a new id is minted.
    ImBatchAddRequest request{.roomId = m_roomId,
                              .clientRequestId = clientRequestId && !clientRequestId->isEmpty()
                                                     ? *clientRequestId
                                                     : mintRoomRequestId(roommanagement::kRequestPrefix),
                              .targets = {}};
    // Repeated principals are sent once, in the order of their first appearance: a, b, a becomes
    // a, b.
    QStringList seen;
    for (const QString& principal : std::as_const(principals)) {
        if (!seen.contains(principal)) {
            seen.append(principal);
            request.targets.append(ImBatchAddTarget{principal});
        }
    }
    // The closure shares ownership of the api, so the call does not depend on the controller
    // keeping its own pointer.
    std::shared_ptr<ImGroupManagementApi> api = m_groupManagementApi;
    return executeBatchCommand([api, request] { return api->memberBatchAdd(request); },
                               MemberBatchKind::addMembers, QStringLiteral("加入"), request.clientRequestId);
}

// Checks the batch as a whole before anything is sent: one target that may not be removed turns
// all of them away.
QCoro::Task<std::optional<ImBatchMutationResponse>>
RoomChatController::removeMembers(QList<ImBatchRemoveTarget> targets)
{
    if (m_disposed || !m_groupManagementApi || targets.isEmpty())
        return readyTask<std::optional<ImBatchMutationResponse>>(std::nullopt);
    const bool allowed =
        managementCapability(MemberBatchKind::removeMembers)
        && std::all_of(targets.cbegin(), targets.cend(), [this](const ImBatchRemoveTarget& target) {
               // The epoch ties the target to the membership the user picked. A target chosen at
               // epoch 4 is refused once the roster shows 5 for the same principal, and so is a
               // principal the roster does not know.
               const RoomRosterMember* member = governedMember(target.principal);
               return member && member->actions && member->actions->canRemove
                      && member->membershipEpoch == target.expectedMembershipEpoch;
           });
    if (!allowed) {
        rejectGovernanceCommand(MemberBatchKind::removeMembers);
        return readyTask<std::optional<ImBatchMutationResponse>>(std::nullopt);
    }
    // The caller cannot pass an id here, so each call is a new request; repeating one under its
    // old id is left to the stored retry.
    const ImBatchRemoveRequest request{.roomId = m_roomId,
                                       .clientRequestId = mintRoomRequestId(roommanagement::kRequestPrefix),
                                       .targets = targets};
    std::shared_ptr<ImGroupManagementApi> api = m_groupManagementApi;
    return executeBatchCommand([api, request] { return api->memberBatchRemove(request); },
                               MemberBatchKind::removeMembers, QStringLiteral("移出"),
                               request.clientRequestId);
}

} // namespace vandrel
