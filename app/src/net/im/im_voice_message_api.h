#pragma once

#include "records/im/im_message.h"

#include <QCoroTask>

namespace vandrel {

// Voice messages: their transcript and whether the user has listened to them.
class ImVoiceMessageApi {
public:
    virtual ~ImVoiceMessageApi() = default;

    virtual QCoro::Task<ImVoiceTranscript> voiceTranscript(qint64 messageId) = 0;
    // True when the service recorded the message as listened to.
    virtual QCoro::Task<bool> markVoiceListened(qint64 messageId) = 0;
};

} // namespace vandrel
