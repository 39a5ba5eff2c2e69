// What the home page gives the desktop shell of the signed-in identity.

#include "ui/home/home_page_state.h"

#include "state/assistant/assistant_binding_coordinator.h"
#include "state/assistant/assistant_controller.h"

namespace vandrel {

void HomePageState::syncShellInputs()
{
    if (!m_shellInputs)
        return;
    DesktopShellInputs::Values values;
    if (m_screen == kSignedInScreen) {
        if (m_assistantBinding)
            values.assistantController = m_assistantBinding->controller().get();
        values.displayName = displayName();
        values.accountLabel = accountLabel();
        values.assistantSubtitle = workspaceTitle();
        values.showQuickStarts =
            !(m_identity.providerContext && m_identity.providerContext->usesCrmRuntime());
        values.signOutAvailable = canSignOut();
    }
    // The messaging workspace, its rows and its restoring state come with the messaging
    // session; without one the shell has no messages mode.
    values.workspaceSelection = m_workspaceSelection;
    values.viewingFence = m_viewingFence;
    values.sidebarWidthStore = m_sidebarWidthStore;
    m_shellInputs->setValues(std::move(values));
}

} // namespace vandrel
