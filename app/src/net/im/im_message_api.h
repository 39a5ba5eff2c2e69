#pragma once

#include "records/im/im_forward_results.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace vandrel {

// Forwarding messages to another room: one message, several one by one, or several as one
// chat bundle.
class ImForwardApi {
public:
    virtual ~ImForwardApi() = default;

    virtual QCoro::Task<ImForwardResult> forwardMessage(QString requestId, qint64 sourceMsgId,
                                                        QString sourceRoomId, QString targetRoomId) = 0;
    // 1 to 100 messages.
    virtual QCoro::Task<ImForwardBatchResult> forwardBatch(QString requestId, QList<qint64> sourceMsgIds,
                                                           QString sourceRoomId, QString targetRoomId) = 0;
    // 2 to 100 messages.
    virtual QCoro::Task<ImForwardResult> forwardBundle(QString requestId, QList<qint64> sourceMsgIds,
                                                       QString sourceRoomId, QString targetRoomId) = 0;
};

} // namespace vandrel
