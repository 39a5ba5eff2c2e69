// The group management commands of an open room: rename, roles, ownership, leaving,
// disbanding, and the acknowledgement of how the room ended, with the command state they share.
// One runs at a time through one of two executors that move that state through its phases; the
// member batches and their executor are in room_chat_member_batches.cpp.

#include "base/log/log.h"
#include "base/platform/serial_chain.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_management_support.h"
#include "state/room/transient_notice.h"

#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace vandrel {

namespace {

using Kind = RoomManagementCommandKind;
using Phase = RoomManagementCommandPhase;

// The one text for commands refused by the local checks; rejectGovernanceCommand shows it
// whichever check failed.
const QString kManagementRefusedText = QStringLiteral("权限信息已变化，请刷新后重试");
const QString kRenameApplyingText = QStringLiteral("正在修改群聊名称…");
const QString kRenamedText = QStringLiteral("群聊名称已修改");
// Counted in Unicode code points: renameGroup measures toUcs4().size(), so a character outside the
// BMP counts as one although QString::size() would count two. A title of 80 passes, one of 81 is
// refused.
constexpr qsizetype kManagementTitleMaxCodePoints = 80;

// How long the client waits before asking again about a rename still being applied.
constexpr qint64 kRenamePollDefaultMs = 300;
// Bounds on the wait the service asks for. An answer of 20 ms waits 100, one of 60000 waits 5000,
// and one that names no wait falls back to 300.
constexpr qint64 kRenamePollMinMs = 100;
constexpr qint64 kRenamePollMaxMs = 5000;

// The capability of the governance view that allows each kind of command.
struct ManagementCapabilityRule {
    Kind kind;
    // A pointer to member, so the constant table names a field and managementCapability reads it
    // later from whichever view is loaded.
    bool ImGroupCapabilities::*capability;
};
// A kind without a row here is denied by managementCapability. Role changes have no row because
// their right depends on the role asked for; they go through kManagementRoleRules.
constexpr std::array<ManagementCapabilityRule, 6> kManagementCapabilityRules{{
    {Kind::rename, &ImGroupCapabilities::canRename},
    {Kind::addMembers, &ImGroupCapabilities::canAddMembers},
    {Kind::removeMembers, &ImGroupCapabilities::canRemoveMembers},
    {Kind::transferOwner, &ImGroupCapabilities::canTransferOwner},
    {Kind::leave, &ImGroupCapabilities::canLeave},
    {Kind::disband, &ImGroupCapabilities::canDisband},
}};

// What a role change needs of the view and of the member, and what its success says.
struct ManagementRoleRule {
    const char* role;
    // The caller's right in the room and the action allowed on the particular member are separate
    // conditions; setMemberRole wants both.
    bool ImGroupCapabilities::*capability;
    bool ImGroupMemberActions::*action;
    // Holds UTF-8 bytes, so it has to be turned into a QString with fromUtf8; a Latin-1 conversion
    // would garble it.
    const char* successText;
};
// These are also the roles that can be requested at all: another role string finds no rule, and
// setMemberRole refuses it before a request is built.
const std::array<ManagementRoleRule, 2> kManagementRoleRules{{
    {"admin", &ImGroupCapabilities::canPromoteAdmin, &ImGroupMemberActions::canPromote, "已设为管理员"},
    {"member", &ImGroupCapabilities::canDemoteAdmin, &ImGroupMemberActions::canDemote, "已取消管理员"},
}};

// Stamps rooms that end through a command of this client, using the client's clock. Qt::ISODate
// drops the milliseconds.
QString managementNowUtc()
{
    return Clock::instance().now().toTimeZone(QTimeZone::utc()).toString(Qt::ISODate);
}

} // namespace

