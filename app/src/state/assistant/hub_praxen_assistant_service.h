#pragma once

// The assistant of the CRM provider: questions go over the Praxen Hub as "praxen_chat_send" and
// are answered by the chat event of the same conversation and turn; the staff member's
// conversations and their messages come from the hub as well, and "title" events become title
// updates. At most one hub transport is current; one whose subscription cannot be restored is
// replaced with a fresh ticket.

#include "net/praxen/praxen_hub_client.h"
#include "state/assistant/assistant_service.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <memory>

namespace vandrel {

// A transport load or recovery that later callers join: its outcome and the transport it made.
struct HubPraxenTransportWait {
    std::shared_ptr<PraxenHubOneShot> done = std::make_shared<PraxenHubOneShot>();
    PraxenHubTransportHandle transport;
};

class HubPraxenAssistantService final : public QObject,
                                        public CancellableAssistantService,
                                        public AssistantTitleUpdateSource,
                                        public AssistantRemoteHistorySource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCredentialWait{5000};
    static constexpr std::chrono::milliseconds kCredentialPollStep{100};
    static constexpr std::chrono::milliseconds kAnswerTimeout{180000};

    explicit HubPraxenAssistantService(PraxenHubTransportLoader loader, QObject* parent = nullptr);
    ~HubPraxenAssistantService() override;

    QCoro::Task<AssistantReply> respond(AssistantRequest request) override;
    QCoro::Task<> close() override;
    void cancelRequest(const QString& clientMessageId) override;
    AssistantTitleUpdates* titleUpdates() override { return m_titleUpdates; }
    AssistantPartialReplies* partialReplies() override { return m_partialReplies; }
    QCoro::Task<QList<AssistantConversation>> listConversations() override;
    QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString conversationId) override;

    // The failure a caller sees for an error that is not already an AssistantException.
    static AssistantException assistantFailure(std::exception_ptr error);

Q_SIGNALS:
    void closing();

private:
    QCoro::Task<PraxenHubTransportHandle> transportForUse(bool forceRefresh = false);
    static QCoro::Task<PraxenHubTransportHandle> joinWait(std::shared_ptr<HubPraxenTransportWait> wait);
    QCoro::Task<> runLoad(bool forceRefresh, std::shared_ptr<HubPraxenTransportWait> wait);
    QCoro::Task<PraxenHubTransportHandle> loadTransport(bool forceRefresh);
    QCoro::Task<PraxenHubTransportHandle> initialTransport();
    QCoro::Task<PraxenHubTransportHandle> transportReadyForSend();
    QCoro::Task<PraxenHubTransportHandle> recoverTransport(PraxenHubTransportHandle transport);
    QCoro::Task<> runRecovery(PraxenHubTransportHandle transport,
                              std::shared_ptr<HubPraxenTransportWait> wait);
    void retireTransport(const PraxenHubTransportHandle& transport);
    QCoro::Task<AssistantReply> answer(AssistantRequest request);
    void handleTitleEvent(const PraxenHubEvent& event);
    void releaseUse(PraxenHubTransport* transport);
    // Drops the answer's cancellation, unless a later answer under the same id replaced it.
    void forgetCancellation(const QString& clientMessageId, AssistantCancellationSignal* signal);
    void throwIfClosed() const;

    PraxenHubTransportLoader m_loader;
    QPointer<AssistantTitleUpdates> m_titleUpdates;
    QPointer<AssistantPartialReplies> m_partialReplies;
    QHash<QString, QPointer<AssistantCancellationSignal>> m_cancellations;
    PraxenHubTransportHandle m_current;
    std::shared_ptr<HubPraxenTransportWait> m_loading;
    std::shared_ptr<HubPraxenTransportWait> m_recovering;
    QMetaObject::Connection m_titleListener;
    QHash<PraxenHubTransport*, int> m_useCounts;
    bool m_closed = false;
};

} // namespace vandrel
