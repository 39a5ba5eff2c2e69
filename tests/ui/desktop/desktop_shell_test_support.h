#pragma once

// What the desktop shell's tests share: a shell state over a real assistant controller, the
// page's viewing fence and workspace selection, a sidebar width file in a scratch folder, and
// an optional messaging workspace, all on a fake clock.
#include "state/assistant/assistant_controller_fixture.h"
#include "state/desktop/desktop_sidebar_width.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/viewing_fence.h"
#include "state/room/room_chat_controller.h"
#include "test_wait.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/desktop/desktop_shell_state.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vandrel::testing::shell {

inline QByteArray shellWidthFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A messaging workspace without rooms: enough for the shell's modes and the fence.
inline std::unique_ptr<DesktopImWorkspaceController> emptyShellWorkspace(ViewingFence* fence)
{
    return std::make_unique<DesktopImWorkspaceController>(
        [](const ImRoomSummary&) { return std::unique_ptr<RoomChatController>(); }, nullptr, fence);
}

struct ShellKit {
    assistant::ControllerKit assistant;
    QTemporaryDir documents;
    ViewingFence fence;
    DesktopWorkspaceSelectionController selection;
    std::shared_ptr<DesktopSidebarWidthStore> widthStore =
        std::make_shared<DesktopSidebarWidthStore>(documents.path());
    DesktopShellInputs inputs;
    std::unique_ptr<DesktopImWorkspaceController> workspace;
    std::unique_ptr<DesktopShellState> state;

    explicit ShellKit(qreal availableWidth = 1200, bool withWorkspace = false, bool start = true,
                      std::shared_ptr<ArtifactAccess> artifactAccess = nullptr)
    {
        assistant.artifactAccess = std::move(artifactAccess);
        assistant.open();
        if (withWorkspace)
            workspace = emptyShellWorkspace(&fence);
        inputs.setValues(values());
        state = std::make_unique<DesktopShellState>();
        state->setInputs(&inputs);
        state->setAvailableWidth(availableWidth);
        if (start)
            startShell();
    }
    ~ShellKit()
    {
        state.reset();
        FakeClock::settle();
        drainEvents();
    }

    // The inputs the home page gives, as they stand in this kit.
    DesktopShellInputs::Values values() const
    {
        DesktopShellInputs::Values given;
        given.assistantController = assistant.controller.get();
        given.displayName = QStringLiteral("林晓");
        given.accountLabel = QStringLiteral("CRM · 杭州总店");
        given.assistantSubtitle = QStringLiteral("AI 助手");
        given.showQuickStarts = false;
        given.imWorkspace = workspace.get();
        given.workspaceSelection = const_cast<DesktopWorkspaceSelectionController*>(&selection);
        given.viewingFence = const_cast<ViewingFence*>(&fence);
        given.sidebarWidthStore = widthStore;
        given.signOutAvailable = true;
        return given;
    }
    void give(const DesktopShellInputs::Values& given) { inputs.setValues(given); }

    // The shell is shown; its stored width has been read.
    void startShell()
    {
        state->componentComplete();
        settle();
    }
    // Lets queued steps, file work on the thread pool and coroutines end.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            FakeClock::settle();
            drainEvents();
            QTest::qWait(20);
        }
    }
    QByteArray widthFile() const { return shellWidthFileBytes(widthStore->filePath()); }
    // Waits (the thread pool writes) for the width file to hold `bytes` (empty: no file).
    [[nodiscard]] bool waitForWidthFile(const QByteArray& bytes) const
    {
        return waitFor([this, &bytes] { return shellWidthFileBytes(widthStore->filePath()) == bytes; });
    }
};

} // namespace vandrel::testing::shell
