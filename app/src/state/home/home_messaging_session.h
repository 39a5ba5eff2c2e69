#pragma once

#include "net/upload/doc_upload_client.h"
#include "records/identity/directory_records.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_config.h"
#include "records/im/im_room_records.h"
#include "records/im/local_file.h"
#include "records/im/room_client_metadata.h"
#include "state/artifact/artifact_preview_controller.h"
#include "state/filecache/im_file_cache_access.h"
#include "state/home/home_identity_flow.h"
#include "state/home/home_page_parts.h"
#include "state/home/room_upload_binding.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/new_message_announcer.h"
#include "state/picker/person_picker_records.h"
#include "state/picker/room_forward.h"
#include "state/roomlist/im_conversation_rows.h"
#include "state/roomlist/im_room_read_coordinator.h"
#include "state/roomlist/im_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;
class ImClient;
class ImDirectoryStore;
class ImFileDesktop;
class ImReadCursorStore;
class NotificationCoordinator;
class PushRegistrar;
class QuorlinIdentityApi;
class RoomChatController;
class Timer;
class ViewingFence;

// What a room's member card gets to open the direct chat with an agent.
struct RoomAgentDirectPrepared {
    QString roomId;
    // True when the room was shown.
    std::function<QCoro::Task<bool>()> open;
};

// The sources of one run of the people picker of a new conversation.
struct HomePeoplePicker {
    PersonPickerMode mode = PersonPickerMode::direct;
    // A dialog over the desktop workspace.
    bool asDialog = true;
    QStringList excludedPrincipals;
    // (cursor, limit) → the recent people; one look-up for the picker's whole life.
    std::function<QCoro::Task<ImPeoplePage>(std::optional<QString> cursor, int limit)> browseRecentPeople;
    std::function<QCoro::Task<QList<ImPersonOption>>(QString query)> searchPeople;
    std::function<QCoro::Task<DirectoryDepartmentPage>(DirectoryDepartmentSearchRequest)> searchDepartments;
    std::function<QCoro::Task<DirectorySelectionSnapshot>(DirectorySelectionRequest)> resolveSelection;
    std::function<QCoro::Task<ImAgentPage>(std::optional<QString> cursor, qint64 limit, QString query)>
        agentList;
    // Each answers the room id to open.
    std::function<QCoro::Task<QString>(ImPersonOption person)> chatWithPerson;
    std::function<QCoro::Task<QString>(ImAgent agent)> chatWithAgent;
    std::function<QCoro::Task<QString>(QString title, QList<ImPersonOption> people)> confirm;
};

// What the messaging session reads of the home page, asked at the moment it is needed: the
// identity members change under a running session.
struct HomeMessagingSources {
    // The page's identity members; they outlive the session.
    HomeIdentityMembers* identity = nullptr;
    ImConfig imConfig;
    RoomClientMetadata metadata = RoomClientMetadata::fallback();
    // Members of the page that live as long as it, made after the session; none once gone.
    std::function<NotificationCoordinator*()> notificationCoordinator;
    std::function<PushRegistrar*()> pushRegistrar;
    std::function<std::shared_ptr<ImClient>()> pushLeaseRevoker;
    std::function<ViewingFence*()> viewingFence;
    // The host's unread badge (not awaited).
    std::function<void(int count)> setUnreadCount;
    // A notification of a new message, shown by the host (not awaited).
    std::function<void(const NewMessageAnnouncement& announcement)> announceMessage;
    // The device workspace's IM file cache while that workspace is active.
    std::function<ImFileCache*()> imFileCache;
    // Asks the desktop shell to show its messages mode.
    std::function<void()> showMessages;
    std::function<bool()> mounted;
    std::function<void()> rebuild;
    std::function<void(const QString& text, std::chrono::milliseconds duration)> showNotice;

