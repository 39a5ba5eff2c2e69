#pragma once

#include "net/artifact/artifact_access.h"
#include "records/assistant/assistant_contract.h"
#include "records/assistant/assistant_models.h"
#include "state/assistant/assistant_service.h"
#include "state/assistant/json_assistant_history_store.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;

// The one way from an identity's assistant controller to everything behind it: the bound
// provider service, the history file, the optional server-history sync and the artifact
// access. Provider calls run under a time-out and an activity lease (a software update waits
// for a question in flight); answers are checked against their questions; every failure
// becomes an AssistantException or a store result. One per assistant binding; closed for good
// by close().
class AssistantRepository {
public:
    // Answers the server's conversations for the local ones' identities, or none.
    using RemoteHistorySync = std::function<QCoro::Task<std::optional<QList<AssistantConversation>>>(
        QHash<QString, AssistantHistoryIdentity>)>;

    // The longest a server-history sync may take before the file's history is used alone.
    static constexpr std::chrono::milliseconds kRemoteSyncLimit{20000};
    // The most input artifacts one question may carry.
    static constexpr int kMaxInputArtifacts = 3;

    // A null artifact access stands for a provider without artifacts (UnavailableArtifactAccess).
    AssistantRepository(std::shared_ptr<AssistantService> service, ActivityRegistry& activityRegistry,
                        std::shared_ptr<JsonAssistantHistoryStore> historyStore,
                        std::chrono::milliseconds requestTimeout,
                        std::shared_ptr<ArtifactAccess> artifactAccess,
                        RemoteHistorySync remoteHistorySync = {});
    ~AssistantRepository();
    AssistantRepository(const AssistantRepository&) = delete;
    AssistantRepository& operator=(const AssistantRepository&) = delete;

    // The provider (its session guard); the controller subscribes to its title updates.
    const std::shared_ptr<AssistantService>& service() const;
    std::chrono::milliseconds requestTimeout() const;
    // The identity's session-guarded artifact access, held for the controller and closed with
    // the repository.
    const std::shared_ptr<ArtifactAccess>& artifactAccess() const;
    bool isOpen() const;

    // The provider's reply to `request`, or AssistantException.
    QCoro::Task<AssistantReply> respond(AssistantRequest request);
    // Asks a cancellable provider to stop that answer; returns at once.
    void cancelRequest(const QString& clientMessageId);
    // From the server when the provider keeps history, else from the file (merged with a
    // server sync when there is one). Never fails.
    QCoro::Task<AssistantLoadResult> loadHistory();
    // The server's messages of one conversation, or AssistantException.
    QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString conversationId);
    // Never fails.
    QCoro::Task<AssistantStoreResult> saveHistory(QList<AssistantConversation> conversations);
    // Success at once for providers without server mutations. Never fail.
    QCoro::Task<AssistantStoreResult> renameRemoteConversation(QString conversationId, QString title);
    QCoro::Task<AssistantStoreResult> archiveRemoteConversation(QString conversationId);
    // Completes once the provider and the artifact access are closed, whatever their failures;
    // every call answers the same completion.
    QCoro::Task<> close();

private:
    struct State;

    static QCoro::Task<AssistantReply> respondStep(std::shared_ptr<State> state, AssistantRequest request);
    static QCoro::Task<AssistantLoadResult> loadHistoryStep(std::shared_ptr<State> state);
    static QCoro::Task<AssistantLoadResult> loadFileStep(std::shared_ptr<State> state);
    static QCoro::Task<std::optional<QList<AssistantConversation>>>
    syncRemoteStep(std::shared_ptr<State> state, QList<AssistantConversation> conversations);
    static QCoro::Task<QList<AssistantMessage>> loadMessagesStep(std::shared_ptr<State> state,
                                                                 QString conversationId);
    static QCoro::Task<AssistantStoreResult> saveStep(std::shared_ptr<State> state,
                                                      QList<AssistantConversation> conversations);
    static QCoro::Task<AssistantStoreResult> mutateStep(std::shared_ptr<State> state, QCoro::Task<> call);
    static QCoro::Task<> closeStep(std::shared_ptr<State> state);
    static QCoro::Task<> awaitClosed(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace vandrel
