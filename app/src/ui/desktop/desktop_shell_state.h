#pragma once

#include "state/desktop/desktop_sidebar_width.h"
#include "state/roomlist/im_conversation_rows.h"
#include "ui/desktop/desktop_account_dialogs.h"
#include "ui/desktop/desktop_file_preview.h"
#include "ui/desktop/desktop_im_list_model.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/update/reduced_motion_setting.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

class Timer;

// The state of the signed-in desktop window: which workspace mode shows (assistant, analysis,
// reports, scheduled tasks, messages), the requests from outside to show messaging, the sidebar's
// width, resizing and collapse, the messaging list's search and filters, and what the mode header
// shows. The view lays itself out from it and reports the user's actions to it.
//
// The messages mode exists only while the inputs hold a messaging workspace. The sidebar width is
// resolved on every layout from the preference, the space reserved on the right and the window's
// width; drags and keyboard steps change the preference, a drag's width is saved when it ends and
// a run of key presses 320 ms after the last one. Generations make late work (a slow load, a
// delayed save) void once a newer action has happened. Everything runs on the UI thread; nothing
// the inputs hold is disposed here.
class DesktopShellState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(vandrel::DesktopShellInputs* inputs READ inputs WRITE setInputs NOTIFY inputsChanged)

    // "assistant", "analysis", "reports", "scheduledTasks" or "messages", and its place in the
    // pane stack.
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY modeChanged)
    Q_PROPERTY(QString lastAssistantSideMode READ lastAssistantSideMode NOTIFY modeChanged)
    // The mode header: two segments while messaging exists or is being restored, else the
    // plain title; "消息" takes presses only with a workspace; its dot for unread rows.
    Q_PROPERTY(bool segmentsVisible READ segmentsVisible NOTIFY headerChanged)
    Q_PROPERTY(bool messagesSegmentEnabled READ hasWorkspace NOTIFY headerChanged)
    Q_PROPERTY(bool messagesUnread READ messagesUnread NOTIFY headerChanged)
    // What the sidebar is told: messaging is available (a workspace, or restoring while the
    // messages mode shows) and whether it is being restored (only without a workspace).
    Q_PROPERTY(bool messagesAvailable READ messagesAvailable NOTIFY headerChanged)
    Q_PROPERTY(bool messagesRestoring READ messagesRestoring NOTIFY headerChanged)
    Q_PROPERTY(bool hasWorkspace READ hasWorkspace NOTIFY headerChanged)
    // "none" or "filePreview".
    Q_PROPERTY(QString contextPanel READ contextPanel NOTIFY contextPanelChanged)
    // The room of the messaging workspace's selection; empty without one.
    Q_PROPERTY(QString selectedRoomTitle READ selectedRoomTitle NOTIFY workspaceChanged)
    Q_PROPERTY(bool hasSelectedRoom READ hasSelectedRoom NOTIFY workspaceChanged)

    // Sidebar geometry: the window's width comes from the view; the rest follows from it.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY sidebarChanged)
    Q_PROPERTY(qreal reservedWidth READ reservedWidth NOTIFY sidebarChanged)
    Q_PROPERTY(qreal sidebarWidth READ sidebarWidth NOTIFY sidebarChanged)
    Q_PROPERTY(qreal sidebarMinWidth READ sidebarMinWidth NOTIFY sidebarChanged)
    Q_PROPERTY(qreal sidebarMaxWidth READ sidebarMaxWidth NOTIFY sidebarChanged)
    Q_PROPERTY(bool sidebarResizable READ sidebarResizable NOTIFY sidebarChanged)
    Q_PROPERTY(bool sidebarCollapsed READ sidebarCollapsed NOTIFY sidebarChanged)
    Q_PROPERTY(bool sidebarBuilt READ sidebarBuilt NOTIFY sidebarChanged)
    Q_PROPERTY(bool sidebarExpandSettled READ sidebarExpandSettled NOTIFY sidebarChanged)
    Q_PROPERTY(bool handleVisible READ handleVisible NOTIFY sidebarChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY sidebarChanged)
    Q_PROPERTY(bool handleHovered READ handleHovered WRITE setHandleHovered NOTIFY sidebarChanged)
    Q_PROPERTY(bool handleFocused READ handleFocused WRITE setHandleFocused NOTIFY sidebarChanged)
    Q_PROPERTY(int sidebarLayoutRevision READ sidebarLayoutRevision NOTIFY sidebarChanged)
    // The handle's accessible value, and the values one step up and down ("264 logical px").
    Q_PROPERTY(QString sidebarWidthText READ sidebarWidthText NOTIFY sidebarChanged)
    Q_PROPERTY(QString sidebarWiderText READ sidebarWiderText NOTIFY sidebarChanged)
    Q_PROPERTY(QString sidebarNarrowerText READ sidebarNarrowerText NOTIFY sidebarChanged)
    // The desktop asks for no animations (its reduce-animations setting, followed as it
    // changes); a value set here holds instead.
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    // Room above the sidebar for the window's own buttons: none where the window manager draws
    // the frame.
    Q_PROPERTY(qreal topInset READ topInset CONSTANT)

    // The messaging list's toolbar.
    Q_PROPERTY(bool imSearchOpen READ imSearchOpen NOTIFY toolbarChanged)
    Q_PROPERTY(QString imSearchText READ imSearchText WRITE setImSearchText NOTIFY toolbarChanged)
    Q_PROPERTY(bool imGroupMenuOpen READ imGroupMenuOpen WRITE setImGroupMenuOpen NOTIFY toolbarChanged)
    // "all", "direct" or "group"; "all" or "unread".
    Q_PROPERTY(QString imGroupFilter READ imGroupFilter WRITE setImGroupFilter NOTIFY toolbarChanged)
    Q_PROPERTY(QString imReadFilter READ imReadFilter WRITE setImReadFilter NOTIFY toolbarChanged)
    // Escape is bound: a file preview shows, or in the messages mode the search is open, has
    // text, or the group menu is open.
    Q_PROPERTY(bool escapeBound READ escapeBound NOTIFY toolbarChanged)

    // The messaging sidebar: its list under the toolbar's filters, the row of the room the
    // messages pane shows (empty without one), and which of the list's actions exist.
    Q_PROPERTY(vandrel::DesktopImListModel* imList READ imList CONSTANT)
    Q_PROPERTY(QString selectedMessageRowId READ selectedMessageRowId NOTIFY imSelectionChanged)
    Q_PROPERTY(bool retryRoomsAvailable READ retryRoomsAvailable NOTIFY headerChanged)
    Q_PROPERTY(bool roomSettingsAvailable READ roomSettingsAvailable NOTIFY headerChanged)
    // The messages pane's room screen: the workspace's controller of the selected room (none
    // while it is being prepared), whether that room is a group, the workspace's active flag
    // (read tracking) and the application's lifecycle.
    // Told only when another controller comes: the pane makes a fresh room screen for each.
    Q_PROPERTY(QObject* roomController READ roomControllerObject NOTIFY roomControllerChanged)
    Q_PROPERTY(bool selectedRoomIsGroup READ selectedRoomIsGroup NOTIFY workspaceChanged)
    Q_PROPERTY(bool workspaceActive READ workspaceActive NOTIFY workspaceChanged)
    Q_PROPERTY(QObject* lifecycle READ lifecycle NOTIFY headerChanged)
    // The application's ViewingFence, for the room page's band.
    Q_PROPERTY(QObject* viewingFence READ viewingFence NOTIFY headerChanged)
    // The file preview pane at the right edge, the artifact cards' state and the downloads.
    Q_PROPERTY(vandrel::DesktopFilePreview* filePreview READ filePreview CONSTANT)
    // The pane's width while it shows: 360 from an available width of 1280 on, else 320.
    Q_PROPERTY(qreal filePreviewWidth READ filePreviewWidth NOTIFY sidebarChanged)
    // The item over whose window a save dialog opens, where the inputs give no desktop.
    Q_PROPERTY(QQuickItem* dialogParent READ dialogParent WRITE setDialogParent NOTIFY inputsChanged)
    // The account menu's dialogs: the software update dialog and the profile card.
    Q_PROPERTY(vandrel::DesktopAccountDialogs* accountDialogs READ accountDialogs CONSTANT)

