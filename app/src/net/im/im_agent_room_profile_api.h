#pragma once

#include "records/im/im_agent_records.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace vandrel {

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
