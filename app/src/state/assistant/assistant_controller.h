#pragma once

#include "base/activity/activity_lease.h"
#include "records/assistant/assistant_attachment_draft.h"
#include "records/assistant/assistant_contract.h"
#include "records/assistant/assistant_models.h"
#include "records/provider/business_provider.h"
#include "state/assistant/assistant_race.h"
#include "state/assistant/assistant_repository.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;

// The sidebar's groups of conversations that are not archived, in the order shown.
enum class AssistantHistoryGroup { today, recent, earlier };

struct AssistantHistoryGroups {
    QList<AssistantConversation> today;
    QList<AssistantConversation> recent;
    QList<AssistantConversation> earlier;

    const QList<AssistantConversation>& at(AssistantHistoryGroup group) const;
};

// The assistant conversations of one signed-in identity and the question-and-answer turns
// against its provider. Everything goes through the identity's AssistantRepository; the
// controller keeps the conversations in memory, saves a bounded snapshot after every change,
// and tells its views through `changed`.
//
// A turn is tied to the token recorded for its conversation: stopping, disposing or replacing
// the turn drops the token, and whatever the provider answers afterwards is ignored. After
// dispose() every call is refused and no signal is sent; drain() waits for the provider to
// close.
class AssistantController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxActiveConversations = 50;
    static constexpr int kMaxArchivedConversations = 50;
    static constexpr int kMaxHeldMessages = 100;
    static constexpr int kMaxReadyAttachments = 3;
    static constexpr int kMaxAttachmentDrafts = 3;
    static constexpr qint64 kMaxAttachmentBytes = 104857600;

    // Raises ArgumentError ("principalNamespace", "must not be empty") for an empty namespace
    // subject. Starts the first load of the history.
    AssistantController(ActivityRegistry& activityRegistry, QString principalNamespace,
                        BusinessProviderCode providerCode, std::shared_ptr<AssistantRepository> repository,
                        QObject* parent = nullptr);
    ~AssistantController() override;

    BusinessProviderCode providerCode() const { return m_providerCode; }
    const QString& principalNamespace() const { return m_principalNamespace; }
    const QString& currentConversationId() const { return m_currentId; }
    const std::shared_ptr<ArtifactAccess>& artifactAccess() const;

    // Every conversation held, in the order they were first added.
    const QList<AssistantConversation>& conversations() const { return m_conversations; }
    std::optional<AssistantConversation> conversation(const QString& conversationId) const;
    AssistantConversation currentConversation() const;
    QList<AssistantMessage> currentMessages() const;

    bool isHistoryLoading() const { return m_historyLoading; }
    bool isDisposed() const { return m_disposed; }
    std::optional<AssistantStoreFailureKind> historyNoticeKind() const { return m_noticeKind; }
    std::optional<QString> historyNoticeText() const { return m_noticeText; }
    bool currentConversationLoading() const;
    bool showHistorySkeleton() const { return m_historyLoading || currentConversationLoading(); }

    bool isConversationSending(const QString& conversationId) const;
    bool isSending() const { return isConversationSending(m_currentId); }
    bool sendingDisabled() const;

    // The active conversations with messages, by the day of their last update in local time.
    AssistantHistoryGroups groupedHistory() const;
    // The archived conversations with messages, newest archive first.
    QList<AssistantConversation> archivedConversations() const;

    // False at once when refused; otherwise true once the turn has ended, however it ended.
    // The scenario (the analysis prompt that produced the question) is not sent anywhere.
    QCoro::Task<bool> send(QString text, std::optional<QString> scenarioId = std::nullopt);
    QCoro::Task<bool> retry(QString messageId);
    QCoro::Task<bool> stopResponse(QString conversationId);
    QCoro::Task<bool> stopCurrentResponse();
    void newConversation();
    bool selectConversation(const QString& conversationId);

    QCoro::Task<> renameConversation(QString conversationId, QString title);
    QCoro::Task<> archiveConversation(QString conversationId);
    QCoro::Task<> unarchiveConversation(QString conversationId);

    // Attachments of the current conversation's unsent question. Each file becomes a draft at
    // once and uploads through the provider's artifact access; a question goes only when every
    // draft of its conversation is ready.
    //
    // How many of `files` (at most the free slots, in order) finished ready. 0 at once when
    // disposed or when the provider offers no uploads; raises ArtifactAccessException when the
    // provider session is no longer current.
    QCoro::Task<int> addAttachments(QList<LocalFile> files);
    // False at once when disposed or when the conversation has no free slot; otherwise whether
    // the upload finished ready. Never raises: a failure leaves a failed draft.
    QCoro::Task<bool> addAttachment(LocalFile file);
    // Uploads a retriable failed draft again under the same id.
    QCoro::Task<bool> retryAttachment(QString draftId);
    // Drops the draft at once and stops its upload; completes once a prepared upload session
    // has been discarded.
    QCoro::Task<> removeAttachment(QString draftId);
    QList<AssistantAttachmentDraft> currentDraftAttachments() const;
    int remainingAttachmentSlots() const;
    // Both raise ArtifactAccessException when the provider session is no longer current.
    // The provider's artifact contract is settled when the controller starts, and tried again
    // after the history loads and after an answer with artifacts while it offers nothing; both
    // answer false until then and change (with artifactContractChanged) once it is.
    bool canOfferAttachmentUpload() const;
    bool canPresentManagedArtifacts() const;

    // Completes when the first history load has answered (at once after that).
    QCoro::Task<> initialization() const;
    void dispose();
    // Completes when the repository has closed; at once when the controller was never disposed.
    QCoro::Task<> drain() const;

    // Orders and bounds: conversations newest update first, messages oldest first, ties by id.
    static bool conversationBefore(const AssistantConversation& a, const AssistantConversation& b);
    static bool messageBefore(const AssistantMessage& a, const AssistantMessage& b);
    // The conversations with messages, ordered and capped to the active and archived bounds.
    static QList<AssistantConversation> orderedHistory(const QList<AssistantConversation>& conversations);
    // Groups `ordered` (an orderedHistory) relative to `nowLocal`.
    static AssistantHistoryGroups groupHistory(const QList<AssistantConversation>& ordered,
                                               const QDateTime& nowLocal);

