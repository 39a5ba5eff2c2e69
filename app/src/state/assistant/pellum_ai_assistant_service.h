#pragma once

#include "net/pellum/pellum_ai_transport.h"
#include "records/provider/pellum_session.h"
#include "state/assistant/assistant_service.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace vandrel {

// The assistant of the Pellum provider: one question per POST to the Pellum AI service's chat
// endpoint, answered by a stream of "data:" lines. An answer nobody waits for any more
// (cancelled, past its limit, or the service closed) has its connection aborted at once.
class PellumAiAssistantService final : public CancellableAssistantService {
public:
    struct Options {
        // The chat endpoint; empty takes the service base address with "/api/chat".
        QUrl chatEndpoint;
        std::chrono::milliseconds replyTimeout{180000};
        IoPellumAiTransport::Options transport;
    };

    explicit PellumAiAssistantService(PellumBusinessSession session);
    PellumAiAssistantService(PellumBusinessSession session, Options options);
    ~PellumAiAssistantService() override;
    PellumAiAssistantService(const PellumAiAssistantService&) = delete;
    PellumAiAssistantService& operator=(const PellumAiAssistantService&) = delete;

    QCoro::Task<AssistantReply> respond(AssistantRequest request) override;
    void cancelRequest(const QString& clientMessageId) override;
    QCoro::Task<> close() override;
    AssistantPartialReplies* partialReplies() override;

    // The answers in flight (for the owner's bookkeeping and tests).
    int answersInFlight() const;

private:
    struct State;
    struct Flight;

    static QCoro::Task<AssistantReply> respondStep(std::shared_ptr<State> state, AssistantRequest request);
    static QCoro::Task<AssistantReply> streamAnswer(std::shared_ptr<State> state, AssistantRequest request,
                                                    std::shared_ptr<Flight> flight);

    std::shared_ptr<State> m_state;
};

} // namespace vandrel