// Gives the part after the first colon, used as a name when the roster has none: "user:42" gives
// "42" and "a:b:c" gives "b:c". No principal gives an empty string.
QString principalTail(const std::optional<QString>& principal)
{
    if (!principal)
        return QString();
    const qsizetype colon = principal->indexOf(QLatin1Char(':'));
    // Without a colon, or with nothing behind it, the whole principal is returned, so "user:"
    // stays "user:" and does not become an empty name.
    if (colon < 0 || colon + 1 >= principal->size())
        return *principal;
    return principal->mid(colon + 1);
}

// --- rules ---------------------------------------------------------------------------------

bool RoomChatController::managementCapability(RoomManagementCommandKind kind) const
{
    // Until a governance view has been loaded the answer is no, so a command cannot start on
    // rights that are not yet known.
    if (!m_groupViewLoaded || !m_groupView)
        return false;
    for (const ManagementCapabilityRule& rule : kManagementCapabilityRules) {
        if (rule.kind == kind)
            return m_groupView->capabilities.*rule.capability;
    }
    return false;
}

// The result points into m_roster and is good only until the roster changes. Callers read what
// they need from it before the command starts and never carry it across a wait. Entries that are
// not governed are passed over even when the principal matches.
const RoomRosterMember* RoomChatController::governedMember(const QString& principal) const
{
    // Looks at the loaded flag alone, so a member found here does not prove that m_groupView has a
    // value; callers test that themselves before they dereference it.
    if (!m_groupViewLoaded)
        return nullptr;
    for (const RoomRosterMember& entry : m_roster) {
        if (entry.governed && entry.principal == principal)
            return &entry;
    }
    return nullptr;
}

// Shows a command as failed without asking the service. There is no request id because the
// commands mint one only after their checks pass, and it is not retriable since sending the same
// thing again would meet the same check.
void RoomChatController::rejectGovernanceCommand(RoomManagementCommandKind kind)
{
    if (m_disposed)
        return;
    m_managementCommand = RoomManagementCommandState{.kind = kind,
                                                     .phase = Phase::failed,
                                                     .requestId = std::nullopt,
                                                     .message = kManagementRefusedText,
                                                     .batchResult = std::nullopt,
                                                     .retriable = false};
    notify();
}

void RoomChatController::showManagementSuccess(const QString& text)
{
    if (!m_disposed)
        m_managementSuccessNotice->show(text);
}

void RoomChatController::onManagementSuccessNoticeChanged()
{
    if (m_disposed)
        return;
    // A success lasts as long as its notice.
    if (!m_managementSuccessNotice->isShowing() && m_managementCommand.phase == Phase::succeeded) {
        m_retryManagementCommand = nullptr;
        m_managementCommand = RoomManagementCommandState{};
    }
    notify();
}

// --- executors -----------------------------------------------------------------------------

template <typename T>
std::function<QCoro::Task<>()>
RoomChatController::simpleRetry(std::function<QCoro::Task<T>()> action, RoomManagementCommandKind kind,
                                QString requestId, QString successMessage,
                                std::function<void(const T&)> onSuccess, bool refreshRosterOnSuccess)
{
    // Everything is captured by value because the retry runs long after the first attempt has
    // returned. The action carries the original request, so a retry goes out with the same request
    // id and the same expected epochs or versions. discardAnswer turns the typed task into the
    // plain one that m_retryManagementCommand can hold.
    return [this, action, kind, requestId, successMessage, onSuccess, refreshRosterOnSuccess] {
        return roommanagement::discardAnswer(executeSimpleCommand<T>(action, kind, requestId, successMessage,
                                                                     onSuccess, refreshRosterOnSuccess));
    };
}

