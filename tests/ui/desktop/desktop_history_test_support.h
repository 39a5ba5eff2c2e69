/*
 * Builds conversations with chosen local times, puts them on a fake server and opens a history
 * object over a controller that reads from it. The clock and the server's list are set before the
 * controller opens, and the shell inputs are filled before the history receives them. Tests pass
 * their tasks to run(), which waits for the task and then for file work.
 */
#pragma once

// The assistant sidebar's tests: a history object over a real assistant controller whose
// provider keeps conversations on a fake server, on a clock at local noon of 2026-03-14.
#include "state/assistant/assistant_controller_fixture.h"
#include "ui/desktop/desktop_assistant_history.h"
#include "ui/desktop/desktop_shell_inputs.h"

#include <memory>

namespace vandrel::testing::history {

// Microseconds since the epoch of a local time.
inline qint64 historyLocalMicros(const QDateTime& local) { return local.toMSecsSinceEpoch() * 1000; }

inline const QDate& historyToday()
{
    static const QDate today(2026, 3, 14);
    return today;
}

inline AssistantConversation historyConversation(const QString& id, const QString& title,
                                                 const QDateTime& updated,
                                                 std::optional<QDateTime> archived = std::nullopt)
{
    // Times are stored in microseconds, so both go through the same conversion as the update time
    // here.
    AssistantConversation conversation =
        assistant::assistantStateConversation(id, historyLocalMicros(updated));
    conversation.title = title;
    if (archived)
        conversation.archivedAt = historyLocalMicros(*archived);
    return conversation;
}

struct HistoryKit {
    std::shared_ptr<FakeRemoteAssistantService> remote = std::make_shared<FakeRemoteAssistantService>();
    // Takes the service when the members are initialised, so `remote` must stay declared above it.
    assistant::ControllerKit assistant{remote};
    DesktopShellInputs inputs;
    std::unique_ptr<DesktopAssistantHistory> history;

    explicit HistoryKit(QList<AssistantConversation> conversations)
    {
        // A QDateTime without a zone is local time, matching the local times conversations are
        // built from.
        assistant.clock.setNow(QDateTime(historyToday(), QTime(12, 0)));
        remote->serverConversations = std::move(conversations);
        assistant.open();
        DesktopShellInputs::Values given;
        given.assistantController = assistant.controller.get();
        given.displayName = QStringLiteral("林晓");
        given.accountLabel = QStringLiteral("CRM · 杭州总店");
        inputs.setValues(given);
        history = std::make_unique<DesktopAssistantHistory>();
        history->setInputs(&inputs);
    }
    ~HistoryKit()
    {
        // The history goes first, while the inputs and the controller it points to still exist;
        // work it leaves queued then runs before they are destroyed.
        history.reset();
        FakeClock::settle();
    }

    AssistantController& controller() { return *assistant.controller; }
    void run(QCoro::Task<> task)
    {
        awaitTask(std::move(task));
        assistant.settleFiles();
    }
};

} // namespace vandrel::testing::history
