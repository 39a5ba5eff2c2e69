#include "channels/method_channel.h"

#include "channels/channel_errors.h"

#include <coroutine>
#include <optional>
#include <utility>

namespace vandrel::channels {

namespace {

// Awaitable that sends one message and resumes the awaiting coroutine with the raw reply.
// If the coroutine's frame is destroyed first, a late reply is dropped instead of resuming it.
class ReplyAwaiter {
public:
    ReplyAwaiter(BinaryMessenger& messenger, QString channel, QByteArray message);
    ~ReplyAwaiter();
    ReplyAwaiter(ReplyAwaiter&& other) noexcept = default;
    ReplyAwaiter(const ReplyAwaiter&) = delete;
    ReplyAwaiter& operator=(const ReplyAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting);
    std::optional<QByteArray> await_resume();

private:
    struct State {
        std::coroutine_handle<> awaiting;
        std::optional<QByteArray> reply;
        bool answered = false;
        bool suspended = false;
    };

    static void onReply(const std::shared_ptr<State>& state, std::optional<QByteArray> reply);

    std::shared_ptr<State> m_state;
    BinaryMessenger& m_messenger;
    QString m_channel;
    QByteArray m_message;
};

ReplyAwaiter::ReplyAwaiter(BinaryMessenger& messenger, QString channel, QByteArray message)
    : m_state(std::make_shared<State>())
    , m_messenger(messenger)
    , m_channel(std::move(channel))
    , m_message(std::move(message))
{
}

ReplyAwaiter::~ReplyAwaiter()
{
    if (m_state)
        m_state->awaiting = {};
}

bool ReplyAwaiter::await_suspend(std::coroutine_handle<> awaiting)
{
    m_state->awaiting = awaiting;
    m_messenger.send(m_channel, m_message, [state = m_state](std::optional<QByteArray> reply) {
        onReply(state, std::move(reply));
    });
    // A messenger that answers inside send() leaves nothing to wait for.
    if (m_state->answered)
        return false;
    m_state->suspended = true;
    return true;
}

std::optional<QByteArray> ReplyAwaiter::await_resume() { return std::move(m_state->reply); }

void ReplyAwaiter::onReply(const std::shared_ptr<State>& state, std::optional<QByteArray> reply)
{
    if (state->answered)
        return;
    state->answered = true;
    state->reply = std::move(reply);
    if (state->suspended && state->awaiting)
        std::exchange(state->awaiting, {}).resume();
}

} // namespace

// Shared between this object and the closure on the messenger, so that the messenger never
// points into a destroyed channel object.
struct MethodChannel::HandlerSlot {
    QString channel;
    Handler handler;
};

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : m_messenger(messenger)
    , m_name(std::move(name))
    , m_slot(std::make_shared<HandlerSlot>(HandlerSlot{m_name, {}}))
{
}

MethodChannel::~MethodChannel()
{
    // The messenger may already be gone, so it is not touched here.
    m_slot->handler = nullptr;
}

QCoro::Task<ChannelValue> MethodChannel::invokeMethod(QString method, ChannelValue arguments)
{
    // Everything needed after the reply is copied out now: this object may be destroyed
    // while the call is in flight.
    const QString channel = m_name;
    QByteArray call = StandardMethodCodec::encodeMethodCall(MethodCall(method, std::move(arguments)));
    const std::optional<QByteArray> reply = co_await ReplyAwaiter(m_messenger, channel, std::move(call));
    co_return StandardMethodCodec::decodeEnvelope(reply).valueOrThrow(channel, method);
}

void MethodChannel::notify(const QString& method, const ChannelValue& arguments)
{
    m_messenger.send(m_name, StandardMethodCodec::encodeMethodCall(MethodCall(method, arguments)));
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    m_slot->handler = std::move(handler);
    if (!m_slot->handler) {
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    m_messenger.setMessageHandler(m_name,
                                  [slot = m_slot](const QByteArray& message, BinaryMessenger::Reply reply) {
                                      // Started and left running: the coroutine answers the reply itself and
                                      // catches everything, and QCoro frees its frame when it finishes.
                                      answerCall(slot, message, std::move(reply));
                                  });
}

QCoro::Task<> MethodChannel::answerCall(std::shared_ptr<HandlerSlot> slot, QByteArray message,
                                        BinaryMessenger::Reply reply)
{
    std::optional<MethodCall> call;
    try {
        call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const ChannelDecodeError& error) {
        qCWarning(lcChannels) << "malformed call on" << slot->channel << "at byte" << error.offset();
        if (reply)
            reply(StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("malformed_call"),
                                                           QString::fromStdString(error.what()), {}));
        co_return;
    }

    // A copy: the channel may replace or drop its handler while this call is running.
    const Handler handler = slot->handler;
    MethodResult result = MethodResult::notImplemented();
    if (handler) {
        try {
            result = co_await handler(std::move(*call));
        } catch (const MethodChannelError& error) {
            result = MethodResult::error(error.code(), error.message(), error.details());
        } catch (const MissingMethodError&) {
            result = MethodResult::notImplemented();
        } catch (const std::exception& error) {
            result = MethodResult::error(QStringLiteral("error"), QString::fromUtf8(error.what()));
        } catch (...) {
            result = MethodResult::error(QStringLiteral("error"), QStringLiteral("unknown exception"));
        }
    }
    if (reply)
        reply(resultBytes(result));
}

QByteArray MethodChannel::resultBytes(const MethodResult& result)
{
    try {
        return StandardMethodCodec::encodeResult(result);
    } catch (const ChannelEncodeError& error) {
        return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("error"),
                                                        QString::fromStdString(error.what()), {});
    }
}

} // namespace vandrel::channels
