#pragma once

#include "state/assistant/assistant_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <deque>
#include <memory>
#include <optional>

namespace vandrel::testing {

// An in-process assistant provider for tests of what sits above the providers: each answer is
// scripted (a reply, an AssistantException, a plain error, or a hang the test ends later), and
// every request, cancellation and close is recorded. Cancelling a hanging answer ends it with
// interrupted, retriable, as the real providers do.
class FakeAssistantService : public CancellableAssistantService {
public:
    FakeAssistantService();
    ~FakeAssistantService() override;

    // How the next respond() ends, in the order queued. With nothing queued an answer is the
    // reply "答复：" + the question.
    void enqueueReply(AssistantReply reply);
    void enqueueFailure(AssistantException failure);
    // A std::runtime_error, which is not an assistant failure.
    void enqueuePlainError();
    // Waits until releaseReply/releaseFailure, a cancellation or close().
    void enqueueHang();
    // Throws at once, before respond() hands back a task.
    void enqueueImmediateThrow();

    // Ends the hanging answer to `clientMessageId`; false when none hangs.
    bool releaseReply(const QString& clientMessageId, AssistantReply reply);
    bool releaseFailure(const QString& clientMessageId, AssistantException failure);

    // The reply a default answer gives.
    static AssistantReply echoReply(const AssistantRequest& request);

    QList<AssistantRequest> requests() const;
    QStringList cancelledIds() const;
    int closeCount() const;
    bool isClosed() const;
    // Answers still hanging.
    int hangingCount() const;

    QCoro::Task<AssistantReply> respond(AssistantRequest request) override;
    QCoro::Task<> close() override;
    void cancelRequest(const QString& clientMessageId) override;

    // Reports `text` as the answer so far to `clientMessageId`, as a streaming provider does.
    void streamPartial(const QString& clientMessageId, const QString& text);
    AssistantPartialReplies* partialReplies() override { return m_partials.get(); }

protected:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<AssistantPartialReplies> m_partials = std::make_unique<AssistantPartialReplies>();

private:
    static QCoro::Task<AssistantReply> respondStep(std::shared_ptr<State> state, AssistantRequest request);
    static void endEverythingPending(const std::shared_ptr<State>& state);
};

// A provider that also keeps server history, renames and archives on the server and sends
// titles: the shape of the providers with a server of their own.
class FakeRemoteAssistantService : public FakeAssistantService,
                                   public AssistantTitleUpdateSource,
                                   public AssistantRemoteHistorySource,
                                   public AssistantRemoteConversationMutationSource {
public:
    FakeRemoteAssistantService();
    ~FakeRemoteAssistantService() override;

    // What listConversations answers; `listFailure` makes it fail instead.
    QList<AssistantConversation> serverConversations;
    std::optional<AssistantException> listFailure;
    // What loadConversationMessages answers per conversation; a missing one fails with
    // unavailable, retriable. `messagesHang` makes every load wait until the service closes.
    QHash<QString, QList<AssistantMessage>> serverMessages;
    bool messagesHang = false;
    bool messagesThrowPlain = false;
    // Makes rename and archive fail (or wait until the service closes).
    bool mutationsFail = false;
    bool mutationsHang = false;

    int listCount = 0;
    QStringList messageLoads;
    QList<QStringList> mutations; // {"rename", id, title} or {"archive", id}

    void sendTitle(const AssistantTitleUpdate& update);

    AssistantTitleUpdates* titleUpdates() override { return &m_titles; }
    QCoro::Task<QList<AssistantConversation>> listConversations() override;
    QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString conversationId) override;
    QCoro::Task<> renameRemoteConversation(QString conversationId, QString title) override;
    QCoro::Task<> archiveRemoteConversation(QString conversationId) override;
    QCoro::Task<> close() override;

private:
    QCoro::Task<> mutate(QStringList call);

    AssistantTitleUpdates m_titles;
};

} // namespace vandrel::testing