Q_SIGNALS:
    void changed();
    // What the provider's artifact access offers changed; `changed` follows.
    void artifactContractChanged();

private:
    struct AttemptToken {
        qint64 generation = 0;
        QString principalNamespace;
        QString conversationId;
        QString replyMessageId;
        QString requestId;
    };
    using Attempt = std::shared_ptr<const AttemptToken>;

    // One run of a draft's upload. A retry or removal replaces or drops it, which is how a
    // running upload learns that its results no longer matter.
    struct DraftTask {
        qint64 generation = 0;
        QString conversationId;
        QString draftId;
        QString clientUploadId;
        std::shared_ptr<ArtifactCancellationSignal> cancellation;
        std::optional<QString> uploadSessionId;
    };
    using DraftTaskRef = std::shared_ptr<DraftTask>;

    qsizetype indexOf(const QString& conversationId) const;
    // Replaces the entry with the same id in place, or appends it.
    void storeConversation(const AssistantConversation& conversation);
    void removeConversation(const QString& conversationId);
    QString mintId(const QString& prefix);
    QString mintConversationId();
    void installFreshDraft(bool raiseRevision);
    void leaveCurrentIfEmpty();
    void notifyIfActive();
    bool isSameEpoch(qint64 generation, const QString& principalNamespace) const;
    bool attemptIsCurrent(const Attempt& attempt, bool requirePending) const;
    qint64 nextMessageTime(const AssistantConversation& conversation) const;
    static qint64 nextConversationUpdate(const AssistantConversation& conversation);
    void completeAttempt(const Attempt& attempt, const std::optional<AssistantReply>& reply,
                         const std::optional<AssistantFailureMeta>& failure);
    QCoro::Task<> runAttempt(Attempt attempt, AssistantRequest request);

    // History side.
    QList<AssistantConversation> historySnapshot() const;
    void trimConversationLimit();
    static QList<AssistantMessage> boundedMessages(QList<AssistantMessage> messages);
    static QList<AssistantConversation> normalizeLoaded(const QList<AssistantConversation>& loaded);
    void setNotice(std::optional<AssistantStoreFailureKind> kind, std::optional<QString> text);
    void applySaveResult(const AssistantStoreResult& result);
    QCoro::Task<> loadInitialHistory();
    QCoro::Task<> loadConversationMessagesIfNeeded(QString conversationId);
    QCoro::Task<> saveAndApply();
    void applyTitleUpdate(const AssistantTitleUpdate& update);
    // The text so far of the answer in flight under `requestId`; nothing once that turn ended.
    void applyPartialText(const QString& requestId, const QString& text);
    QCoro::Task<> persistGeneratedTitle();
    QCoro::Task<> setArchivedAt(QString conversationId, std::optional<qint64> archivedAt);
    void fenceState();

    // Attachment side.
    QString mintOpaqueId(const QString& prefix) const;
    QList<AssistantAttachmentDraft> draftsOf(const QString& conversationId) const;
    std::optional<AssistantAttachmentDraft> findDraft(const QString& draftId) const;
    bool draftTaskIsCurrent(const DraftTaskRef& task) const;
    // Replaces the task's draft while the task is current; false (and nothing changed) otherwise.
    bool patchDraft(const DraftTaskRef& task, const AssistantAttachmentDraftPatch& patch);
    DraftTaskRef startDraftTask(const QString& conversationId, const QString& draftId);
    // Removes the drafts of a sent question and their finished tasks.
    void dropSentDrafts(const QString& conversationId);
    void cancelAllDraftTasks();
    void syncAttachmentDraftLease();
    QCoro::Task<bool> uploadDraft(DraftTaskRef task, LocalFile file, std::shared_ptr<ArtifactAccess> access);
    QCoro::Task<bool> runDraftUpload(DraftTaskRef task, LocalFile file,
                                     std::shared_ptr<ArtifactAccess> access);
    QCoro::Task<> discardDrafts(QString conversationId);
    QCoro::Task<> prepareArtifactContract();
    // Settles the contract again while it still offers nothing (a first try that failed).
    void retryArtifactContract();
    static QCoro::Task<> discardUploadSession(std::shared_ptr<ArtifactAccess> access, QString conversationId);

    static QCoro::Task<> waitForGate(std::shared_ptr<AssistantRaceGate> gate);
    static QCoro::Task<> drainRepository(std::shared_ptr<AssistantRepository> repository);

    ActivityRegistry* m_activityRegistry;
    QString m_principalNamespace;
    BusinessProviderCode m_providerCode;
    std::shared_ptr<AssistantRepository> m_repository;

    QList<AssistantConversation> m_conversations;
    QString m_currentId;
    QHash<QString, Attempt> m_attempts;
    QHash<QString, qint64> m_messageLoadTickets;
    qint64 m_ticketCounter = 0;
    qint64 m_generation = 1;
    qint64 m_revision = 0;
    qint64 m_idCounter = 0;
    bool m_historyLoading = true;
    bool m_fenced = false;
    bool m_disposed = false;
    std::optional<AssistantStoreFailureKind> m_noticeKind;
    std::optional<QString> m_noticeText;
    // A history read while the user had already changed something: not shown, but written with
    // every snapshot so a save never drops it from the file.
    QList<AssistantConversation> m_setAsideHistory;
    QMetaObject::Connection m_titleConnection;
    QMetaObject::Connection m_partialConnection;
    std::shared_ptr<AssistantRaceGate> m_initialized;

    // Conversation id to its drafts in the order added; an emptied list is removed.
    QHash<QString, QList<AssistantAttachmentDraft>> m_drafts;
    QHash<QString, DraftTaskRef> m_draftTasks;
    // Held while any conversation has a draft: unsent work holds back a software update.
    ActivityLease m_draftLease;
    // The artifact contract as last announced (none inside: the session was not current); unset
    // until the first negotiation starts.
    std::optional<std::optional<ArtifactContractSnapshot>> m_announcedContract;
};

} // namespace vandrel
