#pragma once

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class SerialChainGate;

// The library's side of three small host channels, as the home page and the room screens use
// them. The channel ends themselves live with the start sequence (the only code that talks to
// the host); the layers below see these interfaces. None of them shows anything to the user: the
// callers decide what a refusal means.

// The unread count of the status item and the badge.
class DesktopStatusBridge {
public:
    virtual ~DesktopStatusBridge() = default;
    // Completes when the count was sent or skipped. A host without the channel, or one that
    // refuses, is no failure: the next call sends again.
    virtual QCoro::Task<> setUnreadCount(int count) = 0;
};

// The host's reader window for a long text.
class DesktopLargeTextReaderBridge {
public:
    virtual ~DesktopLargeTextReaderBridge() = default;
    // True when the host opened the reader with `text`.
    virtual QCoro::Task<bool> show(QString text) = 0;
    // True when the host cleared and closed the reader.
    virtual QCoro::Task<bool> clear() = 0;
};

// Bridges for a library with no host behind it (tests, a host that never installed its ends):
// the count goes nowhere and the reader never opens.
class UnconnectedDesktopStatusBridge final : public DesktopStatusBridge {
public:
    QCoro::Task<> setUnreadCount(int count) override;
};

class UnconnectedDesktopLargeTextReaderBridge final : public DesktopLargeTextReaderBridge {
public:
    QCoro::Task<bool> show(QString text) override;
    QCoro::Task<bool> clear() override;
};

// The image paste of the room composers: the host catches Ctrl+V while a composer has the focus
// and the clipboard holds an image, and asks the library to paste; the library tells the host
// whether any composer has the focus. One per process (shared()).
//
// Composers bind under an owner of their own (any object; only its address is kept) with the
// callback that pastes the clipboard image into them. The focused owner is one of the bound
// owners or none; every focus report queues one send of whether there is a focused owner now,
// and the sends run one after another in call order, so the host always ends with the state of
// the last report.
class DesktopClipboardPasteBridge {
public:
    using PasteCallback = std::function<QCoro::Task<>()>;
    // Tells the host whether a composer has the focus; failures are the sender's to swallow.
    using FocusSender = std::function<QCoro::Task<>(bool focused)>;

    explicit DesktopClipboardPasteBridge(FocusSender sender);
    ~DesktopClipboardPasteBridge();
    DesktopClipboardPasteBridge(const DesktopClipboardPasteBridge&) = delete;
    DesktopClipboardPasteBridge& operator=(const DesktopClipboardPasteBridge&) = delete;

    // The process's bridge, made on first use by the maker installed with setSharedMaker; a
    // process without one gets a bridge whose sends go nowhere.
    static DesktopClipboardPasteBridge& shared();
    static void setSharedMaker(std::function<std::unique_ptr<DesktopClipboardPasteBridge>()> maker);
    // Drops the process's bridge (its host end is going), so that the next shared() makes it again.
    static void releaseShared();

    // Registers or replaces the owner's callback; neither changes the focus nor sends.
    void bind(const void* owner, PasteCallback callback);
    // Removes the owner; when it had the focus, the focus goes and false is queued.
    void unbind(const void* owner);
    // One composer's text field gained or lost the focus. Nothing for an owner that is not
    // bound; otherwise the send is queued even when nothing changed.
    void setComposerFocused(const void* owner, bool focused);
    // The host's request: runs the focused owner's callback and completes when it has; with no
    // focused owner it completes at once.
    QCoro::Task<> pasteImageRequested();

    const void* focusedOwner() const { return m_focusedOwner; }
    bool isBound(const void* owner) const { return m_callbacks.contains(owner); }
    // Completes when every send queued so far has run.
    QCoro::Task<> sendsSettled();
    // Keeps `end` (the channel end that calls pasteImageRequested) exactly as long as the bridge:
    // it goes first when the bridge goes, so no call reaches a bridge that is gone.
    void attachChannelEnd(std::shared_ptr<void> end) { m_channelEnd = std::move(end); }

private:
    void queueFocusSend();
    static QCoro::Task<> runFocusSend(std::shared_ptr<SerialChainGate> previous,
                                      std::shared_ptr<SerialChainGate> mine, FocusSender sender,
                                      bool focused);

    FocusSender m_sender;
    QHash<const void*, PasteCallback> m_callbacks;
    const void* m_focusedOwner = nullptr;
    std::shared_ptr<SerialChainGate> m_sendChain;
    // Last, so that it is released first.
    std::shared_ptr<void> m_channelEnd;
};

} // namespace vandrel
