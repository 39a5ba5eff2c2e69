#pragma once

#include "state/desktop/desktop_bridges.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel::channels {
class BinaryMessenger;
class MethodCall;
class MethodChannel;
class MethodResult;
} // namespace vandrel::channels

namespace vandrel {

// The library's ends of the desktop-status, large-text-reader and clipboard-paste channels. All
// speak the standard method codec; a host without the channel, or one that answers with an
// error, never breaks the library.
//
// The host's messenger goes with its window, before the views of the library do: each end asks
// for the messenger at every call, and sends nothing once there is none.
using DesktopMessengerSource = std::function<channels::BinaryMessenger*()>;

// "setUnreadCount" with {"unread_count": count}: a negative count is sent as 0, and a count
// equal to the last one the host accepted is not sent again. A call the host does not implement
// or refuses leaves the last accepted count as it was, so the next call sends again; any other
// failure reaches the caller.
class MethodChannelDesktopStatusBridge final : public DesktopStatusBridge {
public:
    static inline const QString kChannelName = QStringLiteral("com.norvane.vandrel/desktop_status");

    explicit MethodChannelDesktopStatusBridge(DesktopMessengerSource messenger);
    // Over a messenger that outlives the bridge.
    explicit MethodChannelDesktopStatusBridge(channels::BinaryMessenger& messenger);
    ~MethodChannelDesktopStatusBridge() override;

    QCoro::Task<> setUnreadCount(int count) override;
    // None until the host accepted a count.
    std::optional<int> lastAcceptedCount() const;

private:
    struct State;
    static QCoro::Task<> send(std::shared_ptr<State> state, int count);
    static QCoro::Task<> readyUnit();

    std::shared_ptr<State> m_state;
};

// "show" with {"text": text} and "clear" without arguments. A text that is blank after trimming
// white space, or holds a NUL character, is refused here (false) without a call; every answer but
// the boolean true answers false, and a failure of the call (a host that refuses or lacks the
// method) is thrown on: the caller, which knows what it asked for, logs it once. Any number of
// these may share the channel.
class MethodChannelDesktopLargeTextReaderBridge final : public DesktopLargeTextReaderBridge {
public:
    static inline const QString kChannelName =
        QStringLiteral("com.norvane.vandrel/desktop_large_text_reader");

    explicit MethodChannelDesktopLargeTextReaderBridge(DesktopMessengerSource messenger);
    // Over a messenger that outlives the bridge.
    explicit MethodChannelDesktopLargeTextReaderBridge(channels::BinaryMessenger& messenger);
    ~MethodChannelDesktopLargeTextReaderBridge() override;

    QCoro::Task<bool> show(QString text) override;
    QCoro::Task<bool> clear() override;

    // Whether show() would send `text` at all.
    static bool isShowableText(const QString& text);

private:
    static QCoro::Task<bool> readyFalse();
    static QCoro::Task<bool> answeredTrue(std::unique_ptr<channels::MethodChannel> channel, QString method,
                                          bool withText, QString text);

    DesktopMessengerSource m_messenger;
};

// The clipboard-paste channel of the process's DesktopClipboardPasteBridge: the bridge's focus
// sends go out as "setComposerFocused" with {"focused": value} (a missing or refusing host is
// ignored), and the host's "pasteImageRequested" runs the focused composer's paste and is
// answered with null once it has finished. Every other method from the host is answered not
// implemented.
class MethodChannelDesktopClipboardPasteBridge {
public:
    static inline const QString kChannelName = QStringLiteral("com.norvane.vandrel/desktop_clipboard_paste");

    // A bridge whose channel end is installed on the messenger there is now (none: a bridge whose
    // sends go nowhere).
    static std::unique_ptr<DesktopClipboardPasteBridge> make(DesktopMessengerSource messenger);
    static std::unique_ptr<DesktopClipboardPasteBridge> make(channels::BinaryMessenger& messenger);
    // Makes the process's bridge over the source's messenger on its first use.
    static void installShared(DesktopMessengerSource messenger);

private:
    static QCoro::Task<> sendFocus(DesktopMessengerSource messenger, bool focused);
    static QCoro::Task<channels::MethodResult> answerHost(DesktopClipboardPasteBridge* bridge,
                                                          channels::MethodCall call);
};

} // namespace vandrel