public:
    enum class Mode { assistant, analysis, reports, scheduledTasks, messages };
    Q_ENUM(Mode)

    static constexpr std::chrono::milliseconds kKeyboardSaveDelay{320};
    static constexpr qreal kCollapsedHandleTop = 48;

    explicit DesktopShellState(QObject* parent = nullptr);
    ~DesktopShellState() override;

    void classBegin() override {}
    // The shell is shown: its start, in order.
    void componentComplete() override;

    DesktopShellInputs* inputs() const { return m_inputs; }
    void setInputs(DesktopShellInputs* inputs);

    Mode modeValue() const { return m_mode; }
    QString mode() const { return modeName(m_mode); }
    int modeIndex() const { return int(m_mode); }
    QString lastAssistantSideMode() const { return modeName(m_lastAssistantSideMode); }
    bool hasWorkspace() const;
    bool segmentsVisible() const;
    bool messagesUnread() const;
    bool messagesAvailable() const;
    bool messagesRestoring() const;
    QString contextPanel() const { return m_filePreview->contextPanel(); }
    QString selectedRoomTitle() const;
    bool hasSelectedRoom() const;
    const QString& conversationId() const { return m_conversationId; }
    int lastExternalRequest() const { return m_lastExternalRequest; }

    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);
    qreal reservedWidth() const { return m_filePreview->reservedWidth(m_availableWidth); }
    qreal sidebarWidth() const { return m_resolution.width; }
    qreal sidebarMinWidth() const { return m_resolution.minimum; }
    qreal sidebarMaxWidth() const { return m_resolution.maximum; }
    bool sidebarResizable() const { return m_resolution.minimum < m_resolution.maximum; }
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    bool sidebarBuilt() const { return m_sidebarBuilt; }
    bool sidebarExpandSettled() const { return m_sidebarExpandSettled; }
    bool handleVisible() const { return !m_sidebarCollapsed && m_sidebarExpandSettled && sidebarResizable(); }
    bool dragging() const { return m_dragging; }
    bool handleHovered() const { return m_handleHovered; }
    void setHandleHovered(bool hovered);
    bool handleFocused() const { return m_handleFocused; }
    void setHandleFocused(bool focused);
    int sidebarLayoutRevision() const { return m_sidebarLayoutRevision; }
    std::optional<double> preferredWidth() const { return m_preferredWidth; }
    bool widthLoaded() const { return m_widthLoaded; }
    bool keyboardWidthPending() const { return m_keyboardWidthPending; }
    QString sidebarWidthText() const;
    QString sidebarWiderText() const;
    QString sidebarNarrowerText() const;
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool reduced);
    // Follows `setting` from now on (the application's, from the start).
    void followMotionSetting(ReducedMotionSetting* setting);
    qreal topInset() const { return 0; }

    bool imSearchOpen() const { return m_imSearchOpen; }
    const QString& imSearchText() const { return m_imSearchText; }
    void setImSearchText(const QString& text);
    bool imGroupMenuOpen() const { return m_imGroupMenuOpen; }
    void setImGroupMenuOpen(bool open);
    QString imGroupFilter() const;
    void setImGroupFilter(const QString& filter);
    QString imReadFilter() const;
    void setImReadFilter(const QString& filter);
    bool escapeBound() const;

    DesktopImListModel* imList() const { return m_imList; }
    QString selectedMessageRowId() const;
    bool retryRoomsAvailable() const { return values().retryRoomsAvailable; }
    bool roomSettingsAvailable() const { return values().roomSettingsAvailable; }
    QObject* roomControllerObject() const;
    bool selectedRoomIsGroup() const;
    bool workspaceActive() const;
    QObject* lifecycle() const;
    QObject* viewingFence() const;
    DesktopFilePreview* filePreview() const { return m_filePreview; }
    qreal filePreviewWidth() const { return DesktopFilePreview::paneWidthFor(m_availableWidth); }
    // Before the shell starts: the file preview's controllers come from these (tests).
    QQuickItem* dialogParent() const { return m_dialogParent; }
    void setDialogParent(QQuickItem* item);
    void setFilePreviewFactories(DesktopFilePreview::PreviewControllerFactory previewFactory,
                                 DesktopFilePreview::DocDownloadsFactory docDownloadsFactory);

    // --- what the view reports ----------------------------------------------------------

    // Switches the workspace mode; nothing for the current one, or for messages without a
    // workspace. Takes the names of `mode`.
    Q_INVOKABLE void selectMode(const QString& mode);
    void selectModeValue(Mode mode);
    // The header's "AI 助手" segment: back to the last mode that was not messages.
    Q_INVOKABLE void selectAssistantSide() { selectModeValue(m_lastAssistantSideMode); }
    // A new assistant conversation in the assistant mode, then the composer's focus.
    Q_INVOKABLE void startNewConversation();
    // Shows a conversation of the history in the assistant mode.
    Q_INVOKABLE void selectConversation(const QString& conversationId);
    Q_INVOKABLE void openImSearch();
    Q_INVOKABLE void clearImSearchText();
    Q_INVOKABLE void cancelImSearch();
    Q_INVOKABLE void clearImFilters();
    // Escape: removes one layer of the messaging search (text, then the group menu, then the
    // search itself).
    Q_INVOKABLE void handleImEscape();
    // The window's Escape, while escapeBound.
    Q_INVOKABLE void handleEscape();

    // The messaging sidebar's row actions, by row id. Choosing a row shows its room in the
    // messages pane (a hidden room is shown again in the list without waiting for it); a row
    // whose room the workspace's store does not hold changes nothing.
    Q_INVOKABLE void selectMessage(const QString& rowId);
    Q_INVOKABLE void retryRooms();
    Q_INVOKABLE void setRoomPinned(const QString& rowId, bool pinned);
    Q_INVOKABLE void setRoomMuted(const QString& rowId, bool muted);
    Q_INVOKABLE void hideRoom(const QString& rowId);
    // The user left the group `roomId` (from its information panel): it is hidden on this device
    // at once and, while it is still the selected room, the selection is cleared.
    void leaveRoom(const QString& roomId);
    // The messages pane's room screen was made: it takes the session's names of people.
    Q_INVOKABLE void bindRoomPage(QObject* pageState);

    // The account menu's entries: the software update dialog (one per process) and the profile
    // card (while the identity has a messaging client).
    DesktopAccountDialogs* accountDialogs() const { return m_accountDialogs; }
    Q_INVOKABLE void openSoftwareUpdateDialog() { m_accountDialogs->openSoftwareUpdate(); }
    Q_INVOKABLE void openProfileCard() { m_accountDialogs->openProfileCard(); }

    // The sidebar (its own source file).
    Q_INVOKABLE void toggleSidebar();
    // The collapse or expand animation has ended.
    Q_INVOKABLE void finishSidebarTransition();
    Q_INVOKABLE void beginSidebarDrag();
    Q_INVOKABLE void updateSidebarDrag(qreal dx);
    Q_INVOKABLE void commitSidebarDrag();
    Q_INVOKABLE void cancelSidebarDrag() { cancelSidebarDragRedrawing(true); }
    Q_INVOKABLE void resetSidebarWidth();
    Q_INVOKABLE void adjustSidebarWidth(qreal step);
    Q_INVOKABLE void setSidebarWidthToBoundary(bool maximum);

    static QString modeName(Mode mode);
    static std::optional<Mode> modeFromName(const QString& name);