// Shows a refused command and keeps its retry when the refusal may pass; when the rights or the
// epochs changed, the screen gets the current ones with the refusal. False means the room went away
// (or turned fatal) meanwhile and the refusal is no longer anybody's to see.
QCoro::Task<bool> RoomChatController::settleManagementRefusal(RoomManagementCommandKind kind,
                                                              QString requestId, ImApiException refusal,
                                                              std::function<QCoro::Task<>()> retry,
                                                              bool outlivesFatal)
{
    m_managementCommand = RoomManagementCommandState{.kind = kind,
                                                     .phase = Phase::failed,
                                                     .requestId = requestId,
                                                     .message = roomErrorText(refusal.kind()),
                                                     .batchResult = std::nullopt,
                                                     .retriable = refusal.isRetriable()};
    // A retriable refusal keeps its retry and skips the roster refresh, even if its kind is one of
    // the two tested next.
    if (refusal.isRetriable()) {
        m_retryManagementCommand = std::move(retry);
    } else if (refusal.kind() == ImErrorKind::capabilityDenied || refusal.kind() == ImErrorKind::staleState) {
        // The controller can be destroyed while the roster loads, so the guard is taken before the
        // wait and tested before any member is read. The running flag stays set meanwhile, which
        // keeps another command from starting on the outdated rights.
        QPointer<RoomChatController> self(this);
        co_await refreshRoster();
        if (!self)
            co_return false;
        // outlivesFatal is set for the acknowledgement, which concerns a room that has already
        // ended: its refusal is still shown there. For the other commands a fatal room only gets
        // the running flag released.
        if (m_disposed || (m_fatalKind && !outlivesFatal)) {
            if (!m_disposed)
                m_managementCommandRunning = false;
            co_return false;
        }
    }
    m_managementCommandRunning = false;
    notify();
    // True tells executeSimpleCommand to throw the refusal on to its caller as well; false makes
    // it end with no value.
    co_return true;
}

// Runs one command from submitting to succeeded or failed. No value means that it did not start,
// or that the room was disposed, destroyed or turned fatal before the outcome could be used. A
// refusal that was shown and an unexpected exception both reach the caller as exceptions.
template <typename T>
QCoro::Task<std::optional<T>> RoomChatController::executeSimpleCommand(
    std::function<QCoro::Task<T>()> action, RoomManagementCommandKind kind, QString requestId,
    QString successMessage, std::function<void(const T&)> onSuccess, bool refreshRosterOnSuccess)
{
    // A command that comes while another runs is dropped without a message. Nothing waits between
    // this test and setting the flag, so two commands cannot both get through on the same thread.
    if (m_disposed || m_managementCommandRunning)
        co_return std::nullopt;
    // Set before notify(), so a listener that answers the notification by starting another command
    // is already turned away.
    m_managementCommandRunning = true;
    m_retryManagementCommand = nullptr;
    m_managementCommand =
        RoomManagementCommandState{.kind = kind, .phase = Phase::submitting, .requestId = requestId};
    notify();

    const bool acknowledgement = kind == Kind::terminalAck;
    QPointer<RoomChatController> self(this);
    std::optional<T> result;
    // The outcome is kept in locals because C++ does not allow co_await inside a catch handler,
    // and settling a refusal may wait for the roster.
    std::optional<ImApiException> refusal;
    std::exception_ptr otherFailure;
    try {
        result = co_await action();
    } catch (const ImApiException& error) {
        refusal = error;
    } catch (...) {
        otherFailure = std::current_exception();
    }
    // Has to come before any member is read, m_disposed included: the coroutine's own locals
    // survive the wait, but the controller may not.
    if (!self)
        co_return std::nullopt;

    if (result) {
        if (m_disposed) {
            // The service took the acknowledgement: what it says still belongs to the room.
            if (!acknowledgement)
                co_return std::nullopt;
            if (onSuccess)
                onSuccess(*result);
            // The command state and the running flag are left alone and nobody is notified, since
            // a disposed room has no screen to update.
            co_return result;
        }
        // When the room turned fatal while the request was out, onSuccess is not run and the
        // answer is dropped, but the flag is still released. An acknowledgement goes on, as a
        // fatal state is to be expected in a room that has ended.
        if (m_fatalKind && !acknowledgement) {
            m_managementCommandRunning = false;
            notify();
            co_return std::nullopt;
        }
        // May be empty: owner and role changes pass none and rely on the roster refresh below.
        if (onSuccess)
            onSuccess(*result);
        // For a rename this also replaces the applying phase that awaitRoomRename may have left.
        m_managementCommand = RoomManagementCommandState{
            .kind = kind, .phase = Phase::succeeded, .requestId = requestId, .message = successMessage};
        // The acknowledgement passes true for the refresh, so it is this test that keeps the
        // roster from being fetched for it. Leave and disband already pass false and are excluded
        // here as well.
        if (refreshRosterOnSuccess && kind != Kind::leave && kind != Kind::disband && !acknowledgement) {
            // The command counts as running until the roster is back, so the next one is checked
            // against the new roles and epochs.
            co_await refreshRoster();
            if (!self || m_disposed)
                co_return std::nullopt;
            if (m_fatalKind) {
                m_managementCommandRunning = false;
                notify();
                co_return std::nullopt;
            }
        }
        m_managementCommandRunning = false;
        notify();
        co_return result;
    }

    if (refusal && !m_disposed && (!m_fatalKind || acknowledgement)) {
        // The retry is built from copies of this call's own arguments, so a second attempt behaves
        // like the first, including its success text and handler.
        const bool raise = co_await settleManagementRefusal(
            kind, requestId, *refusal,
            simpleRetry<T>(action, kind, requestId, successMessage, onSuccess, refreshRosterOnSuccess),
            acknowledgement);
        if (!raise)
            co_return std::nullopt;
        throw *refusal;
    }
    if (!m_disposed) {
        m_managementCommandRunning = false;
        notify();
    }
    // A refusal gets this far only if the room is disposed, or is fatal and the command is not an
    // acknowledgement; it then ends quietly with no value. An unexpected exception is rethrown
    // even then.
    if (otherFailure)
        std::rethrow_exception(otherFailure);
    co_return std::nullopt;
}

