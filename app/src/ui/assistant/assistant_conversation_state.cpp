/*
 * Keeps a view's copy of one conversation in step with the controller and tells the view whether
 * to follow new text or only refresh. Controller changes enter at onControllerChanged(), which
 * applies at most one change of streamed text per frame in a visible window and leaves the rest to
 * onFrameDone(). applyControllerChange() then compares the state before and after readController()
 * and emits followRequested or refreshRequested. That decision uses the last values from
 * setScrollMetrics() and setFollowing(), so the view must keep them current. While a held
 * conversation is not the controller's current one, changes are only noted in m_missedChanges.
 */
#include "ui/assistant/assistant_conversation_state.h"

#include "base/platform/guarded_start.h"
#include "state/assistant/assistant_controller.h"

#include <optional>
#include <utility>

namespace vandrel {

AssistantConversationState::AssistantConversationState(QObject* parent)
    : QObject(parent)
{
    // Qt calls slots in the order they were connected, so held text is applied before listeners
    // that connect to frameDone later hear of the frame.
    connect(this, &AssistantConversationState::frameDone, this, &AssistantConversationState::onFrameDone);
}

AssistantConversationState::~AssistantConversationState()
{
    // frameSwapped may arrive on the render thread through a direct connection, and QObject's own
    // destructor disconnects only after this class's members are gone. The frame handlers are
    // therefore cut here first.
    disconnect(m_viewWindowSubscription);
    disconnect(m_frameSubscription);
    disconnect(m_frameStartSubscription);
}

void AssistantConversationState::setView(QQuickItem* view)
{
    if (m_view == view)
        return;
    disconnect(m_viewWindowSubscription);
    m_view = view;
    if (m_view)
        m_viewWindowSubscription =
            connect(m_view, &QQuickItem::windowChanged, this, &AssistantConversationState::watchWindow);
    // windowChanged reports only later changes, so a view that is already in a window needs this
    // call to be subscribed.
    watchWindow();
    Q_EMIT viewChanged();
}

void AssistantConversationState::watchWindow()
{
    QQuickWindow* window = m_view ? m_view->window() : nullptr;
    // Nothing to do for the same window with its handlers in place, or for no window before and
    // after.
    if (window == m_window && (m_frameSubscription || !window))
        return;
    // Handlers left on the old window would go on counting its frames. The counter itself is not
    // reset, so frame numbers keep rising across windows.
    disconnect(m_frameSubscription);
    disconnect(m_frameStartSubscription);
    m_frameSubscription = {};
    m_frameStartSubscription = {};
    m_window = window;
    if (!window)
        return;
    // A frame's number is taken once its items are laid out (afterAnimating follows the polish,
    // on the UI thread). frameSwapped comes from the render thread where there is one, and its
    // queued delivery can come after a change made since that frame was drawn: the number
    // tells the view's deferred steps whether the frame they wait for, the one that shows the
    // change, is out.
    m_frameStartSubscription = connect(
        window, &QQuickWindow::afterAnimating, this, [this] { ++m_framesLaidOut; }, Qt::DirectConnection);
    m_frameSubscription = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            // The number is read at the swap and carried along. Read at delivery, it could include
            // a frame laid out since, and a change would be reported as shown too early.
            const int frame = m_framesLaidOut.load();
            QMetaObject::invokeMethod(
                this, [this, frame] { Q_EMIT frameDone(frame); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

// Returns the number of the first frame that can show a change made before this call: with 4
// frames laid out it is 5, and a frameDone of 5 or more means the change is out. Without a window
// no frame is asked for.
int AssistantConversationState::requestFrame()
{
    if (m_window)
        m_window->update();
    return m_framesLaidOut.load() + 1;
}

QObject* AssistantConversationState::controllerObject() const { return m_controller.data(); }

void AssistantConversationState::setControllerObject(QObject* controller)
{
    // An object of another type casts to null and so clears the controller.
    setController(qobject_cast<AssistantController*>(controller));
}

void AssistantConversationState::setController(AssistantController* controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (m_controller)
        connect(m_controller, &AssistantController::changed, this,
                &AssistantConversationState::onControllerChanged);
    // State is read before the signals below, so their listeners find the new controller's values.
    readController();
    setShowBackToBottom(false);
    Q_EMIT controllerChanged();
    Q_EMIT stateChanged();
}

void AssistantConversationState::setHeldConversation(const QString& conversationId)
{
    if (conversationId == m_heldConversation)
        return;
    m_heldConversation = conversationId;
    readController();
    setShowBackToBottom(false);
    Q_EMIT controllerChanged();
    Q_EMIT stateChanged();
}

bool AssistantConversationState::followsController() const
{
    // An empty held id means "whatever is current". A held id follows only while it is the current
    // one, and never without a controller.
    return m_heldConversation.isEmpty()
           || (m_controller && m_controller->currentConversationId() == m_heldConversation);
}

// Takes what the controller holds now, without deciding anything about the list's position.
void AssistantConversationState::readController()
{
    // Everything the controller holds is taken below, including text waiting for the next frame,
    // so nothing remains held.
    m_changeHeld = false;
    if (m_controller && !m_controller->isDisposed() && !followsController()) {
        // A held conversation that is not current shows its messages as they stand.
        const std::optional<AssistantConversation> held = m_controller->conversation(m_heldConversation);
        // A held conversation the controller does not find shows as empty.
        const QList<AssistantMessage> messages = held ? held->messages : QList<AssistantMessage>();
        m_messages = messages;
        m_conversationId = m_heldConversation;
        m_fingerprint = assistantMessageFingerprint(messages);
        m_historyLoading = false;
        m_sendingDisabled = m_controller->sendingDisabled();
        m_persistenceNotice = m_controller->historyNoticeText().value_or(QString());
        m_model.setMessages(messages);
        return;
    }
    if (!m_controller || m_controller->isDisposed()) {
        m_messages.clear();
        m_conversationId.clear();
        m_fingerprint.clear();
        m_historyLoading = false;
        // Without a usable controller there is nobody to send to.
        m_sendingDisabled = true;
        m_persistenceNotice.clear();
        m_model.setMessages({});
        return;
    }
    const QList<AssistantMessage> messages = m_controller->currentMessages();
    // Besides being shown, this copy shares its text buffers with the controller's messages. A
    // later edit there must detach to a new buffer, which is how onlyStreamedTextChanged() spots a
    // change without comparing text.
    m_messages = messages;
    m_conversationId = m_controller->currentConversationId();
    m_fingerprint = assistantMessageFingerprint(messages);
    m_historyLoading = m_controller->showHistorySkeleton();
    m_sendingDisabled = m_controller->sendingDisabled();
    m_persistenceNotice = m_controller->historyNoticeText().value_or(QString());
    m_model.setMessages(messages);
}

void AssistantConversationState::onControllerChanged()
{
    if (!m_controller)
        return;
    // Another conversation is current: this one stays as the reader left it.
    if (!followsController() && !m_controller->isDisposed()) {
        m_missedChanges = true;
        return;
    }
    // A hidden window may draw no frames, so text held for one could wait without end; there, and
    // for other kinds of change, the update is applied at once.
    if (m_window && m_window->isVisible() && onlyStreamedTextChanged()) {
        // Of three pieces that come within one frame, the first is applied directly; the second
        // and third only set the flag and appear together after the frame.
        if (m_appliedThisFrame) {
            m_changeHeld = true;
            return;
        }
        m_appliedThisFrame = true;
        // Asks for a frame explicitly, because only its frameDone clears m_appliedThisFrame and
        // lets the next piece through.
        m_window->update();
    }
    applyControllerChange();
}

void AssistantConversationState::onFrameDone()
{
    m_appliedThisFrame = false;
    if (!m_changeHeld || !m_controller)
        return;
    // The pieces that came while the last frame was made, shown together in the next one.
    m_appliedThisFrame = true;
    if (m_window)
        m_window->update();
    applyControllerChange();
}

// True when pending messages got new text and nothing else compared here differs. The caller has
// checked that m_controller is not null.
bool AssistantConversationState::onlyStreamedTextChanged() const
{
    if (m_missedChanges || m_controller->isDisposed()
        || m_controller->currentConversationId() != m_conversationId
        || m_controller->showHistorySkeleton() != m_historyLoading
        || m_controller->sendingDisabled() != m_sendingDisabled
        || m_controller->historyNoticeText().value_or(QString()) != m_persistenceNotice)
        return false;
    const std::optional<AssistantConversation> current = m_controller->conversation(m_conversationId);
    if (!current || current->messages.size() != m_messages.size())
        return false;
    bool textChanged = false;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        const AssistantMessage& shown = m_messages.at(i);
        const AssistantMessage& now = current->messages.at(i);
        if (now.id != shown.id || now.status != shown.status || now.requestId != shown.requestId)
            return false;
        // Equal size and the same buffer mean untouched text. Equal text in another buffer counts
        // as changed, which costs an update but loses nothing.
        if (now.markdown.size() == shown.markdown.size()
            && now.markdown.constData() == shown.markdown.constData())
            continue;
        // New text in a message that is no longer pending is not streaming, so it must not wait
        // for a frame.
        if (now.status != AssistantMessageStatus::pending)
            return false;
        textChanged = true;
    }
    return textChanged;
}

void AssistantConversationState::applyControllerChange()
{
    if (!m_controller)
        return;
    // Back to a held conversation: whatever changed meanwhile, it comes back as a switch of
    // conversation does, where the reader left it.
    const QString previousId = std::exchange(m_missedChanges, false) ? QString() : m_conversationId;
    // The old values are saved first because readController() overwrites them all.
    const QString previousFingerprint = m_fingerprint;
    const bool wasLoading = m_historyLoading;
    // Measured before the rows change: whether the reader was at the end of what they saw.
    const bool near = m_following || assistantNearBottom(m_positionAttached, m_distanceToEnd);

    readController();
    const bool conversationChanged = m_conversationId != previousId;
    const bool contentChanged = m_fingerprint != previousFingerprint;
    const bool loadingFinished = wasLoading && !m_historyLoading;
    const AssistantFollowDecision decision =
        decideAssistantFollow(conversationChanged, contentChanged, loadingFinished, near);
    // Sent before the follow or refresh request, so bindings on the state have caught up when the
    // view starts to scroll.
    Q_EMIT stateChanged();
    // This path only ever raises the button; hiding it is left to scrolling, jumping or a switch
    // of controller or held conversation.
    if (decision.showBackToBottom)
        setShowBackToBottom(true);
    if (decision.follow)
        Q_EMIT followRequested();
    else
        Q_EMIT refreshRequested();
}

// Only stores the measures. The button is judged again when scrolled() or refreshBackToBottom() is
// called after it.
void AssistantConversationState::setScrollMetrics(bool attached, double distanceToEnd)
{
    m_positionAttached = attached;
    m_distanceToEnd = distanceToEnd;
}

void AssistantConversationState::setFollowing(bool following) { m_following = following; }

void AssistantConversationState::scrolled()
{
    // While the view is following, the distance to the end can be large for a moment, so following
    // alone keeps the button hidden.
    setShowBackToBottom(!m_following && !assistantNearBottom(m_positionAttached, m_distanceToEnd));
}

void AssistantConversationState::refreshBackToBottom()
{
    // Without an attached position the stored distance describes no list, so the button stays as
    // it is.
    if (m_positionAttached)
        scrolled();
}

void AssistantConversationState::jumpedToBottom() { setShowBackToBottom(false); }

void AssistantConversationState::setShowBackToBottom(bool shown)
{
    if (m_showBackToBottom == shown)
        return;
    m_showBackToBottom = shown;
    Q_EMIT showBackToBottomChanged();
}

void AssistantConversationState::sendQuickPrompt(const QString& text)
{
    // A quick prompt pressed while sending is disabled is dropped, not queued.
    if (!m_controller || m_controller->sendingDisabled())
        return;
    guardedStart(m_controller->send(text), "assistant_views");
}

void AssistantConversationState::sendPrompt(const QString& promptId, const QString& question)
{
    if (!m_controller)
        return;
    // send() takes the question first and the prompt id second, the reverse of this method's
    // parameters.
    guardedStart(m_controller->send(question, promptId), "assistant_views");
}

void AssistantConversationState::retry(const QString& messageId)
{
    if (!m_controller)
        return;
    guardedStart(m_controller->retry(messageId), "assistant_views");
}

} // namespace vandrel