    // Where the room uploads go; the document and video services of this build unless given.
    std::function<RoomUploadClients()> makeUploadClients;
    // The document service the profile avatar goes to; this build's unless given.
    std::function<DocUploadSettings()> avatarUploadSettings;
    // The company directory of a stored session; the session's identity service unless given.
    std::function<std::shared_ptr<QuorlinIdentityApi>(const StoredAppSession&)> makeDirectoryAccess;
    // The managed-artifact cache and transfers of the room previews; the documents folder's and
    // the HTTP transport unless given.
    ArtifactPreviewController::CacheOpener artifactCacheOpener;
    ArtifactPreviewController::TransferFactory artifactTransferFactory;
    // The save panel of downloaded artifacts; without one nothing is saved.
    std::shared_ptr<ImFileDesktop> fileDesktop;
    // The host's reader window that a room message's "放大阅读" opens; true when it showed.
    std::function<QCoro::Task<bool>(QString text)> showLargeText;
    // The people picker of a new conversation (a view): answers the room id to open, none when
    // the user cancelled. Without one no conversation is composed.
    std::function<QCoro::Task<std::optional<QString>>(HomePeoplePicker picker)> showPersonPicker;
    // 16 random bytes for a group's request id; the system's secure source unless given.
    std::function<QByteArray()> randomBytes;
    // Where uploads take their activity leases; the application's registry unless given.
    ActivityRegistry* activityRegistry = nullptr;
};

// What the desktop profile card shows and offers.
struct HomeProfileCard {
    QString displayName;
    QString accountLabel;
    QString department;
    std::optional<QString> avatarUrl;
    std::optional<QString> signature;
    bool canSaveSignature = false;
    bool canUploadAvatar = false;
};

// The messaging session of the home page: set up for a CRM identity whose stored session
// carries the IM capability, kept while that identity stays, and torn down, in a fixed order, at
// sign-out, provider switch, identity change, session loss and the page's end. Besides the
// session's objects (client, room list, read cursors, names, read reports, the desktop
// workspace, the 30 s refresh, the ready gate) it does what the page offers around them: rooms
// opened with their controllers, tapped notifications, the people of new conversations, the
// profile card and the room list's settings.
//
// One class over several files: the session (home_messaging_session.cpp), rooms
// (home_messaging_rooms.cpp), notifications (home_messaging_notifications.cpp), people
// (home_messaging_people.cpp) and the profile (home_messaging_profile.cpp).
//
// Every step that waits captured the identity epoch and the session's objects it started with,
// and after each wait goes on only while they are still the page's: a step of an older session
// writes nothing.
class HomeMessagingWiring final : public QObject, public HomeMessagingSession {
    Q_OBJECT
public:
    static inline const QString kLogTag = QStringLiteral("im");
    static inline const QString kSessionInvalidNotice =
        QStringLiteral("消息服务会话已失效，Agent 连接不受影响");
    static inline const QString kOperationFailedNotice = QStringLiteral("操作失败，请重试");
    static inline const QString kRoomNotListedNotice = QStringLiteral("会话已创建，列表刷新后即可进入");
    static inline const QString kDirectChatFailedNotice = QStringLiteral("打开单聊失败，请重试");
    static inline const QString kAvatarSetFailedNotice = QStringLiteral("头像设置失败，请稍后重试");
    static constexpr std::chrono::milliseconds kNoticeDuration{4000};
    static constexpr std::chrono::seconds kRefreshInterval{30};
    static constexpr std::chrono::seconds kFocusRefreshInterval{1};
    static constexpr qsizetype kRecentPeerBatch = 6;
    static constexpr qsizetype kRecentPeopleLimit = 50;
    static constexpr qsizetype kMaxConversationPeople = 50;

    explicit HomeMessagingWiring(HomeMessagingSources sources, QObject* parent = nullptr);
    ~HomeMessagingWiring() override;

    // --- The session.
    void setup() override;
    QCoro::Task<> teardown(bool purgeLocalData) override;
    void invalidatePushIdentity(qint64 epoch) override;
    void forgetForeignReadCursors(const PrincipalCacheNamespace& current) override;
    bool hasReadCoordinator() const override { return m_readCoordinator != nullptr; }
    QCoro::Task<> flushReadReports() override;
    QCoro::Task<> drainReadReports() override;

