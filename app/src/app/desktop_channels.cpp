#include "app/desktop_channels.h"

#include "base/errors.h"
#include "base/log/log.h"

#include "channels/channel_errors.h"
#include "channels/method_channel.h"

#include <algorithm>

namespace vandrel {

namespace {

// What a host without the channel, or a host that refuses, looks like from here.
bool isHostRefusal(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const channels::MissingMethodError&) {
        return true;
    } catch (const channels::MethodChannelError&) {
        return true;
    } catch (...) {
    }
    return false;
}

DesktopMessengerSource fixedDesktopMessenger(channels::BinaryMessenger& messenger)
{
    channels::BinaryMessenger* const fixed = &messenger;
    return [fixed]() { return fixed; };
}

} // namespace

// --- Desktop status -----------------------------------------------------------------------------

struct MethodChannelDesktopStatusBridge::State {
    DesktopMessengerSource messenger;
    std::optional<int> lastAccepted;
};

MethodChannelDesktopStatusBridge::MethodChannelDesktopStatusBridge(DesktopMessengerSource messenger)
    : m_state(std::make_shared<State>(State{.messenger = std::move(messenger), .lastAccepted = std::nullopt}))
{
}

MethodChannelDesktopStatusBridge::MethodChannelDesktopStatusBridge(channels::BinaryMessenger& messenger)
    : MethodChannelDesktopStatusBridge(fixedDesktopMessenger(messenger))
{
}

MethodChannelDesktopStatusBridge::~MethodChannelDesktopStatusBridge() = default;

std::optional<int> MethodChannelDesktopStatusBridge::lastAcceptedCount() const
{
    return m_state->lastAccepted;
}

QCoro::Task<> MethodChannelDesktopStatusBridge::setUnreadCount(int count)
{
    const int sent = std::max(count, 0);
    if (m_state->lastAccepted == sent)
        return readyUnit();
    return send(m_state, sent);
}

QCoro::Task<> MethodChannelDesktopStatusBridge::readyUnit() { co_return; }

QCoro::Task<> MethodChannelDesktopStatusBridge::send(std::shared_ptr<State> state, int count)
{
    channels::BinaryMessenger* messenger = state->messenger ? state->messenger() : nullptr;
    if (!messenger)
        co_return;
    channels::ChannelMap arguments;
    arguments.insert(QStringLiteral("unread_count"), count);
    std::exception_ptr failure;
    try {
        channels::MethodChannel channel(*messenger, kChannelName);
        co_await channel.invokeMethod(QStringLiteral("setUnreadCount"),
                                      channels::ChannelValue(std::move(arguments)));
        state->lastAccepted = count;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The next call sends again: the host may have its end by then.
    if (!isHostRefusal(failure))
        std::rethrow_exception(failure);
}

// --- Large-text reader --------------------------------------------------------------------------

MethodChannelDesktopLargeTextReaderBridge::MethodChannelDesktopLargeTextReaderBridge(
    DesktopMessengerSource messenger)
    : m_messenger(std::move(messenger))
{
}

MethodChannelDesktopLargeTextReaderBridge::MethodChannelDesktopLargeTextReaderBridge(
    channels::BinaryMessenger& messenger)
    : MethodChannelDesktopLargeTextReaderBridge(fixedDesktopMessenger(messenger))
{
}

MethodChannelDesktopLargeTextReaderBridge::~MethodChannelDesktopLargeTextReaderBridge() = default;

bool MethodChannelDesktopLargeTextReaderBridge::isShowableText(const QString& text)
{
    return !text.trimmed().isEmpty() && !text.contains(QChar(u'\0'));
}

QCoro::Task<bool> MethodChannelDesktopLargeTextReaderBridge::show(QString text)
{
    channels::BinaryMessenger* messenger = m_messenger ? m_messenger() : nullptr;
    if (!isShowableText(text) || !messenger)
        return readyFalse();
    return answeredTrue(std::make_unique<channels::MethodChannel>(*messenger, kChannelName),
                        QStringLiteral("show"), true, std::move(text));
}

QCoro::Task<bool> MethodChannelDesktopLargeTextReaderBridge::clear()
{
    channels::BinaryMessenger* messenger = m_messenger ? m_messenger() : nullptr;
    if (!messenger)
        return readyFalse();
    return answeredTrue(std::make_unique<channels::MethodChannel>(*messenger, kChannelName),
                        QStringLiteral("clear"), false, QString());
}

QCoro::Task<bool> MethodChannelDesktopLargeTextReaderBridge::readyFalse() { co_return false; }

QCoro::Task<bool>
MethodChannelDesktopLargeTextReaderBridge::answeredTrue(std::unique_ptr<channels::MethodChannel> channel,
                                                        QString method, bool withText, QString text)
{
    channels::ChannelValue arguments;
    if (withText) {
        channels::ChannelMap map;
        map.insert(QStringLiteral("text"), std::move(text));
        arguments = channels::ChannelValue(std::move(map));
    }
    const channels::ChannelValue answer =
        co_await channel->invokeMethod(std::move(method), std::move(arguments));
    co_return answer.isBool() && answer.toBool();
}

// --- Clipboard paste ----------------------------------------------------------------------------

std::unique_ptr<DesktopClipboardPasteBridge>
MethodChannelDesktopClipboardPasteBridge::make(channels::BinaryMessenger& messenger)
{
    return make(fixedDesktopMessenger(messenger));
}

std::unique_ptr<DesktopClipboardPasteBridge>
MethodChannelDesktopClipboardPasteBridge::make(DesktopMessengerSource messenger)
{
    auto bridge = std::make_unique<DesktopClipboardPasteBridge>(
        [messenger](bool focused) { return sendFocus(messenger, focused); });
    channels::BinaryMessenger* const now = messenger ? messenger() : nullptr;
    if (!now)
        return bridge;
    auto end = std::make_shared<channels::MethodChannel>(*now, kChannelName);
    DesktopClipboardPasteBridge* const target = bridge.get();
    end->setMethodCallHandler(
        [target](channels::MethodCall call) { return answerHost(target, std::move(call)); });
    // The handler goes with the end, and the end with the bridge.
    bridge->attachChannelEnd(std::move(end));
    return bridge;
}

void MethodChannelDesktopClipboardPasteBridge::installShared(DesktopMessengerSource messenger)
{
    DesktopClipboardPasteBridge::setSharedMaker([messenger]() { return make(messenger); });
}

QCoro::Task<> MethodChannelDesktopClipboardPasteBridge::sendFocus(DesktopMessengerSource messenger,
                                                                  bool focused)
{
    channels::BinaryMessenger* const now = messenger ? messenger() : nullptr;
    if (!now)
        co_return;
    channels::ChannelMap arguments;
    arguments.insert(QStringLiteral("focused"), focused);
    try {
        channels::MethodChannel channel(*now, kChannelName);
        co_await channel.invokeMethod(QStringLiteral("setComposerFocused"),
                                      channels::ChannelValue(std::move(arguments)));
    } catch (...) {
        // A host without the channel, or one that refuses: the next report tries again.
        if (!isHostRefusal(std::current_exception()))
            throw;
    }
}

QCoro::Task<channels::MethodResult>
MethodChannelDesktopClipboardPasteBridge::answerHost(DesktopClipboardPasteBridge* bridge,
                                                     channels::MethodCall call)
{
    // Thrown from inside the task, so the channel answers it "not implemented".
    if (call.method() != QLatin1String("pasteImageRequested"))
        throw channels::MissingMethodError(kChannelName, call.method());
    co_await bridge->pasteImageRequested();
    co_return channels::MethodResult::success();
}

} // namespace vandrel
