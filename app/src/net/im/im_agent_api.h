#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// The AI agent operations of the IM service. The records they answer with are only declared
// here; a caller includes the records it reads.
namespace vandrel {

struct ImAgentDirectResult;
struct ImAgentInvocation;
struct ImAgentInvocationRetryResult;
struct ImAgentPage;
struct ImAgentRoomAddResult;
struct ImAgentRoomAvatarResult;
struct ImAgentRoomRemoveResult;

// AI agents: finding them, talking to them directly, adding them to rooms and following the
// runs that messages trigger.
class ImAgentApi {
public:
    virtual ~ImAgentApi() = default;

    // `query` is sent unchanged when it has any characters; an empty `cursor` is not sent.
    virtual QCoro::Task<ImAgentPage> agentList(std::optional<QString> cursor, qint64 limit,
                                               QString query) = 0;
    virtual QCoro::Task<ImAgentDirectResult> agentDirectEnsure(QString agentId) = 0;
    virtual QCoro::Task<ImAgentRoomAddResult> agentRoomAdd(QString agentId, QString clientRequestId,
                                                           QString roomId) = 0;
    virtual QCoro::Task<ImAgentRoomRemoveResult>
    agentRoomRemove(QString agentId, qint64 expectedMembershipEpoch, QString roomId) = 0;
    // 1 to 100 trigger message ids.
    virtual QCoro::Task<QList<ImAgentInvocation>> agentInvocationStatus(QString roomId,
                                                                        QList<qint64> triggerMsgIds) = 0;
    virtual QCoro::Task<ImAgentInvocationRetryResult> agentInvocationRetry(qint64 expectedAttempt,
                                                                           QString invocationId) = 0;
};

// How an agent looks inside one room.
class ImAgentRoomProfileApi {
public:
    virtual ~ImAgentRoomProfileApi() = default;

    // `mode` "custom" with an avatar URL, or "default" without one; `expectedVersion` is the
    // agent profile version the user saw (0 or more).
    virtual QCoro::Task<ImAgentRoomAvatarResult>
    agentRoomAvatarSet(QString agentId, std::optional<QString> avatarUrl, QString clientRequestId,
                       qint64 expectedVersion, QString mode, QString roomId) = 0;
};

} // namespace vandrel
