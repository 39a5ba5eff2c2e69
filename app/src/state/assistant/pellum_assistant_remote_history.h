#pragma once

#include "net/pellum/pellum_ai_v3_api_client.h"
#include "records/assistant/assistant_models.h"
#include "records/assistant/pellum_ai_history.h"
#include "records/provider/pellum_session.h"
#include "state/assistant/assistant_repository.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// Brings new or changed server conversations of a Pellum identity into the local history.
// Answers none instead of failing, so a broken server history never blocks the assistant.
class PellumAssistantRemoteHistory {
public:
    // At most this many conversations are fetched per sync, this many at a time.
    static constexpr int kMaxConversationsPerSync = 20;
    static constexpr int kFetchBatchSize = 4;

    PellumAssistantRemoteHistory(PellumBusinessSession session, PellumAiV3ApiClient client);

    // The server's conversations that the local identities lack or hold in an older state,
    // each with its messages; none when the server list could not be read.
    QCoro::Task<std::optional<QList<AssistantConversation>>>
    syncByIdentity(QHash<QString, AssistantHistoryIdentity> identities) const;

    // The sync as the repository takes it, holding copies of the session and the client.
    AssistantRepository::RemoteHistorySync asRepositorySync() const;

    // The summaries a sync fetches, in server order: unknown ones, and known ones whose
    // revision differs (or, without a revision, whose update is later).
    static QList<PellumRemoteConversationSummary>
    selectChanged(const QList<PellumRemoteConversationSummary>& summaries,
                  const QHash<QString, AssistantHistoryIdentity>& identities);

private:
    // The server's summaries with each conversation id once, the first kept: a repeated id would
    // be fetched twice.
    static QList<PellumRemoteConversationSummary>
    uniqueSummaries(const QList<PellumRemoteConversationSummary>& summaries);
    static QCoro::Task<std::optional<QList<AssistantConversation>>>
    syncStep(PellumBusinessSession session, PellumAiV3ApiClient client,
             QHash<QString, AssistantHistoryIdentity> identities);
    static QCoro::Task<std::optional<AssistantConversation>> hydrate(PellumBusinessSession session,
                                                                     PellumAiV3ApiClient client,
                                                                     PellumRemoteConversationSummary summary);

    PellumBusinessSession m_session;
    PellumAiV3ApiClient m_client;
};

} // namespace vandrel
