// The agent commands of an open room: adding a shared agent, removing one, and the avatar an
// agent shows in this room. Each reports a refusal in `agentError` and to its caller, and ends
// with a roster refresh so the member list shows the change.

#include "base/errors.h"
#include "state/room/room_chat_controller.h"

#include <QPointer>

#include <exception>

namespace vandrel {

namespace {

const QString kAgentAddRequestPrefix = QStringLiteral("mobile-agent-add-");
const QString kAgentAvatarRequestPrefix = QStringLiteral("mobile-agent-avatar-");

} // namespace

// Answers false while the roster is being refreshed, since the capabilities at hand may be about
// to change, and until a group view has loaded.
bool RoomChatController::canRemoveAgents() const
{
    if (m_rosterRefreshing)
        return false;
    return m_groupViewLoaded && m_groupView && m_groupView->capabilities.canRemoveMembers;
}

// An empty result means the command was not started, or the room closed or failed while it ran. A
// refusal by the service is thrown to the caller.
QCoro::Task<std::optional<ImAgentRoomAddResult>>
RoomChatController::addAgent(ImAgent agent, std::optional<QString> clientRequestId)
{
    if (m_disposed || m_fatalKind || !m_agentApi || !m_membersLoaded || !agent.shared
        || agent.agentId.isEmpty())
        co_return std::nullopt;
    // The request id is remembered per agent and wins over the one passed in. If "r1" was refused
    // and the caller tries again with "r2", "r1" is sent again.
    QString requestId = m_agentAddRequestIds.value(agent.agentId);
    if (requestId.isEmpty()) {
        requestId = clientRequestId && !clientRequestId->isEmpty()
                        ? *clientRequestId
                        : mintRoomRequestId(kAgentAddRequestPrefix);
        m_agentAddRequestIds.insert(agent.agentId, requestId);
    }

    QPointer<RoomChatController> self(this);
    std::shared_ptr<ImAgentApi> api = m_agentApi;
    std::optional<ImAgentRoomAddResult> result;
    std::optional<ImApiException> refusal;
    try {
        result = co_await api->agentRoomAdd(agent.agentId, requestId, m_roomId);
    } catch (const ImApiException& error) {
        refusal = error;
    }
    // `self` is tested first, because after the suspension the members may belong to a destroyed
    // controller.
    if (!self || m_disposed || m_fatalKind)
        co_return std::nullopt;
    if (refusal) {
        // The stored id stays: trying again is the same request.
        m_agentError = roomErrorText(refusal->kind());
        notify();
        throw *refusal;
    }

    // After a success the id is dropped, so adding the same agent again later counts as a new
    // request.
    m_agentAddRequestIds.remove(agent.agentId);
    m_agentError.reset();
    co_await refreshRoster();
    if (!self || m_disposed || m_fatalKind)
        co_return std::nullopt;
    co_return result;
}

QCoro::Task<std::optional<ImAgentRoomRemoveResult>> RoomChatController::removeAgent(ImMember member)
{
    // canMentionAgent() has to hold before the call below dereferences the member's agent id and
    // membership epoch.
    if (m_disposed || m_fatalKind || !m_agentApi || !canRemoveAgents() || !m_membersLoaded
        || !member.canMentionAgent())
        co_return std::nullopt;

    QPointer<RoomChatController> self(this);
    std::shared_ptr<ImAgentApi> api = m_agentApi;
    std::optional<ImAgentRoomRemoveResult> result;
    // The refusal is carried out of the handler because a coroutine cannot suspend inside a catch
    // block, and a conflict has to await the roster. Other exception types go straight to the
    // caller.
    std::optional<ImApiException> refusal;
    try {
        result = co_await api->agentRoomRemove(*member.agentId(), *member.membershipEpoch, m_roomId);
    } catch (const ImApiException& error) {
        refusal = error;
    }
    if (!self || m_disposed || m_fatalKind)
        co_return std::nullopt;
    if (refusal) {
        m_agentError = roomErrorText(refusal->kind());
        notify();
        // The epoch the room held no longer matches: the roster shows the current one before
        // the screen hears of the refusal.
        if (refusal->kind() == ImErrorKind::conflict)
            co_await refreshRoster();
        throw *refusal;
    }

    m_agentError.reset();
    co_await refreshRoster();
    if (!self || m_disposed || m_fatalKind)
        co_return std::nullopt;
    co_return result;
}

QCoro::Task<std::optional<ImAgentRoomAvatarResult>>
RoomChatController::setAgentAvatar(QString agentId, qint64 expectedVersion, std::optional<LocalFile> file)
{
    // One avatar change per agent may run at a time; a second call for the same agent gets an
    // empty result. The mark is set before the first suspension, so two calls cannot both pass.
    if (m_disposed || m_fatalKind || !m_agentProfileApi || agentId.trimmed().isEmpty() || expectedVersion < 0
        || m_agentAvatarInFlight.contains(agentId))
        co_return std::nullopt;
    m_agentAvatarInFlight.insert(agentId);

    QPointer<RoomChatController> self(this);
    std::optional<ImAgentRoomAvatarResult> result;
    // Every kind of failure is held until the in-flight mark is removed. Otherwise one failed
    // attempt would block this agent's avatar for the life of the controller.
    std::exception_ptr failure;
    try {
        result = co_await performAgentAvatarSet(agentId, expectedVersion, std::move(file));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_agentAvatarInFlight.remove(agentId);
        notify();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// Uploads the picture first, if there is one, and then sets its address with the version the
// caller saw. Without a file nothing is uploaded and the "default" mode is sent with no address.
QCoro::Task<std::optional<ImAgentRoomAvatarResult>>
RoomChatController::performAgentAvatarSet(QString agentId, qint64 expectedVersion,
                                          std::optional<LocalFile> file)
{
    QPointer<RoomChatController> self(this);
    const QString requestId = mintRoomRequestId(kAgentAvatarRequestPrefix);

    std::optional<QString> avatarUrl;
    if (file) {
        const RoomUploadLegs::DocUpload upload = m_uploads.legs().docUpload;
        if (!upload)
            throw StateError(QStringLiteral("no document upload for the agent avatar"));
        std::optional<InlineImageUpload> uploaded;
        std::exception_ptr uploadFailure;
        try {
            uploaded = co_await upload(file->path, file->name, file->mime, {}, std::nullopt);
        } catch (...) {
            uploadFailure = std::current_exception();
        }
        if (uploadFailure) {
            // Only an upload failure the service reported is shown in m_agentError. Anything else
            // leaves the text unchanged, but the caller receives the exception in both cases.
            bool serviceFailure = false;
            try {
                std::rethrow_exception(uploadFailure);
            } catch (const std::exception& error) {
                serviceFailure = ImUploadFailure::of(error) != nullptr;
            } catch (...) {
            }
            if (serviceFailure && self && !m_disposed) {
                m_agentError = m_uploads.failureText(uploadFailure);
                notify();
            }
            std::rethrow_exception(uploadFailure);
        }
        if (!self || m_disposed || m_fatalKind)
            co_return std::nullopt;
        // `uploaded` holds a value here, because every failure was rethrown above.
        avatarUrl = uploaded->url;
    }

    std::shared_ptr<ImAgentRoomProfileApi> api = m_agentProfileApi;
    const QString mode = file ? QStringLiteral("custom") : QStringLiteral("default");
    std::optional<ImAgentRoomAvatarResult> result;
    std::optional<ImApiException> refusal;
    try {
        result =
            co_await api->agentRoomAvatarSet(agentId, avatarUrl, requestId, expectedVersion, mode, m_roomId);
    } catch (const ImApiException& error) {
        refusal = error;
    }
    // The fatal state is checked only after the refusal, unlike in addAgent and removeAgent, so a
    // refusal still reaches the caller when the room has failed meanwhile.
    if (!self || m_disposed)
        co_return std::nullopt;
    if (refusal) {
        m_agentError = roomErrorText(refusal->kind());
        notify();
        // On a conflict the expected version is out of date, so the roster is refreshed before the
        // caller hears of it. The throw that follows uses only a local value and works even if the
        // controller is gone by then.
        if (refusal->kind() == ImErrorKind::conflict)
            co_await refreshRoster();
        throw *refusal;
    }
    if (m_fatalKind)
        co_return std::nullopt;

    m_agentError.reset();
    co_await refreshRoster();
    if (!self || m_disposed || m_fatalKind)
        co_return std::nullopt;
    co_return result;
}

} // namespace vandrel