QCoro::Task<> RoomChatController::retryManagementCommand()
{
    if (m_disposed || m_managementCommandRunning || !m_retryManagementCommand)
        co_return;
    // The copy is needed: executeSimpleCommand clears m_retryManagementCommand as it starts, which
    // would destroy the function object while it is still being called.
    const std::function<QCoro::Task<>()> again = m_retryManagementCommand;
    co_await again();
}

// --- commands ------------------------------------------------------------------------------

QCoro::Task<ImRoomRenameResult> RoomChatController::awaitRoomRename(std::shared_ptr<ImGroupManagementApi> api,
                                                                    ImRoomRenameRequest request)
{
    QPointer<RoomChatController> self(this);
    // Polling means sending the same request again, client request id included, until the service
    // reports a final result. The api is held by value, so it lasts through the waits even if the
    // controller does not.
    while (true) {
        const ImRoomRenameResponse response = co_await api->roomRename(request);
        // Returned before the room is looked at; executeSimpleCommand makes that check itself once
        // the action ends.
        if (response.isFinalized())
            co_return *response.result;
        // Throwing ends the loop in both cases. For a room that is gone or disposed,
        // executeSimpleCommand turns it into no value; for an answer that is neither final nor
        // applying, it is settled as a refusal of unknown kind.
        if (!self || m_disposed || !response.isApplying())
            throw ImApiException(ImErrorKind::unknown);
        m_managementCommand = RoomManagementCommandState{.kind = Kind::rename,
                                                         .phase = Phase::applying,
                                                         .requestId = request.clientRequestId,
                                                         .message = kRenameApplyingText,
                                                         .batchResult = std::nullopt,
                                                         .retriable = false};
        notify();
        // The service decides how long applying takes: there is no cap on the number of polls.
        const qint64 waitMs = std::clamp(response.retryAfterMs.value_or(kRenamePollDefaultMs),
                                         kRenamePollMinMs, kRenamePollMaxMs);
        co_await Clock::instance().sleep(std::chrono::milliseconds(waitMs));
        // Checked again after the sleep so that no further request goes out for a room that closed
        // meanwhile.
        if (!self || m_disposed)
            throw ImApiException(ImErrorKind::unknown);
    }
}