    const std::optional<ImBootstrapPlan>& plan() const { return m_plan; }
    std::optional<QString> selfPrincipal() const;
    const std::shared_ptr<ImClient>& client() const { return m_client; }
    ImStore* store() const { return m_store; }
    const std::shared_ptr<ImReadCursorStore>& readCursors() const { return m_readCursors; }
    const std::shared_ptr<ImDirectoryStore>& directory() const { return m_directory; }
    ImRoomReadCoordinator* readCoordinator() const { return m_readCoordinator; }
    DesktopImWorkspaceController* workspace() const { return m_workspace; }
    const std::optional<ImFileCacheAccess>& fileCacheAccess() const { return m_fileCacheAccess; }
    bool refreshTimerRunning() const;
    // Opens when the session's first load has ended, or the session is gone.
    HomeStepDone ready() const { return m_ready; }
    // Whether `client` and `store` are this session's and `epoch` the identity's.
    bool isSessionOf(const std::shared_ptr<ImClient>& client, const ImStore* store, qint64 epoch) const;
    // The room list's rows; empty without a session.
    QList<ConversationRow> conversationRows() const;

    // --- Rooms.
    // The controller of a room the desktop workspace opens, with its hooks into the session and
    // the room's resources (HomeRoomResources). Its caller attaches it.
    std::unique_ptr<RoomChatController> createRoomController(std::shared_ptr<ImClient> client,
                                                             const ImRoomSummary& summary, ImStore* store);
    // Shows the room again in the list; a failure only shows a notice.
    QCoro::Task<> restoreRoomVisibilityWithFeedback(QPointer<ImStore> store, QString roomId);
    // Shows a room a server call has just ensured; true when it is shown.
    QCoro::Task<bool> openEnsuredImRoom(std::shared_ptr<ImClient> client,
                                        QPointer<DesktopImWorkspaceController> workspace, qint64 epoch,
                                        QString roomId, QPointer<ImStore> store);
    // The direct chat with an agent for a member card. Fails with StateError "agent direct is
    // unavailable", "agent.direct.ensure returned no room id" or "identity changed while
    // preparing agent direct".
    QCoro::Task<RoomAgentDirectPrepared> prepareAgentDirectChat(QString agentId);
    // Every room of the list, in its order; empty for a store of another session.
    QList<RoomForwardTarget> forwardTargetsFromStore(const ImStore* store) const;

    // --- Notifications.
    QCoro::Task<NotificationOpenResult> openNotificationIntent(NotificationIntent intent,
                                                               qint64 epoch) override;
    void refreshRoomList() override;
    void refreshOnWindowFocus() override;
    // A refresh a window focus started is still running.
    bool focusRefreshInFlight() const { return m_focusRefreshInFlight; }

    // --- People.
    QCoro::Task<QList<ImPersonOption>> searchImPeople(std::shared_ptr<QuorlinIdentityApi> directory,
                                                      QString query);
    QList<ImPersonOption> rememberImPeople(const QList<DirectoryPerson>& rows);
    std::function<QCoro::Task<ImPeoplePage>(std::optional<QString> cursor, int limit)>
    makeBrowseRecentPeople(std::shared_ptr<ImClient> client, QPointer<ImStore> store, qint64 epoch);
    QCoro::Task<QList<ImPersonOption>> recentImPeople(QPointer<ImStore> store,
                                                      std::shared_ptr<ImClient> client);
    QCoro::Task<> startDirectChatWithPrincipal(QString principal);
    QCoro::Task<> composeDirectChat() { return composeHumanConversation(PersonPickerMode::direct); }
    QCoro::Task<> composeGroupChat() { return composeHumanConversation(PersonPickerMode::group); }
    // The picker of one compose run; none without a stored session, client, store or principal.
    std::optional<HomePeoplePicker> makePeoplePicker(PersonPickerMode mode);
    // Fails with ArgumentError "members" for no one or more than 50 people, before any request.
    static QCoro::Task<QString> startResolvedHumanConversation(
        std::function<QCoro::Task<QString>(QString title, QStringList principals)> createGroup,
        std::function<QCoro::Task<QString>(QString principal)> ensureDirect, QList<ImPersonOption> people,
        QString title);
    // 32 lower-case hexadecimal digits of 16 random bytes.
    QString mintGroupRequestId() const;
    bool directChatOpening() const { return m_directChatOpening; }

