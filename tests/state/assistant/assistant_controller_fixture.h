#pragma once

#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "state/assistant/assistant_controller.h"
#include "test_wait.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTest>

#include <QCoroSignal>

#include <chrono>
#include <memory>
#include <optional>

// Shared by the assistant controller's test files.
namespace vandrel::testing::assistant {

// A history file whose loads or saves wait until the test lets them go on.
class HeldAssistantHistoryStore final : public JsonAssistantHistoryStore {
public:
    using JsonAssistantHistoryStore::JsonAssistantHistoryStore;

    std::shared_ptr<AssistantRaceGate> loadGate;
    std::shared_ptr<AssistantRaceGate> saveGate;
    // Saves and loads let go and still under way (their file work runs on the thread pool).
    int busy = 0;
    // Saves asked for.
    int saves = 0;
    int saveCount() const { return saves; }

    QCoro::Task<AssistantStoreResult> save(QList<AssistantConversation> conversations) override
    {
        ++saves;
        co_await waitHeld(saveGate);
        ++busy;
        AssistantStoreResult result = co_await JsonAssistantHistoryStore::save(std::move(conversations));
        --busy;
        co_return result;
    }
    QCoro::Task<AssistantLoadResult> load() override
    {
        co_await waitHeld(loadGate);
        ++busy;
        AssistantLoadResult result = co_await JsonAssistantHistoryStore::load();
        --busy;
        co_return result;
    }

private:
    static QCoro::Task<> waitHeld(std::shared_ptr<AssistantRaceGate> gate)
    {
        if (gate && !gate->hasEnded())
            co_await qCoro(gate.get(), &AssistantRaceGate::ended);
    }
};

// A controller over a scripted provider, a real history file in a scratch folder and a clock
// that stands at 2026-03-14T02:00:00Z until a test moves it.
struct ControllerKit {
    explicit ControllerKit(
        std::shared_ptr<FakeAssistantService> provider = std::make_shared<FakeAssistantService>())
        : service(std::move(provider))
        , store(std::make_shared<HeldAssistantHistoryStore>(assistantTestNamespace()))
    {
    }

    ~ControllerKit()
    {
        if (controller) {
            controller->dispose();
            try {
                awaitTask(controller->drain());
            } catch (...) {
                qWarning("controller did not drain");
            }
        }
        FakeClock::settle();
    }

    // Builds the controller and lets its first load finish.
    AssistantController& open()
    {
        build();
        awaitTask(controller->initialization());
        FakeClock::settle();
        return *controller;
    }

    // Builds the controller with its first load held until the returned gate ends.
    std::shared_ptr<AssistantRaceGate> openWithTheLoadHeld()
    {
        store->loadGate = std::make_shared<AssistantRaceGate>();
        build();
        return store->loadGate;
    }

    void build()
    {
        repository = std::make_shared<AssistantRepository>(service, registry, store,
                                                           std::chrono::seconds(180), artifactAccess);
        controller = std::make_unique<AssistantController>(registry, assistantTestNamespace().subject(),
                                                           BusinessProviderCode::pellum, repository);
    }

    template <typename T> std::shared_ptr<vandrel::testing::detail::TaskOutcome<T>> begin(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<vandrel::testing::detail::TaskOutcome<T>>();
        vandrel::testing::detail::collectOutcome(std::move(task), outcome);
        settleFiles();
        return outcome;
    }

    // Runs what is queued and lets the history file work under way end, so the step a test
    // began has gone as far as it goes without the provider or the clock.
    void settleFiles()
    {
        FakeClock::settle();
        if (!waitFor([this] { return store->busy == 0; }))
            qWarning("the history file work did not end");
        FakeClock::settle();
    }

    AssistantMessage reply() const { return controller->currentMessages().last(); }

    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(2, 0), Qt::UTC)};
    ScopedClock clockScope{clock};
    AssistantScratchRoot root;
    ActivityRegistry registry;
    std::shared_ptr<FakeAssistantService> service;
    std::shared_ptr<HeldAssistantHistoryStore> store;
    std::shared_ptr<AssistantRepository> repository;
    std::unique_ptr<AssistantController> controller;
    // The provider's artifact access; none stands for a provider without artifacts.
    std::shared_ptr<ArtifactAccess> artifactAccess;
};

inline QString controllerGoldenPath(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("data/") + name);
}

// `count` completed messages of one conversation, one microsecond apart.
inline QList<AssistantMessage> controllerMessages(const QString& conversationId, int count, qint64 start)
{
    QList<AssistantMessage> messages;
    for (int i = 0; i < count; ++i) {
        const bool question = i % 2 == 0;
        messages.append(AssistantMessage{
            .id = conversationId + QStringLiteral("-m") + QString::number(1000 + i),
            .conversationId = conversationId,
            .role = question ? AssistantMessageRole::user : AssistantMessageRole::assistant,
            .markdown = QStringLiteral("第 %1 条").arg(i),
            .status = AssistantMessageStatus::completed,
            .createdAt = start + i,
            .requestId = question ? std::nullopt : std::optional<QString>(QStringLiteral("request-1-1"))});
    }
    return messages;
}

} // namespace vandrel::testing::assistant
