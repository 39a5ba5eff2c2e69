/*
 * Questions and history calls go out as REST requests, while answers arrive as events on one
 * shared stream, so the two are matched by message id. A question first needs a live stream, and
 * callers that arrive during a connect share that attempt through one slot. Incoming bytes pass
 * through the line parser to the event handler, which settles the slot waiting under the event's
 * message id, or keeps the outcome for a while if no slot waits yet. Connection flags, pending
 * slots and remembered outcomes are plain members without locks, and coroutines must check that
 * the service still exists after each wait before they touch them.
 */
#pragma once

#include "net/dovetta/dovetta_ai_transport.h"
#include "net/http/sse_line_parser.h"
#include "records/assistant/dovetta_ai_records.h"
#include "records/provider/dovetta_session.h"
#include "state/assistant/assistant_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "base/platform/serial_chain.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vandrel {

class Timer;

// Keeps at most kMaxRemembered entries, dropping the oldest first.
template <typename T>
void rememberDovettaEntry(QList<std::pair<QString, T>>& entries, const QString& id, T value, qsizetype limit)
{
    // Dropping an older entry with the same id first makes a repeat replace it and count as
    // newest. With eight entries and a limit of 8, a repeated id leaves seven, so no other entry
    // is pushed out.
    entries.removeIf([&id](const std::pair<QString, T>& entry) { return entry.first == id; });
    if (entries.size() >= limit)
        entries.removeFirst();
    entries.append({id, std::move(value)});
}

template <typename T>
inline std::optional<T> takeDovettaEntry(QList<std::pair<QString, T>>& entries, const QString& id)
{
    // A hit is moved out and erased, so the same outcome cannot be taken twice. Returning right
    // after removeAt also means the shifted index is not used again.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].first == id) {
            T value = std::move(entries[i].second);
            entries.removeAt(i);
            return value;
        }
    }
    return std::nullopt;
}

// A one-shot outcome: the reply of one question, or the "connected" event a connection waits
// for. The first settle() or fail() counts.
class DovettaReplySlot : public QObject {
    Q_OBJECT
public:
    // Check this before waiting for settled(): the signal is not repeated, so a wait begun after
    // the outcome arrived would hang.
    bool isSettled() const { return m_settled; }
    void settle(DovettaWireReply reply);
    void fail(AssistantException error);
    const std::optional<DovettaWireReply>& reply() const { return m_reply; }
    const std::optional<AssistantException>& error() const { return m_error; }

Q_SIGNALS:
    void settled();

private:
    bool m_settled = false;
    std::optional<DovettaWireReply> m_reply;
    std::optional<AssistantException> m_error;
};

// The shop-diary assistant: questions go out as REST posts, answers come back on one
// server-sent-events stream that is opened on the first question and reopened by the next
// question after it was lost. The session ids travel in query strings and bodies, as the
// servers ask; no URL is ever logged.
class DovettaSseAssistantService final : public QObject,
                                         public CancellableAssistantService,
                                         public AssistantRemoteHistorySource,
                                         public AssistantRemoteConversationMutationSource {
    Q_OBJECT
public:
    // Counts from the moment the opened stream is started, not from the HTTP request that opens
    // it.
    static constexpr std::chrono::milliseconds kConnectedWait{30000};
    static constexpr std::chrono::milliseconds kIdleLimit{45000};
    // The watchdog's tick. Silence past kIdleLimit is noticed at the next tick, so roughly 45 to
    // 50 seconds after the last event.
    static constexpr std::chrono::milliseconds kIdleCheck{5000};
    static constexpr std::chrono::milliseconds kReplyWait{120000};
    // Applies to early replies and early errors separately, so up to eight of each are held.
    static constexpr qsizetype kMaxRemembered = 8;

    explicit DovettaSseAssistantService(DovettaBusinessSession session, QObject* parent = nullptr);
    ~DovettaSseAssistantService() override;

    QCoro::Task<AssistantReply> respond(AssistantRequest request) override;
    QCoro::Task<> close() override;
    void cancelRequest(const QString& clientMessageId) override;

    QCoro::Task<QList<AssistantConversation>> listConversations() override;
    QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString conversationId) override;
    QCoro::Task<> renameRemoteConversation(QString conversationId, QString title) override;
    QCoro::Task<> archiveRemoteConversation(QString conversationId) override;

    bool isConnected() const { return m_connected; }
    // Questions whose message id is known and that now wait for their reply on the stream.
    int waitingReplyCount() const { return int(m_pending.size()); }

