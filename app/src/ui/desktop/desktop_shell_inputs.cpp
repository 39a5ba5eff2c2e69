/*
 * Holds one snapshot of values for the desktop shell and turns the shell's commands into signals.
 * setValues and setProfile compare new data with the held copy and notify only on a difference, so
 * a caller may push unchanged data freely. The commands change nothing here: each looks at a flag
 * or pointer in the current snapshot and either emits its request signal or returns silently. The
 * profile and the room people access have signals of their own, so a change there does not emit
 * changed.
 */
#include "ui/desktop/desktop_shell_inputs.h"

#include "state/assistant/assistant_controller.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/viewing_fence.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include <utility>

namespace vandrel {

// Every field of Values takes part. A field added there must be added here too, or setValues would
// swallow a change in that field alone. Pointers compare by address, so a change inside a
// pointed-to object is no difference.
bool DesktopShellInputs::Values::operator==(const Values& other) const
{
    return assistantController == other.assistantController && displayName == other.displayName
           && accountLabel == other.accountLabel && assistantSubtitle == other.assistantSubtitle
           && showQuickStarts == other.showQuickStarts && imWorkspace == other.imWorkspace
           && messagesRestoring == other.messagesRestoring && conversationRows == other.conversationRows
           && roomsLoading == other.roomsLoading && roomsErrorText == other.roomsErrorText
           && workspaceSelection == other.workspaceSelection && viewingFence == other.viewingFence
           && sidebarWidthStore == other.sidebarWidthStore && signOutAvailable == other.signOutAvailable
           && avatarUrl == other.avatarUrl && staffId == other.staffId
           && composeDirectChatAvailable == other.composeDirectChatAvailable
           && composeGroupChatAvailable == other.composeGroupChatAvailable
           && retryRoomsAvailable == other.retryRoomsAvailable
           && roomSettingsAvailable == other.roomSettingsAvailable && lifecycle == other.lifecycle
           && directory == other.directory && messageArtifactClient == other.messageArtifactClient
           && fileDesktop == other.fileDesktop && prompts == other.prompts;
}

DesktopShellInputs::DesktopShellInputs(QObject* parent)
    : QObject(parent)
{
}

void DesktopShellInputs::setValues(Values values)
{
    if (values == m_values)
        return;
    m_values = std::move(values);
    Q_EMIT changed();
}

void DesktopShellInputs::setProfile(std::optional<DesktopProfileValues> profile,
                                    DesktopProfileActions actions)
{
    // Replaced before the comparison, so new callbacks take effect even when the profile is equal
    // and no signal follows.
    m_profileActions = std::move(actions);
    if (profile == m_profile)
        return;
    m_profile = std::move(profile);
    Q_EMIT profileChanged();
}

void DesktopShellInputs::composeDirectChat()
{
    if (m_values.composeDirectChatAvailable)
        Q_EMIT composeDirectChatRequested();
}

void DesktopShellInputs::composeGroupChat()
{
    if (m_values.composeGroupChatAvailable)
        Q_EMIT composeGroupChatRequested();
}

void DesktopShellInputs::retryRooms()
{
    if (m_values.retryRoomsAvailable)
        Q_EMIT retryRoomsRequested();
}

void DesktopShellInputs::setRoomPinned(const QString& rowId, bool pinned)
{
    if (m_values.roomSettingsAvailable)
        Q_EMIT roomPinRequested(rowId, pinned);
}

void DesktopShellInputs::setRoomMuted(const QString& rowId, bool muted)
{
    if (m_values.roomSettingsAvailable)
        Q_EMIT roomMuteRequested(rowId, muted);
}

void DesktopShellInputs::hideRoom(const QString& rowId)
{
    if (m_values.roomSettingsAvailable)
        Q_EMIT roomHideRequested(rowId);
}

void DesktopShellInputs::unhideRoom(const QString& roomId)
{
    // Unlike pin, mute and hide, this needs only a workspace, not roomSettingsAvailable, and it
    // takes the bare room id instead of a row id.
    if (m_values.imWorkspace)
        Q_EMIT roomUnhideRequested(roomId);
}

void DesktopShellInputs::setRoomPeople(RoomPeopleAccess* people)
{
    if (m_roomPeople == people)
        return;
    m_roomPeople = people;
    Q_EMIT roomPeopleChanged();
}

} // namespace vandrel