Q_SIGNALS:
    void inputsChanged();
    void modeChanged();
    void headerChanged();
    void contextPanelChanged();
    void workspaceChanged();
    void sidebarChanged();
    void reducedMotionChanged();
    void toolbarChanged();
    // The view moves keyboard focus: into the composer after a new conversation (a frame
    // later), into the messaging search, away from the resize handle.
    void composerFocusRequested();
    void imSearchFocusRequested();
    void imSelectionChanged();
    void roomControllerChanged();
    void handleFocusReleased();

private:
    // Inputs and their sources.
    void takeInputs(const DesktopShellInputs::Values* previous);
    void onInputsChanged();
    void listenToFence(ViewingFence* fence);
    void listenToController(AssistantController* controller);
    void listenToWorkspace(DesktopImWorkspaceController* workspace);
    void listenToSelection(DesktopWorkspaceSelectionController* selection);
    void onControllerChanged();
    void onFenceChanged();
    void onExternalModeRequest();
    void setWorkspaceActive(DesktopImWorkspaceController* workspace, bool active);
    // `replacesAnother`: the shell had a controller before (another account or provider).
    void resetForController(bool replacesAnother);
    // `modesChosen`: m_modesChosen when the shell started; a mode chosen since then is kept.
    static QCoro::Task<> newConversationOnceLoaded(QPointer<DesktopShellState> self,
                                                   QPointer<AssistantController> controller, int modesChosen);
    const DesktopShellInputs::Values& values() const;
    // The messaging list follows the rows and the toolbar.
    void refreshImList();
    // Notes the workspace's controller of the selected room, telling a change.
    void followRoomController();

    // The file preview's inputs and its changes.
    void takeFilePreviewInputs(const DesktopShellInputs::Values& given);
    void onFilePreviewChanged();

    // Sidebar (desktop_shell_sidebar.cpp).
    void relayoutSidebar();
    int invalidateSidebarAsyncWork();
    void loadSidebarWidthPreference();
    static QCoro::Task<> loadSidebarWidth(QPointer<DesktopShellState> self,
                                          std::shared_ptr<DesktopSidebarWidthPersistence> store,
                                          int generation);
    void applySidebarKeyboardWidth(double width);
    void onKeyboardSaveTimer();
    void flushPendingSidebarKeyboardWidth();
    void saveSidebarWidth(double width);
    void cancelSidebarDragRedrawing(bool redraw);
    void resetSidebarForStore();
    void resetSidebarForController(bool replacesAnother);
    void showSidebarCollapsedAtOnce(bool collapsed);
    QString widthText(double width) const;

    QPointer<DesktopShellInputs> m_inputs;
    QMetaObject::Connection m_inputsConnection;
    // What the inputs held when last taken, to tell which of them changed.
    std::optional<DesktopShellInputs::Values> m_taken;
    bool m_started = false;
    bool m_ended = false;

    QMetaObject::Connection m_fenceConnection;
    QMetaObject::Connection m_controllerConnection;
    QMetaObject::Connection m_workspaceConnection;
    QMetaObject::Connection m_selectionConnection;

    Mode m_mode = Mode::assistant;
    Mode m_lastAssistantSideMode = Mode::assistant;
    // How many times the mode was chosen (by the user or a request): the fresh conversation the
    // shell opens on once the history has loaded must not take back a mode chosen meanwhile.
    int m_modesChosen = 0;
    QString m_conversationId;
    int m_lastExternalRequest = 0;
    std::optional<QString> m_previewRoomId;

    DesktopImListModel* m_imList = nullptr;
    DesktopFilePreview* m_filePreview = nullptr;
    QPointer<QQuickItem> m_dialogParent;
    std::shared_ptr<ImFileDesktop> m_ownFileDesktop;
    QString m_lastContextPanel = QStringLiteral("none");
    qreal m_lastReservedWidth = 0;
    QPointer<QObject> m_roomController;
    bool m_imSearchOpen = false;
    QString m_imSearchText;
    bool m_imGroupMenuOpen = false;
    ConversationFilter m_imGroupFilter = ConversationFilter::all;
    ConversationReadFilter m_imReadFilter = ConversationReadFilter::all;

    // Sidebar geometry and its work.
    qreal m_availableWidth = 0;
    DesktopSidebarWidthResolution m_resolution{224, 224, 224};
    std::optional<double> m_preferredWidth;
    std::optional<double> m_widthBeforeDrag;
    double m_dragStartWidth = 224;
    double m_dragDelta = 0;
    bool m_handleHovered = false;
    bool m_handleFocused = false;
    bool m_dragging = false;
    bool m_dragMoved = false;
    bool m_widthTouched = false;
    bool m_widthLoaded = false;
    int m_sidebarGeneration = 0;
    int m_sidebarLayoutRevision = 0;
    std::unique_ptr<Timer> m_widthSaveTimer;
    bool m_keyboardWidthPending = false;
    std::optional<int> m_keyboardWidthGeneration;
    bool m_sidebarCollapsed = false;
    // The collapse the user left (kept by the width store): what a start and another assistant
    // controller begin with. Touched: the user toggled since the store was read, so a late read
    // does not undo it.
    bool m_collapsePreference = false;
    bool m_collapseTouched = false;
    bool m_sidebarBuilt = true;
    bool m_sidebarExpandSettled = true;
    bool m_reducedMotion = false;
    QMetaObject::Connection m_motionConnection;
    std::shared_ptr<DesktopSidebarWidthPersistence> m_widthStore;
    DesktopAccountDialogs* m_accountDialogs = nullptr;
};

} // namespace vandrel
