#pragma once

#include "records/im/im_history.h"

#include <QString>

#include <QCoroTask>

namespace vandrel {

// Taking a sent message back.
class ImMessageRecallApi {
public:
    virtual ~ImMessageRecallApi() = default;

    // `requestId` is reused when the same recall is tried again.
    virtual QCoro::Task<ImMessageRecallResult> recallMessage(qint64 messageId, QString requestId,
                                                             QString roomId) = 0;
};

} // namespace vandrel
