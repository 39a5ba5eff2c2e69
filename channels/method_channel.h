#pragma once

#include "channels/binary_messenger.h"
#include "channels/channel_value.h"
#include "channels/standard_method_codec.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vandrel::channels {

// A named channel carrying method calls in the standard method codec over a messenger.
// The messenger must outlive the channel. Several channel objects may share one name; the
// handler set last on the messenger is the one that answers.
class MethodChannel {
public:
    using Handler = std::function<QCoro::Task<MethodResult>(MethodCall)>;

    MethodChannel(BinaryMessenger& messenger, QString name);
    // Calls that still arrive for a handler this object set are answered "not implemented";
    // the handler itself is released here.
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const noexcept { return m_name; }
    BinaryMessenger& messenger() const noexcept { return m_messenger; }

    // Completes with the success value. Throws MethodChannelError for an error reply,
    // MissingMethodError when nobody handles the method, ChannelDecodeError for a broken
    // reply and ChannelEncodeError when the arguments cannot be encoded.
    QCoro::Task<ChannelValue> invokeMethod(QString method, ChannelValue arguments = {});
    // Sends a call without waiting for, or reading, any reply. Throws ChannelEncodeError when
    // the arguments cannot be encoded.
    void notify(const QString& method, const ChannelValue& arguments = {});

    // Answers calls from the other side. Call bytes that do not decode are answered with the
    // error "malformed_call". A handler that throws MethodChannelError answers with that error,
    // one that throws MissingMethodError answers "not implemented", and any other exception
    // becomes the error "error" with the exception's text. An empty handler removes the one
    // on the messenger.
    void setMethodCallHandler(Handler handler);

private:
    struct HandlerSlot;
    static QCoro::Task<> answerCall(std::shared_ptr<HandlerSlot> slot, QByteArray message,
                                    BinaryMessenger::Reply reply);
    static QByteArray resultBytes(const MethodResult& result);

    BinaryMessenger& m_messenger;
    QString m_name;
    std::shared_ptr<HandlerSlot> m_slot;
};

} // namespace vandrel::channels
