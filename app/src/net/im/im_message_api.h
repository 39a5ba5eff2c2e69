#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

// The operations of the IM service on messages already sent: forwarding, recall and voice
// messages. The records they answer with are only declared here; a caller includes the
// records it reads.
namespace vandrel {

struct ImForwardBatchResult;
struct ImForwardResult;
struct ImMessageRecallResult;
struct ImVoiceTranscript;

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

// Taking a sent message back.
class ImMessageRecallApi {
public:
    virtual ~ImMessageRecallApi() = default;

    // `requestId` is reused when the same recall is tried again.
    virtual QCoro::Task<ImMessageRecallResult> recallMessage(qint64 messageId, QString requestId,
                                                             QString roomId) = 0;
};

// Voice messages: their transcript and whether the user has listened to them.
class ImVoiceMessageApi {
public:
    virtual ~ImVoiceMessageApi() = default;

    virtual QCoro::Task<ImVoiceTranscript> voiceTranscript(qint64 messageId) = 0;
    // True when the service recorded the message as listened to.
    virtual QCoro::Task<bool> markVoiceListened(qint64 messageId) = 0;
};

} // namespace vandrel