QCoro::Task<std::optional<ImRoomRenameResult>> RoomChatController::renameGroup(QString newTitle)
{
    // Without a management api the call ends silently; the checks below show a refusal instead.
    if (m_disposed || !m_groupManagementApi)
        return readyTask<std::optional<ImRoomRenameResult>>(std::nullopt);
    const QString title = newTitle.trimmed();
    // The trimmed title is what gets checked and sent, so "  Team " in a room already called
    // "Team" is refused as no change, and a title of blanks is refused as empty.
    if (!managementCapability(Kind::rename) || title.isEmpty()
        || title.toUcs4().size() > kManagementTitleMaxCodePoints || title == m_title) {
        rejectGovernanceCommand(Kind::rename);
        return readyTask<std::optional<ImRoomRenameResult>>(std::nullopt);
    }
    const ImRoomRenameRequest request{.roomId = m_roomId,
                                      .newTitle = title,
                                      .clientRequestId = mintRoomRequestId(roommanagement::kRequestPrefix)};
    // The action gets its own shared reference, which keeps the api alive while the request is
    // out.
    std::shared_ptr<ImGroupManagementApi> api = m_groupManagementApi;
    return executeSimpleCommand<ImRoomRenameResult>(
        [this, api, request] { return awaitRoomRename(api, request); }, Kind::rename, request.clientRequestId,
        kRenamedText,
        [this](const ImRoomRenameResult& result) {
            // applyMessageEffects hands a rename seen in the message stream to the same method,
            // with that message's seq. Passing the result's roomSeq places this title in the same
            // order.
            applyAuthoritativeTitle(result.title, result.roomSeq, true);
            showManagementSuccess(kRenamedText);
        },
        false);
}

QCoro::Task<std::optional<ImOwnerTransferResult>>
RoomChatController::transferOwner(QString targetPrincipal, qint64 expectedTargetEpoch)
{
    // The view is needed here for the caller's principal and the owner version, so without it the
    // call ends before the rights are checked.
    if (m_disposed || !m_groupManagementApi || !m_groupView
        || m_groupView->ownership.ownerPrincipal.isEmpty())
        return readyTask<std::optional<ImOwnerTransferResult>>(std::nullopt);
    const RoomRosterMember* target = governedMember(targetPrincipal);
    // The epoch is the one the caller of this method had seen. If it expects 3 and the roster now
    // holds 4, the transfer is refused here, as is a transfer to oneself.
    if (!managementCapability(Kind::transferOwner) || !target
        || target->membershipEpoch != expectedTargetEpoch
        || target->principal == m_groupView->caller.principal) {
        rejectGovernanceCommand(Kind::transferOwner);
        return readyTask<std::optional<ImOwnerTransferResult>>(std::nullopt);
    }
    // The target's epoch and the owner version go along so that the service can tell when either
    // has moved on. A staleState refusal that is not retriable then refreshes the roster in
    // settleManagementRefusal.
    const ImOwnerTransferRequest request{.roomId = m_roomId,
                                         .clientRequestId = mintRoomRequestId(roommanagement::kRequestPrefix),
                                         .targetPrincipal = targetPrincipal,
                                         .expectedTargetMembershipEpoch = expectedTargetEpoch,
                                         .expectedOwnerVersion = m_groupView->ownership.ownerVersion};
    std::shared_ptr<ImGroupManagementApi> api = m_groupManagementApi;
    return executeSimpleCommand<ImOwnerTransferResult>(
        [api, request] { return api->roomOwnerTransfer(request); }, Kind::transferOwner,
        request.clientRequestId, QStringLiteral("群主已转让"), {}, true);
}

