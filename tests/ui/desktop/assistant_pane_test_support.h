#pragma once

// What the assistant pane's tests share: a real assistant controller over a scripted provider
// whose artifact access takes uploads (behind the session guard the home page puts around it),
// the shell's inputs naming it, scratch files to attach, all on a fake clock.
#include "state/assistant/assistant_controller_fixture.h"
#include "state/assistant/assistant_draft_artifact_access.h"
#include "test_wait.h"
#include "ui/desktop/desktop_shell_inputs.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace vandrel::testing::pane {

// The seven built-in prompts and `extra` more of the provider's own.
inline QList<AssistantPrompt> paneTestPrompts(int extra = 0)
{
    QList<AssistantPrompt> prompts{
        {QStringLiteral("weekly_assortment_adjustment"), QStringLiteral("货盘调整"),
         QStringLiteral("货盘？")},
        {QStringLiteral("priority_customers"), QStringLiteral("优质客户"), QStringLiteral("客户？")},
        {QStringLiteral("employee_service_issues"), QStringLiteral("员工分析"), QStringLiteral("员工？")},
        {QStringLiteral("monthly_sales_trend"), QStringLiteral("销售趋势"), QStringLiteral("销售？")},
        {QStringLiteral("declining_stores"), QStringLiteral("门店表现"), QStringLiteral("门店？")},
        {QStringLiteral("product_sell_through"), QStringLiteral("畅滞销款"), QStringLiteral("款式？")},
        {QStringLiteral("inventory_risk"), QStringLiteral("库存风险"), QStringLiteral("库存？")},
    };
    for (int i = 0; i < extra; ++i)
        prompts.append({QStringLiteral("custom_%1").arg(i), QStringLiteral("自定义"),
                        QStringLiteral("自定义问题 %1").arg(i)});
    return prompts;
}

struct PaneKit {
    explicit PaneKit(bool uploads = true)
        : service(std::make_shared<FakeAssistantService>())
        , store(std::make_shared<JsonAssistantHistoryStore>(assistant::assistantTestNamespace()))
        , access(std::make_shared<assistant::DraftArtifactAccess>())
    {
        if (!uploads)
            access->contractValue = ArtifactContractSnapshot::create(2, std::nullopt);
        auto guarded = std::make_shared<SessionGuardedArtifactAccess>(
            access, [current = sessionCurrent] { return *current; });
        repository = std::make_shared<AssistantRepository>(service, registry, store,
                                                           std::chrono::seconds(180), guarded);
        controller = std::make_unique<AssistantController>(
            registry, assistant::assistantTestNamespace().subject(), BusinessProviderCode::crm, repository);
        awaitTask(controller->initialization());
        FakeClock::settle();
        inputs.setValues(values());
    }

    ~PaneKit()
    {
        controller->dispose();
        try {
            awaitTask(controller->drain());
        } catch (...) {
            qWarning("controller did not drain");
        }
        FakeClock::settle();
    }

    DesktopShellInputs::Values values() const
    {
        DesktopShellInputs::Values given;
        given.assistantController = controller.get();
        given.assistantSubtitle = QStringLiteral("服装门店的经营助手");
        given.showQuickStarts = true;
        given.prompts = paneTestPrompts();
        return given;
    }

    // A file of `size` bytes in the scratch folder (`announced` bytes as the picker reports it,
    // the same by default).
    LocalFile file(const QString& name, qint64 size, qint64 announced = -1)
    {
        const QString path = files.filePath(name);
        assistant::assistantWriteFile(path, QByteArray(size, 'x'));
        return LocalFile{.path = path,
                         .name = name,
                         .size = announced >= 0 ? announced : size,
                         .mime = QStringLiteral("text/csv")};
    }

    // Lets the uploads and the history saves under way end.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            FakeClock::settle();
            drainEvents();
            QTest::qWait(20);
        }
    }

    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(2, 0), Qt::UTC)};
    ScopedClock clockScope{clock};
    assistant::AssistantScratchRoot root;
    QTemporaryDir files;
    ActivityRegistry registry;
    std::shared_ptr<bool> sessionCurrent = std::make_shared<bool>(true);
    std::shared_ptr<FakeAssistantService> service;
    std::shared_ptr<JsonAssistantHistoryStore> store;
    std::shared_ptr<assistant::DraftArtifactAccess> access;
    std::shared_ptr<AssistantRepository> repository;
    std::unique_ptr<AssistantController> controller;
    DesktopShellInputs inputs;
};

} // namespace vandrel::testing::pane
