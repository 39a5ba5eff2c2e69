#pragma once

#include "records/assistant/assistant_contract.h"
#include "records/assistant/assistant_models.h"
#include "state/assistant/assistant_race.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace vandrel {

// What every assistant provider offers the rest of the assistant. Nothing above the providers
// knows which one it talks to: callers ask at run time (dynamic_cast) whether the bound service
// also implements one of the optional interfaces below. Every failure that crosses them is an
// AssistantException.

class AssistantPartialReplies;

class AssistantService {
public:
    virtual ~AssistantService() = default;

    // Where a provider that streams its answers tells their text so far; none for a provider
    // whose answers only come whole.
    virtual AssistantPartialReplies* partialReplies() { return nullptr; }

    // The one reply to `request`, whose client message id is the request's.
    virtual QCoro::Task<AssistantReply> respond(AssistantRequest request) = 0;
    // Releases connections, timers and listeners; afterwards respond() fails with
    // unavailable, not retriable. Harmless when repeated.
    virtual QCoro::Task<> close() = 0;
};

class CancellableAssistantService : public AssistantService {
public:
    // Stops the answer in flight for that client message id (its respond() fails with
    // interrupted, retriable); nothing when there is none. Returns at once.
    virtual void cancelRequest(const QString& clientMessageId) = 0;
};

// The stream of provider-chosen titles: any number of listeners; `finished` when the service
// closes.
class AssistantTitleUpdates : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void titleUpdated(const vandrel::AssistantTitleUpdate& update);
    void finished();
};

// The text of answers still streaming: any number of listeners. Each report is the whole text of
// that answer so far (bounded by kAssistantMaxPartialTextChars) and replaces the one before;
// the answer's reply, when it comes, holds the final text.
class AssistantPartialReplies : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void partialText(const QString& clientMessageId, const QString& text);
};

class AssistantTitleUpdateSource {
public:
    virtual ~AssistantTitleUpdateSource() = default;
    virtual AssistantTitleUpdates* titleUpdates() = 0;
};

// A provider whose server keeps the conversations.
class AssistantRemoteHistorySource {
public:
    virtual ~AssistantRemoteHistorySource() = default;
    // The summaries the server holds for the identity.
    virtual QCoro::Task<QList<AssistantConversation>> listConversations() = 0;
    virtual QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString conversationId) = 0;
};

class AssistantRemoteConversationMutationSource {
public:
    virtual ~AssistantRemoteConversationMutationSource() = default;
    virtual QCoro::Task<> renameRemoteConversation(QString conversationId, QString title) = 0;
    virtual QCoro::Task<> archiveRemoteConversation(QString conversationId) = 0;
};

// A one-shot signal a provider keeps for one answer in flight, keyed by its client message id.
class AssistantCancellationSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Fires once; later calls do nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // Raises interrupted, retriable, once fired.
    void throwIfCancelled() const;

    // The work's outcome, unless the signal fires first: then interrupted, retriable, at once.
    // The work itself is not stopped; the provider stops it separately.
    template <typename T> QCoro::Task<T> race(QCoro::Task<T> work)
    {
        return raceCancellable<T>(std::move(work), this);
    }

Q_SIGNALS:
    void cancelled();

private:
    template <typename T>
    static QCoro::Task<T> raceCancellable(QCoro::Task<T> work, AssistantCancellationSignal* signal)
    {
        signal->throwIfCancelled();
        auto gate = std::make_shared<AssistantRaceGate>();
        QObject::connect(signal, &AssistantCancellationSignal::cancelled, gate.get(),
                         [watched = gate.get()] { watched->end(AssistantRaceEnd::cancelled); });
        AssistantRaceOutcome<T> outcome = co_await raceAssistantWork<T>(std::move(work), gate);
        if (gate->firstEnd() != AssistantRaceEnd::workEnded)
            throw AssistantException(AssistantErrorKind::interrupted, true);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }

    bool m_cancelled = false;
};

} // namespace vandrel

Q_DECLARE_METATYPE(vandrel::AssistantTitleUpdate)