QCoro::Task<std::optional<ImMemberRoleSetResult>>
RoomChatController::setMemberRole(QString targetPrincipal, qint64 expectedEpoch, QString newRole)
{
    if (m_disposed || !m_groupManagementApi)
        return readyTask<std::optional<ImMemberRoleSetResult>>(std::nullopt);
    const RoomRosterMember* target = governedMember(targetPrincipal);
    const ManagementRoleRule* rule = nullptr;
    for (const ManagementRoleRule& candidate : kManagementRoleRules) {
        if (newRole == QLatin1String(candidate.role))
            rule = &candidate;
    }
    // The order matters: rule, target, view and actions are each tested before they are
    // dereferenced. For "admin", the view must grant canPromoteAdmin and the member's own actions
    // canPromote.
    const bool allowed = rule && target && target->membershipEpoch == expectedEpoch && m_groupViewLoaded
                         && m_groupView && m_groupView->capabilities.*rule->capability && target->actions
                         && (*target->actions).*rule->action;
    if (!allowed) {
        rejectGovernanceCommand(Kind::setMemberRole);
        return readyTask<std::optional<ImMemberRoleSetResult>>(std::nullopt);
    }
    const ImMemberRoleSetRequest request{.roomId = m_roomId,
                                         .clientRequestId = mintRoomRequestId(roommanagement::kRequestPrefix),
                                         .targetPrincipal = targetPrincipal,
                                         .expectedMembershipEpoch = expectedEpoch,
                                         .newGroupRole = newRole};
    std::shared_ptr<ImGroupManagementApi> api = m_groupManagementApi;
    // The rule points into a static table, so its text can be read here whatever happens to the
    // roster.
    return executeSimpleCommand<ImMemberRoleSetResult>([api, request] { return api->memberRoleSet(request); },
                                                       Kind::setMemberRole, request.clientRequestId,
                                                       QString::fromUtf8(rule->successText), {}, true);
}

QCoro::Task<std::optional<ImMemberLeaveResult>> RoomChatController::leaveGroup()
{
    if (m_disposed || !m_groupManagementApi || !m_groupView || m_groupView->caller.principal.isEmpty())
        return readyTask<std::optional<ImMemberLeaveResult>>(std::nullopt);
    if (!managementCapability(Kind::leave)) {
        rejectGovernanceCommand(Kind::leave);
        return readyTask<std::optional<ImMemberLeaveResult>>(std::nullopt);
    }
    // The epoch is that of the caller's own membership as the view holds it.
    const ImMemberLeaveRequest request{.roomId = m_roomId,
                                       .clientRequestId = mintRoomRequestId(roommanagement::kRequestPrefix),
                                       .expectedMembershipEpoch = m_groupView->caller.membershipEpoch};
    std::shared_ptr<ImGroupManagementApi> api = m_groupManagementApi;
    return executeSimpleCommand<ImMemberLeaveResult>([api, request] { return api->memberLeave(request); },
                                                     Kind::leave, request.clientRequestId,
                                                     QStringLiteral("已退出群聊"),
                                                     [this](const ImMemberLeaveResult& result) {
                                                         RoomTerminalState left;
                                                         left.kind = QStringLiteral("left");
                                                         // From here on ingest and parkLive drop what lies
                                                         // past this point: with a leaveSeq of 120, message
                                                         // 120 is still taken and 121 is not.
                                                         left.leaveSeq = result.leaveSeq;
                                                         left.occurredAt = managementNowUtc();
                                                         // No terminalEventId is set for a room left this
                                                         // way, so acknowledgeTerminal finds nothing to send.
                                                         left.acknowledged = result.hiddenFromRoomList;
                                                         // Stored before enterGovernanceTerminal is called,
                                                         // so the reason for the end is in place when the
                                                         // room enters that state.
                                                         m_terminal = std::move(left);
                                                         enterGovernanceTerminal(ImErrorKind::notMember);
                                                     },
                                                     false);
}