    // --- Profile and room settings.
    HomeProfileCard profileCard() const;
    const std::optional<QString>& profileAvatarUrl() const { return m_profileAvatarUrl; }
    const std::optional<QString>& profileSignature() const { return m_profileSignature; }
    bool profileAvatarUploading() const { return m_profileAvatarUploading; }
    QCoro::Task<std::optional<QString>> saveProfileSignature(QString text);
    QCoro::Task<std::optional<QString>> uploadProfileAvatar(LocalFile file);
    QCoro::Task<> applyRoomHidden(QPointer<ImStore> store, QString rowId);
    QCoro::Task<> applyRoomSetting(QPointer<ImStore> store, QString rowId, std::optional<bool> muted,
                                   std::optional<bool> pinned);

Q_SIGNALS:
    // The session, its room list or the profile changed: the page shows it afresh.
    void changed();

private:
    // The session.
    qint64 identityEpoch() const;
    std::optional<PrincipalCacheNamespace> principalNamespace() const;
    NotificationCoordinator* notifications() const;
    ViewingFence* fence() const;
    bool mounted() const;
    void rebuild();
    void notice(const QString& text);
    void sendUnreadCount(int count);
    // The new messages of the list, each once, to the host's notifications.
    void announceNewMessages(const ImStore& store, const QList<ConversationRow>& rows);
    void resetProfile();
    void markImUnavailable(qint64 epoch);
    void onImChanged(const QPointer<ImStore>& store, qint64 epoch);
    void onSessionInvalid(const QPointer<ImStore>& store, qint64 epoch);
    QCoro::Task<> dropInvalidSession(QPointer<ImStore> store, qint64 epoch);
    QCoro::Task<> rememberSelf(std::shared_ptr<ImDirectoryStore> directory, qint64 epoch);
    QCoro::Task<> firstLoad(QPointer<ImStore> store, std::shared_ptr<ImClient> client, qint64 epoch,
                            PrincipalCacheNamespace principalNamespace, HomeStepDone ready);
    QCoro::Task<> activatePush(std::shared_ptr<ImClient> client, qint64 epoch,
                               PrincipalCacheNamespace principalNamespace);
    void onRefreshTick(const QPointer<ImStore>& store, qint64 epoch);
    bool isCurrent(const ImStore* store, qint64 epoch) const;

    // Rooms.
    RoomUploadLegs uploadLegs();
    std::unique_ptr<ArtifactPreviewController> makeRoomPreview(const std::shared_ptr<ImClient>& client,
                                                               const QString& roomId) const;

    // Notifications.
    bool notificationCurrent(qint64 epoch, const ImStore* store, const ImClient* client) const;
    QCoro::Task<> focusRefresh(QPointer<ImStore> store);

    // People.
    std::shared_ptr<QuorlinIdentityApi> directoryAccess() const;
    QCoro::Task<> composeHumanConversation(PersonPickerMode mode);
    static QCoro::Task<QString> ensureDirectRoom(std::shared_ptr<ImClient> client, QString principal);
    static QCoro::Task<QString> ensureAgentRoom(std::shared_ptr<ImClient> client, QString agentId);
    QCoro::Task<std::optional<QString>> lookUpRecentPeer(std::shared_ptr<ImClient> client, QString roomId,
                                                         QString self);

    // Profile.
    bool profileCurrent(const ImClient* client, qint64 epoch, const std::optional<QString>& principal) const;
    QCoro::Task<> loadProfile(std::shared_ptr<ImClient> client, qint64 epoch, QString principal);

    HomeMessagingSources m_sources;
    std::optional<ImBootstrapPlan> m_plan;
    std::shared_ptr<ImClient> m_client;
    QPointer<ImStore> m_store;
    QMetaObject::Connection m_storeListener;
    std::shared_ptr<ImReadCursorStore> m_readCursors;
    std::shared_ptr<ImDirectoryStore> m_directory;
    QPointer<ImRoomReadCoordinator> m_readCoordinator;
    std::optional<ImFileCacheAccess> m_fileCacheAccess;
    QPointer<DesktopImWorkspaceController> m_workspace;
    std::unique_ptr<Timer> m_refreshTimer;
    NewMessageAnnouncer m_announcer;
    HomeStepDone m_ready;
    std::optional<RoomUploadClients> m_uploadClients;

    std::optional<QString> m_profileAvatarUrl;
    std::optional<QString> m_profileSignature;
    bool m_profileAvatarUploading = false;

    bool m_focusRefreshInFlight = false;
    std::optional<QDateTime> m_lastFocusRefreshAt;
    bool m_directChatOpening = false;
};

} // namespace vandrel
