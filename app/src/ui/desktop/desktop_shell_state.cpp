// The shell's modes, its inputs and their sources, its start and end, and the messaging list's
// toolbar. The sidebar's geometry is in desktop_shell_sidebar.cpp.

#include "ui/desktop/desktop_shell_state.h"

#include "ui/desktop/desktop_account_dialogs.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "state/assistant/assistant_controller.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/viewing_fence.h"
#include "state/room/room_chat_controller.h"
#include "state/roomlist/im_store.h"
#include "ui/filecache/platform_im_file_desktop.h"
#include "ui/filedialog/desktop_file_dialog.h"
#include "ui/room/room_page_state.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include <utility>

namespace vandrel {

namespace {

// Stands in while there are no inputs, so values() can return a reference in either case and its
// readers need no check of m_inputs.
const DesktopShellInputs::Values kNoShellInputs;

} // namespace

DesktopShellState::DesktopShellState(QObject* parent)
    : QObject(parent)
    , m_imList(new DesktopImListModel(this))
    , m_filePreview(new DesktopFilePreview({}, {}, this))
    , m_accountDialogs(new DesktopAccountDialogs(this))
{
    connect(m_filePreview, &DesktopFilePreview::changed, this,
            guarded([this] { onFilePreviewChanged(); }, "DesktopShellState.filePreview"));
    // Every keystroke of the search and every filter chosen reaches the list at once.
    connect(this, &DesktopShellState::toolbarChanged, this,
            guarded([this] { refreshImList(); }, "DesktopShellState.toolbar"));
    // No toolbarChanged has gone out yet, so the list gets its first contents here.
    refreshImList();
    followMotionSetting(&ReducedMotionSetting::instance());
}

DesktopShellState::~DesktopShellState()
{
    if (!m_started)
        return;
    // Set first, so handlers and coroutines that still run see the end and return. The flush below
    // does not look at it and still saves.
    m_ended = true;
    // A keyboard width still waiting for its delayed save is saved now.
    if (!m_dragging)
        flushPendingSidebarKeyboardWidth();
    if (m_widthSaveTimer)
        m_widthSaveTimer->stop();
    disconnect(m_fenceConnection);
    disconnect(m_controllerConnection);
    disconnect(m_workspaceConnection);
    disconnect(m_selectionConnection);
    disconnect(m_inputsConnection);
    // The shell does not own the workspace, which may live on, so it is told that it is no longer
    // shown.
    setWorkspaceActive(values().imWorkspace, false);
    m_filePreview->dispose();
}

QString DesktopShellState::modeName(Mode mode)
{
    switch (mode) {
    case Mode::assistant:
        return QStringLiteral("assistant");
    case Mode::analysis:
        return QStringLiteral("analysis");
    case Mode::reports:
        return QStringLiteral("reports");
    case Mode::scheduledTasks:
        return QStringLiteral("scheduledTasks");
    case Mode::messages:
        return QStringLiteral("messages");
    }
    // The switch has no default case, so a compiler can warn about a mode without a name. Only a
    // value not listed above gets here.
    return QStringLiteral("assistant");
}

// Searches the output of modeName, so the names are written in one place. The match is exact,
// including case, and a new mode must be added to this list as well.
std::optional<DesktopShellState::Mode> DesktopShellState::modeFromName(const QString& name)
{
    for (const Mode mode :
         {Mode::assistant, Mode::analysis, Mode::reports, Mode::scheduledTasks, Mode::messages}) {
        if (modeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

const DesktopShellInputs::Values& DesktopShellState::values() const
{
    // The reference points into the inputs and shows new contents after setValues. Code that
    // compares old with new needs a copy, as m_taken is.
    return m_inputs ? m_inputs->values() : kNoShellInputs;
}

void DesktopShellState::setInputs(DesktopShellInputs* inputs)
{
    if (inputs == m_inputs)
        return;
    disconnect(m_inputsConnection);
    m_inputs = inputs;
    m_accountDialogs->setInputs(inputs);
    if (inputs)
        m_inputsConnection = connect(inputs, &DesktopShellInputs::changed, this,
                                     guarded(
                                         [this] {
                                             // Listeners and the mode are brought up to date
                                             // first, so the room controller and the list are then
                                             // read against the new inputs. Before the start this
                                             // call returns at once, while the list is refreshed
                                             // all the same.
                                             onInputsChanged();
                                             followRoomController();
                                             refreshImList();
                                             Q_EMIT imSelectionChanged();
                                         },
                                         "DesktopShellState.inputs"));
    refreshImList();
    Q_EMIT inputsChanged();
    // Before the start nothing is taken here: componentComplete reads whatever inputs are set by
    // then.
    if (m_started)
        onInputsChanged();
}

// Takes the inputs as a whole, once. Later changes go through onInputsChanged, which compares them
// with the m_taken recorded here and rewires only what differs.
void DesktopShellState::componentComplete()
{
    if (m_started)
        return;
    m_started = true;
    const DesktopShellInputs::Values& given = values();
    m_taken = given;
    // Recorded before listening begins, so the controller's first changed signal is not mistaken
    // for a switch of conversation.
    if (given.assistantController)
        m_conversationId = given.assistantController->currentConversationId();
    listenToFence(given.viewingFence);
    m_widthStore = given.sidebarWidthStore;
    loadSidebarWidthPreference();
    listenToController(given.assistantController);
    listenToWorkspace(given.imWorkspace);
    // The same for the room: without this the workspace's first signal would tell the file preview
    // that the room changed.
    if (given.imWorkspace && given.imWorkspace->selected())
        m_previewRoomId = given.imWorkspace->selected()->roomId;
    listenToSelection(given.workspaceSelection);
    takeFilePreviewInputs(given);
    m_filePreview->installFor(given.assistantController);
    // The shell always opens on a fresh conversation, once the history has loaded.
    if (given.assistantController)
        guardedStart(newConversationOnceLoaded(QPointer(this), given.assistantController, m_modesChosen),
                     "DesktopShellState.initialConversation");
    // Answers a request made before the shell started. It runs after m_modesChosen was handed to
    // the coroutine, so a switch to messages counts as a choice and a fresh conversation that is
    // still waiting does not lead away from it.
    onExternalModeRequest();
    followRoomController();
    Q_EMIT headerChanged();
    Q_EMIT workspaceChanged();
}

// The controller is used before the first wait, so callers must pass one that is not null.
// modesChosen is the count at the time of the call.
QCoro::Task<> DesktopShellState::newConversationOnceLoaded(QPointer<DesktopShellState> self,
                                                           QPointer<AssistantController> controller,
                                                           int modesChosen)
{
    co_await controller->initialization();
    // The wait can outlast the shell or the controller, and another controller may have taken its
    // place. In each of these cases no conversation is started.
    if (!self || self->m_ended || !controller || self->values().assistantController != controller)
        co_return;
    // Equal counts mean that no mode was chosen during the wait, so the full start is right, with
    // its switch to the assistant and its request for the keyboard focus.
    if (self->m_modesChosen == modesChosen) {
        self->startNewConversation();
        co_return;
    }
    // A kept session shows messaging before a long history has loaded, and the user may have
    // gone there already: the fresh conversation waits in the assistant without taking the
    // window back to it (or the keyboard from where the user is).
    controller->newConversation();
    self->m_conversationId = controller->currentConversationId();
    Q_EMIT self->headerChanged();
}

void DesktopShellState::onInputsChanged()
{
    if (!m_started || m_ended)
        return;
    // A copy, since m_taken is overwritten below. Its QPointer fields read null once their objects
    // are destroyed, so an object that died in between compares as none.
    const DesktopShellInputs::Values previous = m_taken.value_or(kNoShellInputs);
    const DesktopShellInputs::Values& now = values();
    m_taken = now;
    if (previous.viewingFence != now.viewingFence)
        listenToFence(now.viewingFence);
    // The new store goes in before the reset, which starts loading from m_widthStore.
    if (previous.sidebarWidthStore != now.sidebarWidthStore) {
        m_widthStore = now.sidebarWidthStore;
        resetSidebarForStore();
    }
    if (previous.fileDesktop != now.fileDesktop
        || previous.messageArtifactClient != now.messageArtifactClient)
        takeFilePreviewInputs(now);
    // This puts the mode back to assistant, so the workspace step further down then finds no
    // messages mode to carry over. The flag tells a replaced controller from a first one.
    if (previous.assistantController != now.assistantController)
        resetForController(previous.assistantController != nullptr);
    if (previous.workspaceSelection != now.workspaceSelection) {
        listenToSelection(now.workspaceSelection);
        // Counts of two selection objects cannot be compared. With zero here, a nonzero count of
        // the new object is taken as a request by onExternalModeRequest below.
        m_lastExternalRequest = 0;
    }
    if (previous.imWorkspace != now.imWorkspace) {
        listenToWorkspace(now.imWorkspace);
        // Set together with the roomChanged call, so the new workspace's next signal does not
        // report the same room again.
        m_previewRoomId = now.imWorkspace && now.imWorkspace->selected()
                              ? std::optional(now.imWorkspace->selected()->roomId)
                              : std::nullopt;
        m_filePreview->roomChanged();
        // Activity moves from the old workspace to the new one only while messages are on screen;
        // in other modes neither is touched.
        if (m_mode == Mode::messages) {
            setWorkspaceActive(previous.imWorkspace, false);
            setWorkspaceActive(now.imWorkspace, true);
            if (!now.imWorkspace && !now.messagesRestoring) {
                m_mode = Mode::assistant;
                Q_EMIT modeChanged();
                Q_EMIT toolbarChanged();
            }
        }
        Q_EMIT workspaceChanged();
    }
    // Without a workspace the messages mode stays only while messaging is being restored: when
    // restoring ends, and also when the workspace went away with its session before the inputs
    // said so (the pointer held then reads as none on both sides).
    if (m_mode == Mode::messages && !now.imWorkspace && !now.messagesRestoring) {
        m_mode = Mode::assistant;
        Q_EMIT modeChanged();
        Q_EMIT toolbarChanged();
    }
    // Asked on each change of the inputs, because a request that came while there was no workspace
    // was left unrecorded and can be answered once there is one.
    onExternalModeRequest();
    Q_EMIT headerChanged();
}

void DesktopShellState::resetForController(bool replacesAnother)
{
    AssistantController* controller = values().assistantController;
    listenToController(controller);
    m_conversationId = controller ? controller->currentConversationId() : QString();
    resetSidebarForController(replacesAnother);
    m_filePreview->installFor(controller);
    // Worked out before both modes are overwritten. The remembered side mode counts too, so
    // modeChanged goes out even if only that one moved.
    const bool modeMoved = m_mode != Mode::assistant || m_lastAssistantSideMode != Mode::assistant;
    if (m_mode == Mode::messages)
        setWorkspaceActive(values().imWorkspace, false);
    // Assigned directly and not through selectModeValue, so m_modesChosen does not rise: this
    // reset is not a choice that should hold back the fresh conversation.
    m_mode = Mode::assistant;
    m_lastAssistantSideMode = Mode::assistant;
    // The fields are cleared without their setters, so the single toolbarChanged below covers them
    // all and the list is rebuilt once.
    m_imSearchOpen = false;
    m_imSearchText.clear();
    m_imGroupMenuOpen = false;
    m_imGroupFilter = ConversationFilter::all;
    m_imReadFilter = ConversationReadFilter::all;
    if (modeMoved)
        Q_EMIT modeChanged();
    Q_EMIT toolbarChanged();
    // A new controller is a new identity: its shell opens on a fresh conversation too.
    if (controller)
        guardedStart(newConversationOnceLoaded(QPointer(this), controller, m_modesChosen),
                     "DesktopShellState.initialConversation");
}

// At most one fence is followed at a time. The old connection is cut even when the new fence is
// null, as in the other listenTo methods.
void DesktopShellState::listenToFence(ViewingFence* fence)
{
    disconnect(m_fenceConnection);
    if (fence)
        m_fenceConnection = connect(fence, &ViewingFence::changed, this,
                                    guarded([this] { onFenceChanged(); }, "DesktopShellState.fence"));
}

void DesktopShellState::onFenceChanged()
{
    const ViewingFence* fence = values().viewingFence;
    // The fence matters only during a drag. A window that is hidden or loses the focus may not see
    // the pointer released, so the drag is cancelled when any of the three conditions fails.
    if (!fence || !m_dragging)
        return;
    const ViewingFenceState& state = fence->state();
    if (!state.appResumed || !state.windowVisible || !state.windowFocused)
        cancelSidebarDrag();
}

void DesktopShellState::listenToController(AssistantController* controller)
{
    disconnect(m_controllerConnection);
    if (controller)
        m_controllerConnection =
            connect(controller, &AssistantController::changed, this,
                    guarded([this] { onControllerChanged(); }, "DesktopShellState.controller"));
}

void DesktopShellState::onControllerChanged()
{
    if (m_ended)
        return;
    const AssistantController* controller = values().assistantController;
    // The ids are compared so that changes within the same conversation do not reach the file
    // preview.
    if (controller && controller->currentConversationId() != m_conversationId) {
        m_conversationId = controller->currentConversationId();
        m_filePreview->conversationChanged();
    }
}

void DesktopShellState::listenToWorkspace(DesktopImWorkspaceController* workspace)
{
    disconnect(m_workspaceConnection);
    if (!workspace)
        return;
    m_workspaceConnection =
        connect(workspace, &DesktopImWorkspaceController::changed, this,
                guarded(
                    [this] {
                        // Read from the inputs instead of captured, since the workspace may have
                        // been replaced by the time the signal is handled.
                        const DesktopImWorkspaceController* current = values().imWorkspace;
                        if (!current)
                            return;
                        const std::optional<QString> selected =
                            current->selected() ? std::optional(current->selected()->roomId) : std::nullopt;
                        // The workspace also signals for other reasons than a new selection; only
                        // a different room, or none, concerns the preview.
                        if (selected != m_previewRoomId) {
                            m_previewRoomId = selected;
                            m_filePreview->roomChanged();
                        }
                        followRoomController();
                        Q_EMIT workspaceChanged();
                        Q_EMIT imSelectionChanged();
                    },
                    "DesktopShellState.workspace"));
}

void DesktopShellState::listenToSelection(DesktopWorkspaceSelectionController* selection)
{
    disconnect(m_selectionConnection);
    if (selection)
        m_selectionConnection =
            connect(selection, &DesktopWorkspaceSelectionController::changed, this,
                    guarded([this] { onExternalModeRequest(); }, "DesktopShellState.selection"));
}

void DesktopShellState::onExternalModeRequest()
{
    if (!m_started || m_ended)
        return;
    const DesktopWorkspaceSelectionController* selection = values().workspaceSelection;
    // Returns before the counter is recorded, so a request without a workspace stays open until
    // one arrives.
    if (!selection || !hasWorkspace())
        return;
    const int counter = selection->requestCounter();
    if (counter == m_lastExternalRequest)
        return;
    // Remembering the count makes each request act once. Without it, the next change of the inputs
    // would pull the user back to messages after they had left.
    m_lastExternalRequest = counter;
    selectModeValue(Mode::messages);
}

// Accepts null. The workspace's work is started and not awaited, so callers go on before it has
// finished.
void DesktopShellState::setWorkspaceActive(DesktopImWorkspaceController* workspace, bool active)
{
    if (workspace)
        guardedStart(workspace->setActive(active), "DesktopShellState.workspaceActive");
}

bool DesktopShellState::hasWorkspace() const { return values().imWorkspace != nullptr; }

bool DesktopShellState::segmentsVisible() const { return hasWorkspace() || values().messagesRestoring; }

bool DesktopShellState::messagesAvailable() const
{
    // While messaging is being restored, the mode is available only to a user already in it;
    // selectModeValue lets nobody in before there is a workspace.
    return hasWorkspace() || (m_mode == Mode::messages && values().messagesRestoring);
}

bool DesktopShellState::messagesRestoring() const { return !hasWorkspace() && values().messagesRestoring; }

bool DesktopShellState::messagesUnread() const
{
    // Hidden rooms do not count. A mention counts even when the row's unread number is zero.
    for (const ConversationRow& row : values().conversationRows) {
        if (!row.hidden && (row.unread > 0 || row.mentionedMe || row.mentionedAll))
            return true;
    }
    return false;
}

QString DesktopShellState::selectedRoomTitle() const
{
    const DesktopImWorkspaceController* workspace = values().imWorkspace;
    return workspace && workspace->selected() ? workspace->selected()->title : QString();
}

bool DesktopShellState::hasSelectedRoom() const
{
    const DesktopImWorkspaceController* workspace = values().imWorkspace;
    // A selection alone is not enough: the workspace must also have a controller for the room.
    return workspace && workspace->selected() && workspace->roomController();
}

void DesktopShellState::selectMode(const QString& mode)
{
    // An unknown name is ignored and leaves the mode as it is.
    if (const std::optional<Mode> chosen = modeFromName(mode))
        selectModeValue(*chosen);
}

void DesktopShellState::selectModeValue(Mode mode)
{
    // Messages cannot be entered without a workspace, even while restoring. Choosing the current
    // mode again has no effect and is not counted.
    if (mode == m_mode || (mode == Mode::messages && !hasWorkspace()))
        return;
    m_filePreview->modeChanged();
    m_mode = mode;
    // Counts each change made here, including one from an external request.
    // newConversationOnceLoaded compares it to learn whether the mode moved during its wait.
    ++m_modesChosen;
    // Remembers the last mode outside messages, so it stays unchanged while messages are shown.
    if (mode != Mode::messages)
        m_lastAssistantSideMode = mode;
    Q_EMIT modeChanged();
    Q_EMIT headerChanged();
    Q_EMIT toolbarChanged();
    // Sent on every switch, so going from analysis to reports tells the workspace again that it is
    // inactive.
    setWorkspaceActive(values().imWorkspace, mode == Mode::messages);
}

void DesktopShellState::startNewConversation()
{
    if (m_ended)
        return;
    if (m_mode != Mode::assistant)
        selectModeValue(Mode::assistant);
    if (AssistantController* controller = values().assistantController) {
        controller->newConversation();
        m_conversationId = controller->currentConversationId();
    }
    // After the next frame: the composer is there to take the focus by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested again because the mode may have changed between queueing and running. A shell
            // destroyed in between drops the call, as it is the context object.
            if (!m_ended && m_mode == Mode::assistant)
                Q_EMIT composerFocusRequested();
        },
        Qt::QueuedConnection);
}

void DesktopShellState::selectConversation(const QString& conversationId)
{
    if (m_mode != Mode::assistant)
        selectModeValue(Mode::assistant);
    AssistantController* controller = values().assistantController;
    // m_conversationId is left alone here. onControllerChanged updates it when the controller
    // reports the switch, and setting it now would hide the switch from the file preview.
    if (controller && conversationId != m_conversationId)
        controller->selectConversation(conversationId);
}

void DesktopShellState::openImSearch()
{
    if (m_mode != Mode::messages)
        return;
    if (!m_imSearchOpen) {
        m_imSearchOpen = true;
        Q_EMIT toolbarChanged();
    }
    // Asked for even when the search was already open, so opening it again brings the keyboard
    // back to the field.
    Q_EMIT imSearchFocusRequested();
}

void DesktopShellState::setImSearchText(const QString& text)
{
    if (text == m_imSearchText)
        return;
    m_imSearchText = text;
    Q_EMIT toolbarChanged();
}

void DesktopShellState::clearImSearchText()
{
    // With the text already empty this emits nothing, yet the focus is still requested.
    setImSearchText(QString());
    Q_EMIT imSearchFocusRequested();
}

void DesktopShellState::cancelImSearch()
{
    // Text can be present while the field is closed, so both are tested before deciding that there
    // is nothing to cancel.
    if (!m_imSearchOpen && m_imSearchText.isEmpty())
        return;
    m_imSearchOpen = false;
    m_imSearchText.clear();
    Q_EMIT toolbarChanged();
}

void DesktopShellState::clearImFilters()
{
    // Clears what narrows the list but leaves the search field and the group menu open or closed
    // as they were. The signal goes out even if nothing was set.
    m_imSearchText.clear();
    m_imGroupFilter = ConversationFilter::all;
    m_imReadFilter = ConversationReadFilter::all;
    Q_EMIT toolbarChanged();
}

void DesktopShellState::setImGroupMenuOpen(bool open)
{
    if (open == m_imGroupMenuOpen)
        return;
    m_imGroupMenuOpen = open;
    Q_EMIT toolbarChanged();
}

QString DesktopShellState::imGroupFilter() const
{
    switch (m_imGroupFilter) {
    case ConversationFilter::direct:
        return QStringLiteral("direct");
    case ConversationFilter::group:
        return QStringLiteral("group");
    case ConversationFilter::all:
        break;
    }
    return QStringLiteral("all");
}

void DesktopShellState::setImGroupFilter(const QString& filter)
{
    // Any other name, including an empty one, means all. The names are the ones imGroupFilter
    // returns.
    const ConversationFilter next = filter == QLatin1String("direct")  ? ConversationFilter::direct
                                    : filter == QLatin1String("group") ? ConversationFilter::group
                                                                       : ConversationFilter::all;
    if (next == m_imGroupFilter)
        return;
    m_imGroupFilter = next;
    Q_EMIT toolbarChanged();
}

QString DesktopShellState::imReadFilter() const
{
    return m_imReadFilter == ConversationReadFilter::unread ? QStringLiteral("unread")
                                                            : QStringLiteral("all");
}

void DesktopShellState::setImReadFilter(const QString& filter)
{
    const ConversationReadFilter next =
        filter == QLatin1String("unread") ? ConversationReadFilter::unread : ConversationReadFilter::all;
    if (next == m_imReadFilter)
        return;
    m_imReadFilter = next;
    Q_EMIT toolbarChanged();
}

// Tells whether Escape has something to close. The conditions must cover the cases of
// handleImEscape, or the key would be bound without effect, or not bound when it is needed.
bool DesktopShellState::escapeBound() const
{
    if (m_filePreview->filePreviewPanel())
        return true;
    return m_mode == Mode::messages && (m_imSearchOpen || !m_imSearchText.isEmpty() || m_imGroupMenuOpen);
}

// One press undoes one layer. With text typed, the menu open and the search open, the first press
// clears the text, the second closes the menu and the third closes the search.
void DesktopShellState::handleImEscape()
{
    if (!m_imSearchText.isEmpty()) {
        m_imSearchText.clear();
    } else if (m_imGroupMenuOpen) {
        m_imGroupMenuOpen = false;
    } else if (m_imSearchOpen) {
        m_imSearchOpen = false;
    } else {
        return;
    }
    Q_EMIT toolbarChanged();
}

void DesktopShellState::handleEscape()
{
    // The file preview takes the first Escape; the messaging search the next.
    if (m_filePreview->filePreviewPanel()) {
        m_filePreview->closeFilePreview();
        return;
    }
    // escapeBound also checks the mode, which handleImEscape does not, so a search left open stays
    // as it is while another mode shows.
    if (escapeBound())
        handleImEscape();
}

void DesktopShellState::refreshImList()
{
    // Rows, filters, loading state and error are handed over together each time. Without inputs
    // the empty defaults are used, so this also works before the start.
    const DesktopShellInputs::Values& given = values();
    m_imList->update(
        given.conversationRows,
        DesktopImListFilters{.group = m_imGroupFilter, .read = m_imReadFilter, .query = m_imSearchText},
        given.roomsLoading, given.roomsErrorText);
}

QString DesktopShellState::selectedMessageRowId() const
{
    const DesktopImWorkspaceController* workspace = values().imWorkspace;
    if (!workspace || !workspace->selected())
        return {};
    const ImStore* store = workspace->store();
    const QString& roomId = workspace->selected()->roomId;
    // A selected room gives a row id only when the store has a summary of it and the list holds
    // its row. Otherwise the result is empty and no row reads as selected.
    if (!store || !store->summaryOf(roomId))
        return {};
    const QString rowId = conversationRowId(roomId);
    for (const ConversationRow& row : values().conversationRows) {
        if (row.id == rowId)
            return row.id;
    }
    return {};
}

QObject* DesktopShellState::roomControllerObject() const { return m_roomController; }

void DesktopShellState::followRoomController()
{
    const DesktopImWorkspaceController* workspace = values().imWorkspace;
    // An ended shell follows no room. The comparison below limits the signal to a real change,
    // since this is called on each signal of the workspace and the inputs.
    QObject* current = workspace && !m_ended ? workspace->roomController() : nullptr;
    if (current == m_roomController)
        return;
    m_roomController = current;
    Q_EMIT roomControllerChanged();
}

bool DesktopShellState::selectedRoomIsGroup() const
{
    const DesktopImWorkspaceController* workspace = values().imWorkspace;
    // Each room type other than direct counts as a group; with nothing selected the answer is
    // false.
    return workspace && workspace->selected()
           && workspace->selected()->roomTypeKind() != RoomTypeKind::direct;
}

bool DesktopShellState::workspaceActive() const
{
    const DesktopImWorkspaceController* workspace = values().imWorkspace;
    return workspace && workspace->isActive();
}

QObject* DesktopShellState::lifecycle() const { return values().lifecycle; }

QObject* DesktopShellState::viewingFence() const { return values().viewingFence; }

void DesktopShellState::selectMessage(const QString& rowId)
{
    DesktopImWorkspaceController* workspace = values().imWorkspace;
    if (m_ended || !workspace || !workspace->store())
        return;
    const ImStore& store = *workspace->store();
    // The row id is looked up in the store, and one that leads to no room is ignored, such as a
    // row whose room has gone since it was drawn.
    const std::optional<ImRoomSummary> room = resolveImRow(store, rowId);
    if (!room)
        return;
    // The room shows at once; showing it in the list again runs on its own, and only its
    // failure is told.
    if (store.isRoomEffectivelyHidden(room->roomId) && m_inputs)
        m_inputs->unhideRoom(room->roomId);
    guardedStart(workspace->selectRoom(*room), "DesktopShellState.selectMessage");
}

void DesktopShellState::retryRooms()
{
    // The row actions only pass on to the inputs, which check whether the action is available. An
    // ended shell sends none.
    if (m_inputs && !m_ended)
        m_inputs->retryRooms();
}

void DesktopShellState::setRoomPinned(const QString& rowId, bool pinned)
{
    if (m_inputs && !m_ended)
        m_inputs->setRoomPinned(rowId, pinned);
}

void DesktopShellState::setRoomMuted(const QString& rowId, bool muted)
{
    if (m_inputs && !m_ended)
        m_inputs->setRoomMuted(rowId, muted);
}

void DesktopShellState::hideRoom(const QString& rowId)
{
    if (m_inputs && !m_ended)
        m_inputs->hideRoom(rowId);
}

void DesktopShellState::leaveRoom(const QString& roomId)
{
    DesktopImWorkspaceController* workspace = values().imWorkspace;
    if (m_ended || !workspace || !workspace->store() || roomId.isEmpty())
        return;
    // The room leaves the list at once. The selection is cleared only if it is still this room,
    // because the answer to a leave can arrive after the user has opened another one.
    workspace->store()->hideRoomLocally(roomId);
    if (workspace->selected() && workspace->selected()->roomId == roomId)
        guardedStart(workspace->clearSelection(), "DesktopShellState.leaveRoom");
}

void DesktopShellState::bindRoomPage(QObject* pageState)
{
    // An object of another type, or null, is ignored.
    auto* page = qobject_cast<RoomPageState*>(pageState);
    if (!page)
        return;
    // A connection of C++ objects: the page's view may be gone by the time the leave is answered.
    connect(page, &RoomPageState::groupLeft, this, &DesktopShellState::leaveRoom, Qt::UniqueConnection);
    // Held weakly, so a page that lives on does not keep the directory alive; its lookups then
    // find no name. The directory and the staff id are read once, at binding, and do not follow
    // later inputs.
    const std::weak_ptr<ImDirectoryStore> directory = values().directory;
    page->setStaffId(values().staffId ? QString::number(*values().staffId) : QString());
    page->setNameLookup([directory](const QString& principal) -> std::optional<QString> {
        const std::shared_ptr<ImDirectoryStore> names = directory.lock();
        return names ? names->nameOf(principal) : std::nullopt;
    });
    // The rooms of the messaging list, in its order, are where the room's messages can go.
    const QPointer<const DesktopShellState> self(this);
    // Read from the current inputs at each call, unlike the two values above. No workspace gives
    // none, while a workspace without messaging rows gives an empty list.
    page->setForwardTargets([self]() -> std::optional<QList<RoomForwardTarget>> {
        if (!self || !self->values().imWorkspace)
            return std::nullopt;
        // The row id of an empty room id is the bare prefix, so cutting its length from "im:42"
        // leaves the room id "42". Rows without the prefix are skipped.
        const QString prefix = conversationRowId(QString());
        QList<RoomForwardTarget> targets;
        for (const ConversationRow& row : self->values().conversationRows) {
            if (!row.id.startsWith(prefix))
                continue;
            targets.append(RoomForwardTarget{.roomId = row.id.mid(prefix.size()),
                                             .title = row.title,
                                             .preview = row.preview,
                                             .isGroup = row.isGroup,
                                             .avatarLabels = row.avatarLabels,
                                             .photoUrl = row.photoUrl,
                                             .avatarTiles = row.avatarTiles});
        }
        return targets;
    });
}

} // namespace vandrel

namespace vandrel {

void DesktopShellState::setFilePreviewFactories(DesktopFilePreview::PreviewControllerFactory previewFactory,
                                                DesktopFilePreview::DocDownloadsFactory docDownloadsFactory)
{
    // Only before the start: componentComplete hands the inputs to the preview, and a later
    // replacement would be without them.
    if (m_started)
        return;
    delete m_filePreview;
    m_filePreview = new DesktopFilePreview(std::move(previewFactory), std::move(docDownloadsFactory), this);
    // Deleting the old preview ended its connection, so the new one has to be connected again.
    connect(m_filePreview, &DesktopFilePreview::changed, this,
            guarded([this] { onFilePreviewChanged(); }, "DesktopShellState.filePreview"));
}

void DesktopShellState::takeFilePreviewInputs(const DesktopShellInputs::Values& given)
{
    const QPointer<DesktopShellState> self(this);
    // A desktop given by the inputs comes first. The shell's own is made on first need and then
    // kept, so losing and regaining the given one does not build it again.
    if (given.fileDesktop) {
        m_filePreview->setFileDesktop(given.fileDesktop);
    } else {
        // The desktop's own services, with the save dialog over the shell's window.
        if (!m_ownFileDesktop) {
            auto desktop = std::make_shared<PlatformImFileDesktop>();
            const QPointer<DesktopShellState> owner(this);
            // The dialog parent is looked up when a file is saved, so one set after this call is
            // used. With the shell gone the chooser gets a null parent.
            desktop->setSavePathChooser([owner](QString title, QString suggestedName) {
                return desktopSavePathChooser(owner ? QPointer<QQuickItem>(owner->m_dialogParent)
                                                    : nullptr)(std::move(title), std::move(suggestedName));
            });
            m_ownFileDesktop = std::move(desktop);
        }
        m_filePreview->setFileDesktop(m_ownFileDesktop);
    }
    // The preview asks through this function when it needs the room, so a later selection counts
    // without setting the source again.
    m_filePreview->setSelectedRoomSource([self]() -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->m_previewRoomId;
    });
    m_filePreview->setMessageArtifactLookup(
        [self](const QString& artifactId) -> std::optional<ArtifactDescriptorV1> {
            // Searches the rows of the room open at the time of the call, so an artifact of
            // another room is not found.
            const DesktopImWorkspaceController* workspace = self ? self->values().imWorkspace : nullptr;
            const RoomChatController* room = workspace ? workspace->roomController() : nullptr;
            if (!room)
                return std::nullopt;
            for (const RoomChatRow& row : room->rows()) {
                if (row.artifact && row.artifact->artifactId == artifactId)
                    return row.artifact;
            }
            return std::nullopt;
        });
    // Only a workspace's client previews the artifacts of its rooms.
    m_filePreview->setMessageArtifactClient(given.imWorkspace ? given.messageArtifactClient : nullptr);
}

void DesktopShellState::setDialogParent(QQuickItem* item)
{
    if (item == m_dialogParent)
        return;
    m_dialogParent = item;
    // Uses the signal of setInputs, so its receivers must expect it without a change of the inputs
    // themselves.
    Q_EMIT inputsChanged();
}

void DesktopShellState::onFilePreviewChanged()
{
    if (m_ended)
        return;
    const QString panel = m_filePreview->contextPanel();
    const qreal reserved = reservedWidth();
    // The space the preview reserves goes into the sidebar's resolution, so the sidebar is laid
    // out again when it changes. Other changes of the preview leave it alone.
    if (reserved != m_lastReservedWidth) {
        m_lastReservedWidth = reserved;
        relayoutSidebar();
    }
    if (panel != m_lastContextPanel) {
        m_lastContextPanel = panel;
        Q_EMIT contextPanelChanged();
        // Escape is bound while the preview shows.
        Q_EMIT toolbarChanged();
    }
}

} // namespace vandrel