QCoro::Task<std::optional<ImRoomDisbandResult>> RoomChatController::disbandGroup()
{
    if (m_disposed || !m_groupManagementApi || !m_groupView || m_groupView->ownership.ownerPrincipal.isEmpty()
        || m_groupView->caller.principal.isEmpty())
        return readyTask<std::optional<ImRoomDisbandResult>>(std::nullopt);
    const QString caller = m_groupView->caller.principal;
    // Here self is the caller's roster entry, not a guard on the controller. The name is copied
    // before the request because the roster may change while it is out; without a display name,
    // "user:42" is shown as "42".
    const RoomRosterMember* self = governedMember(caller);
    const QString actorName =
        self && !self->displayName.isEmpty() ? self->displayName : principalTail(caller);
    if (!managementCapability(Kind::disband)) {
        rejectGovernanceCommand(Kind::disband);
        return readyTask<std::optional<ImRoomDisbandResult>>(std::nullopt);
    }
    const ImRoomDisbandRequest request{.roomId = m_roomId,
                                       .clientRequestId = mintRoomRequestId(roommanagement::kRequestPrefix),
                                       .expectedOwnerVersion = m_groupView->ownership.ownerVersion};
    std::shared_ptr<ImGroupManagementApi> api = m_groupManagementApi;
    return executeSimpleCommand<ImRoomDisbandResult>(
        [api, request] { return api->roomDisband(request); }, Kind::disband, request.clientRequestId,
        QStringLiteral("群聊已解散"),
        [this, caller, actorName](const ImRoomDisbandResult& result) {
            RoomTerminalState disbanded;
            disbanded.kind = QStringLiteral("disbanded");
            // Kept because acknowledgeTerminal must name this event once the user has seen that
            // the room ended, which is also why acknowledged starts out false.
            disbanded.terminalEventId = result.terminalEventId;
            disbanded.actor = ImPrincipalSnapshot{caller, actorName};
            disbanded.occurredAt = managementNowUtc();
            disbanded.acknowledged = false;
            m_terminal = std::move(disbanded);
            enterGovernanceTerminal(ImErrorKind::roomDisbanded);
        },
        false);
}

QCoro::Task<std::optional<ImTerminalAckResult>> RoomChatController::acknowledgeTerminal()
{
    // The end of every room of the v2 list is acknowledged through its room state, direct rooms
    // included: group management has no part in it.
    if (m_disposed || !m_roomStateApi || !m_terminal || m_terminal->terminalEventId.isEmpty())
        return readyTask<std::optional<ImTerminalAckResult>>(std::nullopt);
    const ImTerminalAckRequest request{.roomId = m_roomId,
                                       .terminalEventId = m_terminal->terminalEventId,
                                       .clientRequestId = mintRoomRequestId(roommanagement::kRequestPrefix)};
    std::shared_ptr<ImRoomStateApi> api = m_roomStateApi;
    return executeSimpleCommand<ImTerminalAckResult>(
        [api, request] { return api->terminalAck(request); }, Kind::terminalAck, request.clientRequestId,
        QStringLiteral("已查看"),
        [this](const ImTerminalAckResult& result) {
            // The handler can run late, even on a disposed room, so the answer counts only if the
            // room still holds the same terminal event.
            if (!m_terminal || m_terminal->terminalEventId != result.terminalEventId)
                return;
            m_terminal->acknowledged = result.hiddenFromRoomList;
            if (result.hiddenFromRoomList && m_hooks.onHideRoom) {
                // A throwing hook is stopped here because executeSimpleCommand calls this handler
                // outside its own try block: an escaping exception would skip the succeeded state
                // and leave the running flag set, blocking later commands.
                try {
                    m_hooks.onHideRoom(m_roomId);
                } catch (...) {
                    Log::w(kLogTag, QStringLiteral("hide room failed room=%1 err=%2")
                                        .arg(m_roomId, errorTypeName(std::current_exception())));
                }
            }
        },
        true);
}

} // namespace vandrel