private:
    struct PendingReply {
        QString conversationId;
        std::shared_ptr<DovettaReplySlot> slot;
    };

    QCoro::Task<AssistantReply> respondTurn(AssistantRequest request,
                                            std::shared_ptr<AssistantCancellationSignal> signal);
    QCoro::Task<Json> postQuestion(Json body, std::shared_ptr<AssistantCancellationSignal> signal);
    QCoro::Task<AssistantReply> awaitReply(QString messageId, std::shared_ptr<DovettaReplySlot> slot,
                                           std::shared_ptr<AssistantCancellationSignal> signal,
                                           QString clientMessageId);
    // Returns true or throws the connect attempt's error; it does not return false.
    QCoro::Task<bool> ensureStream();
    QCoro::Task<> runConnect(std::shared_ptr<DovettaReplySlot> attempt);
    QCoro::Task<> connectStream();

    void checkFlags() const;
    void cancelStream();
    void onStreamBytes(const QByteArray& bytes);
    void onStreamLost();
    void onWatchdog();
    void handleEvent(const SseEvent& event);
    void handleReply(const Json& data);
    void handleReplyError(const Json& data);
    void failPending(const AssistantException& error);
    void ignoreMessage(const QString& messageId);

    // REST calls with the credentials, the status table and the envelope.
    QUrl endpoint(const QString& path, const QList<std::pair<QString, QString>>& query = {}) const;
    QList<std::pair<QString, QString>> credentialQuery() const;
    Json credentialBody() const;
    // Besides throwing, this records a refused login, and for questions a lost connection, in the
    // member flags.
    void checkStatus(int status, bool questionCall, const QString& operation);
    QCoro::Task<Json> postEnvelope(QString path, Json body, bool questionCall, QString operation);
    QCoro::Task<Json> getEnvelope(QString path, QList<std::pair<QString, QString>> query, QString operation);

    DovettaBusinessSession m_session;
    std::unique_ptr<IoDovettaAssistantTransport> m_transport;

    // True from the "connected" event on, not from the moment the HTTP response arrives.
    bool m_connected = false;
    // Set by a 401 or 403 on a REST call or on opening the stream, and by a "session_invalid"
    // event.
    bool m_authRejected = false;
    bool m_superseded = false;
    bool m_closed = false;
    // The attempt in progress, null when none runs. Whoever needs the stream meanwhile waits on
    // this same slot.
    std::shared_ptr<DovettaReplySlot> m_connecting;
    // Belongs to the latest stream. A connect compares it with its own slot to learn whether a
    // newer connect has taken over.
    std::shared_ptr<DovettaReplySlot> m_connectedWaiter;
    std::shared_ptr<DovettaEventStream> m_stream;
    SseLineParser m_parser;
    std::unique_ptr<Timer> m_watchdog;
    qint64 m_lastActivityMs = 0;
    // While set, replies and errors that name another conversation are dropped.
    std::optional<QString> m_activeConversationId;

    // Keyed by the server's message id, which is known once the post of the question has been
    // answered.
    QHash<QString, PendingReply> m_pending;
    // Outcomes that came over the stream before their message id was in m_pending, oldest first.
    QList<std::pair<QString, DovettaWireReply>> m_earlyReplies;
    QList<std::pair<QString, AssistantException>> m_earlyErrors;
    // Message ids whose next reply or error is to be swallowed; the id is removed when that event
    // comes.
    QList<QString> m_ignored;
    QHash<QString, std::shared_ptr<AssistantCancellationSignal>> m_signals;
    SerialChain m_respondChain;
};

} // namespace vandrel
