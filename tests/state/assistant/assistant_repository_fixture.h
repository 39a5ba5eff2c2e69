#pragma once

#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "state/assistant/assistant_repository.h"
#include "test_wait.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Shared by the assistant repository's test files.
namespace vandrel::testing::assistant {

// An artifact access that only counts its closes (and can fail them).
class RecordingArtifactAccess final : public ArtifactAccess {
public:
    int closeCount = 0;
    bool failClose = false;

    ArtifactContractSnapshot contract() const override { return ArtifactContractSnapshot::empty(); }
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override
    {
        return UnavailableArtifactAccess::instance()->resolve(std::move(request));
    }
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override
    {
        return UnavailableArtifactAccess::instance()->prepareUpload(std::move(request));
    }
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override
    {
        return UnavailableArtifactAccess::instance()->uploadBytes(std::move(request));
    }
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override
    {
        return UnavailableArtifactAccess::instance()->finalizeUpload(std::move(request));
    }
    QCoro::Task<void> discardDraftUpload() override
    {
        return UnavailableArtifactAccess::instance()->discardDraftUpload();
    }
    QCoro::Task<void> close() override
    {
        ++closeCount;
        if (failClose)
            throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
        return readyVoidArtifactTask();
    }

private:
    static QCoro::Task<void> readyVoidArtifactTask() { co_return; }
};

// A repository over a fake provider, a real history store in a scratch folder and a registry
// whose open leases the tests read.
struct RepositoryKit {
    explicit RepositoryKit(
        std::shared_ptr<FakeAssistantService> provider = std::make_shared<FakeAssistantService>(),
        std::chrono::milliseconds timeout = std::chrono::seconds(180),
        AssistantRepository::RemoteHistorySync sync = {})
        : service(std::move(provider))
        , store(std::make_shared<JsonAssistantHistoryStore>(assistantTestNamespace()))
        , artifacts(std::make_shared<RecordingArtifactAccess>())
        , repository(service, registry, store, timeout, artifacts, std::move(sync))
    {
    }

    // Closes the repository, as its owner does, so no provider call outlives the test.
    ~RepositoryKit()
    {
        try {
            awaitTask(repository.close());
            FakeClock::settle();
        } catch (...) {
            qWarning("repository did not close");
        }
    }

    // Starts `task` and lets everything that can run now run.
    template <typename T> std::shared_ptr<vandrel::testing::detail::TaskOutcome<T>> start(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<vandrel::testing::detail::TaskOutcome<T>>();
        vandrel::testing::detail::collectOutcome(std::move(task), outcome);
        FakeClock::settle();
        return outcome;
    }

    FakeClock clock;
    ScopedClock clockScope{clock};
    AssistantScratchRoot root;
    ActivityRegistry registry;
    std::shared_ptr<FakeAssistantService> service;
    std::shared_ptr<JsonAssistantHistoryStore> store;
    std::shared_ptr<RecordingArtifactAccess> artifacts;
    AssistantRepository repository;
};

// The failure a finished outcome holds, or none.
template <typename T>
std::optional<AssistantException> repositoryFailureOf(const vandrel::testing::detail::TaskOutcome<T>& outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AssistantException& e) {
        return e;
    } catch (...) {
    }
    return AssistantException(AssistantErrorKind::unknown, true); // stands out: never thrown as such here
}

} // namespace vandrel::testing::assistant
