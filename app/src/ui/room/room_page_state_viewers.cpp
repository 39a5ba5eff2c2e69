// What the room page opens over itself: the viewer of a forwarded bundle and the room picker
// of a forward.
#include "state/room/room_chat_controller.h"
#include "ui/room/room_info_state.h"
#include "ui/room/room_page_state.h"
#include "ui/room/room_row_rules.h"

#include "base/platform/guarded_start.h"
#include "ui/filedialog/desktop_file_dialog.h"

namespace vandrel {

namespace {

// Opens the bundle viewer, the room picker and the sender's card over the page, and carries out
// what the reader picks on the card. Viewer and card start from a row's identity key, resolved to
// the drawn row and then to the controller's current one. The card runs as a coroutine that
// gathers its inputs, waits for a result, and acts only if page and room are still the same. The
// avatar steps get callbacks built on guarded pointers, because they can outlast the page.
QCoro::Task<bool> confirmAgentAvatarRestore(QPointer<RoomMemberProfilePresenter> presenter, bool desktop)
{
    if (!presenter)
        co_return false;
    const bool yes = co_await presenter->confirmRestore(desktop);
    co_return yes;
}

} // namespace

void RoomPageState::openBundle(const QString& identityKey)
{
    if (m_disposed || m_multiSelecting || !m_controller)
        return;
    // The tap is checked against the room as it stands now: a recalled or withheld card opens
    // nothing.
    const std::optional<RoomChatRow> drawn = m_links->drawnRow(identityKey);
    const std::optional<RoomChatRow> fresh = drawn ? freshRow(*drawn) : std::nullopt;
    // The message id is tested here because the loader below dereferences it; a row without bundle
    // data stops here too.
    if (!fresh || !fresh->msgId || !roomBundleMetaOf(*fresh))
        return;
    guardedStart(m_bundleViewer->show(m_controller->bundleDetailLoader(*fresh->msgId), m_embedded),
                 "room.bundle-viewer");
}

QCoro::Task<bool> RoomPageState::runRoomPicker(RoomPickerOptions options)
{
    if (m_disposed)
        co_return false;
    // Overrides whatever the caller set, so the picker always takes the page's own layout. A
    // disposed page answers false without showing anything.
    options.desktop = m_embedded;
    co_return co_await m_roomPicker->show(std::move(options));
}

void RoomPageState::openSenderProfile(const QString& identityKey)
{
    if (m_disposed || m_multiSelecting || !m_controller)
        return;
    const std::optional<RoomChatRow> drawn = m_links->drawnRow(identityKey);
    const std::optional<RoomChatRow> fresh = drawn ? freshRow(*drawn) : std::nullopt;
    if (!fresh)
        return;
    std::optional<RoomSenderProfile> profile = senderProfileOf(*fresh);
    if (!profile)
        return;
    // The profile moves into the coroutine, which needs it after the card closes, long after this
    // method has returned.
    guardedStart(runSenderProfile(std::move(*profile)), "room.sender-profile");
}

RoomAgentAvatarScreen RoomPageState::agentAvatarScreen()
{
    const QPointer<RoomPageState> self(this);
    RoomAgentAvatarScreen screen;
    screen.desktop = m_embedded;
    screen.filePanel = desktopOpenFilesPanel(QPointer<QQuickItem>(m_list));
    // Turns false once the page is destroyed or disposed, so a running avatar change can tell that
    // its screen has gone.
    screen.shown = [self] { return self && !self->m_disposed; };
    screen.showError = [self](const QString& text) {
        if (self)
            self->m_memberProfile->showAvatarError(text);
    };
    screen.clearError = [self] {
        if (self)
            self->m_memberProfile->clearAvatarError();
    };
    const QPointer<RoomMemberProfilePresenter> presenter(m_memberProfile);
    // Copied so that confirmRestore does not need the page: it holds only this flag and the
    // guarded presenter, and a destroyed presenter counts as a refusal.
    const bool desktop = m_embedded;
    screen.confirmRestore = [presenter, desktop] { return confirmAgentAvatarRestore(presenter, desktop); };
    return screen;
}

QCoro::Task<> RoomPageState::runSenderProfile(RoomSenderProfile profile)
{
    const QPointer<RoomPageState> self(this);
    // Remembers the room the card was opened in, to be compared with the page's room once the card
    // closes.
    const QPointer<RoomChatController> controller(m_controller);
    RoomMemberProfileInputs inputs{.principal = profile.principal,
                                   .displayName = profile.displayName,
                                   .avatarUrl = profile.avatarUrl,
                                   .signature = profile.signature,
                                   .roleLabel = profile.roleLabel,
                                   .desktop = profile.desktop,
                                   .isAgent = profile.isAgent,
                                   .canMessage = profile.canMessage,
                                   .canPreviewAvatar = profile.isOtherMember,
                                   .canManageAgentAvatar = profile.canChangeAvatar,
                                   .agentAvatarCustomized = profile.agentAvatarCustomized};
    // The directory names the colleague's department; an agent still offered may be messaged.
    if (m_people) {
        // May be empty, in which case the card gets neither the people search nor the agent list.
        const std::optional<HomePeoplePicker> picker = m_people->makePicker();
        if (picker && roomIsHumanPrincipal(profile.principal))
            inputs.searchPeople = picker->searchPeople;
        // The agent list and the chat preparation are set together or not at all, so the card
        // never receives a list of agents without the means to open a chat with one.
        if (picker && picker->agentList && profile.offersAgentDirectChat
            && m_people->prepareAgentDirectChat()) {
            inputs.listAgents = roomSharedAgentLoader(picker->agentList);
            inputs.prepareAgentDirectChat = m_people->prepareAgentDirectChat();
        }
    }
    const std::optional<RoomMemberProfileResult> result = co_await m_memberProfile->show(std::move(inputs));
    // The page is tested first, since the other checks read its members. A card closed without a
    // result, or a page that has moved to another room, ends here, so no action reaches the wrong
    // room.
    if (!self || self->m_disposed || !result || self->m_controller != controller)
        co_return;
    // A prepared chat takes precedence over an action. Its outcome is not used, and the method
    // ends whether or not it opened.
    if (result->prepared) {
        if (result->prepared->open) {
            const bool opened = co_await result->prepared->open();
            Q_UNUSED(opened);
        }
        co_return;
    }
    if (!result->action)
        co_return;
    switch (*result->action) {
    case RoomMemberProfileAction::message:
        Q_EMIT self->directChatRequested(profile.principal);
        // Directly connected slots run inside the emit above and may destroy the page, so it is
        // tested again before its members are used.
        if (self && self->m_people)
            self->m_people->openDirectChat(profile.principal);
        break;
    case RoomMemberProfileAction::changeAgentAvatar:
        // The avatar calls need the member entry, so a profile without one does nothing. The
        // screen is built before this await suspends, while the page is still known to exist.
        if (profile.member)
            co_await changeRoomAgentAvatar(controller, *profile.member, self->agentAvatarScreen());
        break;
    case RoomMemberProfileAction::restoreAgentAvatar:
        if (profile.member)
            co_await restoreRoomAgentAvatar(controller, *profile.member, self->agentAvatarScreen());
        break;
    case RoomMemberProfileAction::promote:
    case RoomMemberProfileAction::demote:
    case RoomMemberProfileAction::remove:
        // The sender's card offers no group management; the room information page does.
        break;
    }
}

} // namespace vandrel
