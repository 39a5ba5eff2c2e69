// What the home page gives the desktop shell of the signed-in identity.

#include "ui/home/home_page_state.h"

#include "net/im/im_client.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "state/assistant/assistant_controller.h"
#include "state/home/home_assistant_wiring.h"
#include "state/home/home_messaging_session.h"
#include "state/roomlist/im_store.h"

#include "base/errors.h"

namespace vandrel {

namespace {

// The profile card's operations reach the session that is current when they run; one that has
// ended refuses them.
QCoro::Task<std::optional<QString>> saveSignatureThroughSession(QPointer<HomeMessagingWiring> wiring,
                                                                QString text)
{
    if (!wiring)
        throw StateError(QStringLiteral("messaging session ended"));
    co_return co_await wiring->saveProfileSignature(std::move(text));
}

QCoro::Task<std::optional<QString>> uploadAvatarThroughSession(QPointer<HomeMessagingWiring> wiring,
                                                               LocalFile file)
{
    if (!wiring)
        co_return std::nullopt;
    co_return co_await wiring->uploadProfileAvatar(std::move(file));
}

} // namespace

void HomePageState::syncShellInputs()
{
    if (!m_shellInputs || m_disposed)
        return;
    DesktopShellInputs::Values values;
    if (m_screen == kSignedInScreen) {
        const bool crm = m_identity.providerContext && m_identity.providerContext->usesCrmRuntime();
        if (m_assistantBinding)
            values.assistantController = m_assistantBinding->controller().get();
        values.displayName = displayName();
        values.accountLabel = accountLabel();
        values.assistantSubtitle = workspaceTitle();
        values.showQuickStarts = !crm;
        if (m_assistantWiring && m_identity.providerContext)
            values.prompts = m_assistantWiring->assistantPromptsFor(*m_identity.providerContext);
        values.signOutAvailable = canSignOut();
        // A restored CRM session is shown while the identity service has not confirmed it yet.
        values.messagesRestoring = crm && m_identity.storedSession && !m_identity.confirmedMe;
        if (m_identity.confirmedMe)
            values.staffId = m_identity.confirmedMe->principal.staffId;
        if (m_messagingWiring) {
            // The workspace exists only for a CRM identity whose messaging plan carries its
            // principal; the rows, loading state and error come with the session's room list.
            values.imWorkspace = m_messagingWiring->workspace();
            values.avatarUrl = m_messagingWiring->profileAvatarUrl();
            // A stored session, its client and room list, and a principal: the picker can start
            // conversations.
            const bool canCompose = m_identity.storedSession && m_messagingWiring->client()
                                    && m_messagingWiring->store() && m_messagingWiring->selfPrincipal();
            values.composeDirectChatAvailable = canCompose;
            values.composeGroupChatAvailable = canCompose;
            values.directory = m_messagingWiring->directory();
            // The messaging client answers for the artifacts of its rooms.
            values.messageArtifactClient = m_messagingWiring->client();
            if (const ImStore* store = m_messagingWiring->store()) {
                values.retryRoomsAvailable = true;
                values.roomSettingsAvailable = true;
                values.conversationRows = m_messagingWiring->conversationRows();
                values.roomsLoading = !store->lastRefreshAt() && !store->lastError();
                if (store->lastError())
                    values.roomsErrorText = QStringLiteral("消息加载失败，请重试");
            }
        }
    }
    values.lifecycle = m_lifecycle;
    values.workspaceSelection = m_workspaceSelection;
    values.viewingFence = m_viewingFence;
    values.sidebarWidthStore = m_sidebarWidthStore;
    values.fileDesktop = m_fileDesktop;
    m_shellInputs->setValues(std::move(values));

    // The profile card: offered whenever the identity has a messaging client.
    std::optional<DesktopProfileValues> profile;
    DesktopProfileActions profileActions;
    if (m_screen == kSignedInScreen && m_messagingWiring && m_messagingWiring->client()) {
        const HomeProfileCard card = m_messagingWiring->profileCard();
        profile = DesktopProfileValues{.displayName = card.displayName,
                                       .accountLabel = card.accountLabel,
                                       .department = card.department,
                                       .avatarUrl = card.avatarUrl,
                                       .signature = card.signature};
        const QPointer<HomeMessagingWiring> wiring(m_messagingWiring);
        if (card.canUploadAvatar)
            profileActions.uploadAvatar = [wiring](LocalFile file) {
                return uploadAvatarThroughSession(wiring, std::move(file));
            };
        if (card.canSaveSignature)
            profileActions.saveSignature = [wiring](QString text) {
                return saveSignatureThroughSession(wiring, std::move(text));
            };
    }
    m_shellInputs->setProfile(std::move(profile), std::move(profileActions));
}

} // namespace vandrel
