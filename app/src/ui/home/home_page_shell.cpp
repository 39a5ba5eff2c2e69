// What the home page gives the desktop shell of the signed-in identity.

#include "ui/home/home_page_state.h"

#include "net/im/im_client.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "state/assistant/assistant_controller.h"
#include "state/home/home_messaging_session.h"
#include "state/roomlist/im_store.h"

namespace vandrel {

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
    m_shellInputs->setValues(std::move(values));
}

} // namespace vandrel
