/*
 * Tells the host whether a room composer has the focus, and routes the host's paste request back
 * to that composer's callback. The focused owner picks one entry of the callback table, and
 * changes to it go through queueFocusSend(), which hangs a new gate behind the last one so that
 * the reports leave in call order. The process-wide bridge is built lazily by shared(), so a maker
 * set after that takes effect only once releaseShared() has dropped the instance.
 */
#include "state/desktop/desktop_bridges.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/serial_chain.h"

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kClipboardPasteLogTag = QStringLiteral("desktop_clipboard");

std::function<std::unique_ptr<DesktopClipboardPasteBridge>()>& clipboardPasteMaker()
{
    static std::function<std::unique_ptr<DesktopClipboardPasteBridge>()> maker;
    return maker;
}

std::unique_ptr<DesktopClipboardPasteBridge>& clipboardPasteInstance()
{
    static std::unique_ptr<DesktopClipboardPasteBridge> instance;
    return instance;
}

QCoro::Task<> sendFocusNowhere(bool) { co_return; }

// A missing gate means that nothing was queued before. An open one must not be awaited, since its
// signal has already fired and the wait would not end.
QCoro::Task<> waitForFocusSendGate(std::shared_ptr<SerialChainGate> gate)
{
    if (gate && !gate->isOpen())
        co_await qCoro(gate.get(), &SerialChainGate::opened);
}

} // namespace

QCoro::Task<> UnconnectedDesktopStatusBridge::setUnreadCount(int) { co_return; }

QCoro::Task<bool> UnconnectedDesktopLargeTextReaderBridge::show(QString) { co_return false; }

QCoro::Task<bool> UnconnectedDesktopLargeTextReaderBridge::clear() { co_return false; }

DesktopClipboardPasteBridge::DesktopClipboardPasteBridge(FocusSender sender)
    : m_sender(sender ? std::move(sender) : FocusSender(&sendFocusNowhere))
{
}

DesktopClipboardPasteBridge::~DesktopClipboardPasteBridge()
{
    // The channel end first: no call of the host may reach the callbacks being dropped.
    m_channelEnd.reset();
}

DesktopClipboardPasteBridge& DesktopClipboardPasteBridge::shared()
{
    std::unique_ptr<DesktopClipboardPasteBridge>& instance = clipboardPasteInstance();
    if (!instance) {
        if (clipboardPasteMaker())
            instance = clipboardPasteMaker()();
        // A maker that returned null also ends here, so the reference below is valid.
        if (!instance)
            instance = std::make_unique<DesktopClipboardPasteBridge>(FocusSender());
    }
    return *instance;
}

void DesktopClipboardPasteBridge::setSharedMaker(
    std::function<std::unique_ptr<DesktopClipboardPasteBridge>()> maker)
{
    clipboardPasteMaker() = std::move(maker);
}

void DesktopClipboardPasteBridge::releaseShared() { clipboardPasteInstance().reset(); }

void DesktopClipboardPasteBridge::bind(const void* owner, PasteCallback callback)
{
    if (!owner)
        return;
    m_callbacks.insert(owner, std::move(callback));
}

void DesktopClipboardPasteBridge::unbind(const void* owner)
{
    if (!owner || !m_callbacks.remove(owner))
        return;
    // Keeps the focused owner either null or a key of the table, which pasteImageRequested() and
    // the reports build on.
    if (m_focusedOwner == owner) {
        m_focusedOwner = nullptr;
        queueFocusSend();
    }
}

void DesktopClipboardPasteBridge::setComposerFocused(const void* owner, bool focused)
{
    if (!owner || !m_callbacks.contains(owner))
        return;
    // Reports may cross: when B gains the focus before A reports its loss, A's report leaves B
    // focused and true is sent again.
    if (focused)
        m_focusedOwner = owner;
    else if (m_focusedOwner == owner)
        m_focusedOwner = nullptr;
    queueFocusSend();
}

QCoro::Task<> DesktopClipboardPasteBridge::pasteImageRequested()
{
    if (!m_focusedOwner)
        co_return;
    const auto found = m_callbacks.constFind(m_focusedOwner);
    // An owner may be bound with an empty function, which must not be called.
    if (found == m_callbacks.constEnd() || !*found)
        co_return;
    // A copy: the callback may unbind its own owner while it runs.
    const PasteCallback callback = *found;
    co_await callback();
}

QCoro::Task<> DesktopClipboardPasteBridge::sendsSettled() { return waitForFocusSendGate(m_sendChain); }

void DesktopClipboardPasteBridge::queueFocusSend()
{
    auto mine = std::make_shared<SerialChainGate>();
    // The new gate becomes the tail before the send starts, so the next call waits for this one.
    // The sender and the focus flag are passed by value, so a waiting send does not touch the
    // bridge.
    std::shared_ptr<SerialChainGate> previous = std::exchange(m_sendChain, mine);
    guardedStart(runFocusSend(std::move(previous), std::move(mine), m_sender, m_focusedOwner != nullptr),
                 "desktop-clipboard.focus-send");
}

QCoro::Task<> DesktopClipboardPasteBridge::runFocusSend(std::shared_ptr<SerialChainGate> previous,
                                                        std::shared_ptr<SerialChainGate> mine,
                                                        FocusSender sender, bool focused)
{
    // Opens the gate however the coroutine ends; a gate left closed would hold up the later sends
    // and sendsSettled().
    struct OpenOnExit {
        std::shared_ptr<SerialChainGate> gate;
        ~OpenOnExit() { gate->open(); }
    } const release{std::move(mine)};
    co_await waitForFocusSendGate(std::move(previous));
    try {
        co_await sender(focused);
    } catch (...) {
        // The next report sends the state afresh; this one is only noted.
        Log::w(kClipboardPasteLogTag,
               QStringLiteral("focus send failed exception=") + exceptionTypeName(std::current_exception()));
    }
}

} // namespace vandrel
