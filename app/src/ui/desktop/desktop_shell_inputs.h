#pragma once

#include "state/assistant/assistant_controller.h"
#include "state/desktop/desktop_sidebar_width.h"
#include "state/home/app_lifecycle_adapter.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/im_directory_store.h"
#include "state/messaging/viewing_fence.h"
#include "state/roomlist/im_conversation_rows.h"
#include "ui/desktop/desktop_profile_values.h"
#include "ui/room/room_info_state.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vandrel {

class ArtifactAccess;
class ImFileDesktop;

// What the home page gives the desktop shell: the identity's assistant controller (also the
// shell's key), what the account menu shows, the messaging workspace with its rows when the
// identity has one, and the objects that live as long as the page (the workspace selection,
// the viewing fence, the sidebar width store). The home page owns it and sets it afresh on each
// of its own changes; `changed` follows every real change, and the shell compares what it held.
// The shell never disposes what it is given.
class DesktopShellInputs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home page makes the shell's inputs")
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY changed)
    Q_PROPERTY(QString assistantSubtitle READ assistantSubtitle NOTIFY changed)
    Q_PROPERTY(bool showQuickStarts READ showQuickStarts NOTIFY changed)
    Q_PROPERTY(bool signOutAvailable READ signOutAvailable NOTIFY changed)
    // The messaging list's compose actions: a direct chat or a group from the people picker.
    Q_PROPERTY(bool composeDirectChatAvailable READ composeDirectChatAvailable NOTIFY changed)
    Q_PROPERTY(bool composeGroupChatAvailable READ composeGroupChatAvailable NOTIFY changed)
    // The account button's face: the messaging profile's avatar, "" when there is none.
    Q_PROPERTY(QString avatarUrl READ avatarUrlText NOTIFY changed)
    // The account menu's profile card: offered while the identity has a messaging client.
    Q_PROPERTY(bool profileCardAvailable READ profileCardAvailable NOTIFY profileChanged)
    // What the room information panel adds members with.
    Q_PROPERTY(vandrel::RoomPeopleAccess* roomPeople READ roomPeople NOTIFY roomPeopleChanged)

public:
    // Everything at once, so one change of the home page is one notification.
    struct Values {
        QPointer<AssistantController> assistantController;
        QString displayName;
        QString accountLabel;
        QString assistantSubtitle;
        bool showQuickStarts = true;
        QPointer<DesktopImWorkspaceController> imWorkspace;
        bool messagesRestoring = false;
        QList<ConversationRow> conversationRows;
        bool roomsLoading = false;
        std::optional<QString> roomsErrorText;
        QPointer<DesktopWorkspaceSelectionController> workspaceSelection;
        QPointer<ViewingFence> viewingFence;
        std::shared_ptr<DesktopSidebarWidthPersistence> sidebarWidthStore;
        bool signOutAvailable = false;
        std::optional<QString> avatarUrl;
        std::optional<qint64> staffId;
        bool composeDirectChatAvailable = false;
        bool composeGroupChatAvailable = false;
        // The messaging list's actions on a room list store: a retry of its load, and the
        // pin, mute and hide of its rows.
        bool retryRoomsAvailable = false;
        bool roomSettingsAvailable = false;
        // What the room screen of the messages pane follows: the application's lifecycle and
        // the session's names of people.
        QPointer<AppLifecycleAdapter> lifecycle;
        std::shared_ptr<ImDirectoryStore> directory;
        // The file previews of messages: the messaging client as artifact access (only with a
        // workspace), and the desktop's save dialog, default applications and file manager.
        std::shared_ptr<ArtifactAccess> messageArtifactClient;
        std::shared_ptr<ImFileDesktop> fileDesktop;
        // The suggested questions of the identity's provider (the assistant pane's chips).
        QList<AssistantPrompt> prompts;

        bool operator==(const Values& other) const;
    };

    explicit DesktopShellInputs(QObject* parent = nullptr);

    const Values& values() const { return m_values; }
    // Takes `values` and notifies when anything differs.
    void setValues(Values values);

    AssistantController* assistantController() const { return m_values.assistantController; }
    DesktopImWorkspaceController* imWorkspace() const { return m_values.imWorkspace; }
    const QString& displayName() const { return m_values.displayName; }
    const QString& accountLabel() const { return m_values.accountLabel; }
    QString avatarUrlText() const { return m_values.avatarUrl.value_or(QString()); }
    const QString& assistantSubtitle() const { return m_values.assistantSubtitle; }
    bool showQuickStarts() const { return m_values.showQuickStarts; }
    const QList<AssistantPrompt>& prompts() const { return m_values.prompts; }
    bool signOutAvailable() const { return m_values.signOutAvailable; }
    bool composeDirectChatAvailable() const { return m_values.composeDirectChatAvailable; }
    bool composeGroupChatAvailable() const { return m_values.composeGroupChatAvailable; }

    // The compose actions; nothing while the action is not available.
    Q_INVOKABLE void composeDirectChat();
    Q_INVOKABLE void composeGroupChat();
    // The messaging list's actions, by row id ("im:" and the room id); nothing while the
    // action is not available.
    void retryRooms();
    void setRoomPinned(const QString& rowId, bool pinned);
    void setRoomMuted(const QString& rowId, bool muted);
    void hideRoom(const QString& rowId);
    // Shows a hidden room again; a failure is the home page's to tell.
    void unhideRoom(const QString& roomId);

    // The profile card's values and the session's operations on the profile; none without a
    // messaging client. Kept apart from the values above: the operations cannot be compared.
    const std::optional<DesktopProfileValues>& profile() const { return m_profile; }
    const DesktopProfileActions& profileActions() const { return m_profileActions; }
    bool profileCardAvailable() const { return m_profile.has_value(); }
    void setProfile(std::optional<DesktopProfileValues> profile, DesktopProfileActions actions);
    RoomPeopleAccess* roomPeople() const { return m_roomPeople; }
    void setRoomPeople(RoomPeopleAccess* people);

Q_SIGNALS:
    void changed();
    void profileChanged();
    void roomPeopleChanged();
    // The home page opens the people picker.
    void composeDirectChatRequested();
    void composeGroupChatRequested();
    // The home page acts on the room list store.
    void retryRoomsRequested();
    void roomPinRequested(const QString& rowId, bool pinned);
    void roomMuteRequested(const QString& rowId, bool muted);
    void roomHideRequested(const QString& rowId);
    void roomUnhideRequested(const QString& roomId);

private:
    Values m_values;
    std::optional<DesktopProfileValues> m_profile;
    DesktopProfileActions m_profileActions;
    QPointer<RoomPeopleAccess> m_roomPeople;
};

} // namespace vandrel
