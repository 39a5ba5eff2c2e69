/*
 * Takes a chosen local file through hashing, an announcement to the service, the byte transfer and
 * a final check of the stored result, and keeps the draft in step along the way. Drafts sit per
 * conversation in m_drafts, while m_draftTasks maps a draft id to the task that may report on it.
 * Removing or replacing that map entry is how an upload is retired: the coroutine looks itself up
 * after its waits and stops when it is no longer registered. Failures travel as exceptions from
 * runDraftUpload to uploadDraft, which turns them into a failed draft.
 */
#include "state/assistant/assistant_controller.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

#include <array>
#include <coroutine>
#include <stdexcept>
#include <vector>

namespace vandrel {

namespace {

const QString kDraftLogTag = QStringLiteral("assistant-artifact");
// Eighteen is a multiple of three, so Base64 gives exactly 24 characters with nothing to pad. It
// must stay within the 20 bytes that mintOpaqueId fills.
constexpr qsizetype kOpaqueIdRandomBytes = 18;
constexpr qint64 kDraftDigestChunkBytes = 1024 * 1024;

} // namespace

// Named outside the file's anonymous namespace: upload coroutine frames hold them.

// A file of a draft could not be read (gone, no access, cut short): trying again may help.
class AssistantDraftFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A draft failure decided here, with the kind and flag the draft shows.
class AssistantDraftRefusal : public std::runtime_error {
public:
    AssistantDraftRefusal(ArtifactTransportErrorKind kind, bool retriable)
        : std::runtime_error("attachment draft refused")
        , m_kind(kind)
        , m_retriable(retriable)
    {
    }
    ArtifactTransportErrorKind kind() const { return m_kind; }
    bool retriable() const { return m_retriable; }

private:
    ArtifactTransportErrorKind m_kind;
    bool m_retriable;
};

// Lets the event loop run between digest chunks, so a removal can land and the window stays
// responsive while a large file is hashed. A posted call, not a timer: no time passes.
struct AssistantDraftDigestYield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // Resuming the handle directly would carry on in the same call stack; the queued call
        // returns to the event loop first and resumes on the application object's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

QString AssistantController::mintOpaqueId(const QString& prefix) const
{
    // Five words give 20 bytes; the first 18 are used and the last two dropped. With the prefix
    // "draft" the result is "draft_" and 24 URL-safe characters, 30 in total.
    std::array<quint32, 5> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), kOpaqueIdRandomBytes);
    return prefix + u'_'
           + QString::fromLatin1(
               bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QList<AssistantAttachmentDraft> AssistantController::draftsOf(const QString& conversationId) const
{
    // value() hands back an empty list for an unknown conversation without inserting one. An
    // inserted empty list would make m_drafts look occupied to syncAttachmentDraftLease.
    return m_drafts.value(conversationId);
}

// Searches the lists of all conversations, since callers hold just a draft id. The result is a
// copy, so removeAttachment can go on using it after the draft has left its list.
std::optional<AssistantAttachmentDraft> AssistantController::findDraft(const QString& draftId) const
{
    for (auto it = m_drafts.constBegin(); it != m_drafts.constEnd(); ++it) {
        for (const AssistantAttachmentDraft& draft : it.value()) {
            if (draft.id == draftId)
                return draft;
        }
    }
    return std::nullopt;
}

QList<AssistantAttachmentDraft> AssistantController::currentDraftAttachments() const
{
    return draftsOf(m_currentId);
}

int AssistantController::remainingAttachmentSlots() const
{
    return kMaxAttachmentDrafts - int(draftsOf(m_currentId).size());
}

bool AssistantController::canOfferAttachmentUpload() const
{
    return artifactAccess()->contract().canUpload();
}

bool AssistantController::canPresentManagedArtifacts() const
{
    return artifactAccess()->contract().canPresentArtifacts();
}

namespace {

// The contract, or none when the provider session is no longer current.
std::optional<ArtifactContractSnapshot> draftContractOf(const ArtifactAccess& access)
{
    try {
        return access.contract();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<> AssistantController::prepareArtifactContract()
{
    QPointer<AssistantController> self(this);
    const qint64 generation = m_generation;
    const QString principal = m_principalNamespace;
    const std::shared_ptr<ArtifactAccess> access = artifactAccess();
    if (!access)
        co_return;
    // The outer optional says whether a baseline exists, the inner one whether a contract could be
    // read. The baseline is read before prepare(), so a change that prepare() brings about shows
    // up in the comparison.
    if (!m_announcedContract)
        m_announcedContract = draftContractOf(*access);
    co_await access->prepare();
    if (!self || m_disposed || !isSameEpoch(generation, principal))
        co_return;
    // Compared with what was last told, so tries that overlap announce a change once.
    const std::optional<ArtifactContractSnapshot> now = draftContractOf(*access);
    if (now == *m_announcedContract)
        co_return;
    m_announcedContract = now;
    if (!m_fenced)
        Q_EMIT artifactContractChanged();
    notifyIfActive();
}

// Decides whether an upload may still touch its draft. Callers ask again after a wait, because a
// removal, a retry or a change of generation can happen during it.
bool AssistantController::draftTaskIsCurrent(const DraftTaskRef& task) const
{
    // The pointers are compared, not the ids: a retry registers a new task under the same draft
    // id, and the older task must then fail this test. A missing entry gives a null pointer, which
    // fails it too.
    if (!task || m_fenced || task->generation != m_generation || m_draftTasks.value(task->draftId) != task)
        return false;
    for (const AssistantAttachmentDraft& draft : m_drafts.value(task->conversationId)) {
        if (draft.id == task->draftId)
            return true;
    }
    return false;
}

// Gate for the changes an upload makes to its draft: a stale task changes nothing and gets false,
// which uploadDraft also uses to keep a stopped upload out of the log.
bool AssistantController::patchDraft(const DraftTaskRef& task, const AssistantAttachmentDraftPatch& patch)
{
    if (!draftTaskIsCurrent(task))
        return false;
    QList<AssistantAttachmentDraft>& drafts = m_drafts[task->conversationId];
    for (AssistantAttachmentDraft& draft : drafts) {
        if (draft.id == task->draftId)
            draft = draft.copyWith(patch);
    }
    notifyIfActive();
    return true;
}

AssistantController::DraftTaskRef AssistantController::startDraftTask(const QString& conversationId,
                                                                      const QString& draftId)
{
    // Each attempt gets its own upload id and cancellation signal, so a retry does not start with
    // a signal that was already cancelled.
    auto task =
        std::make_shared<DraftTask>(DraftTask{.generation = m_generation,
                                              .conversationId = conversationId,
                                              .draftId = draftId,
                                              .clientUploadId = mintOpaqueId(QStringLiteral("upload")),
                                              .cancellation = std::make_shared<ArtifactCancellationSignal>(),
                                              .uploadSessionId = std::nullopt});
    m_draftTasks.insert(draftId, task);
    return task;
}

void AssistantController::dropSentDrafts(const QString& conversationId)
{
    // Every one of them finished ready, so there is no upload left to stop.
    for (const AssistantAttachmentDraft& draft : m_drafts.take(conversationId))
        m_draftTasks.remove(draft.id);
    syncAttachmentDraftLease();
}

void AssistantController::cancelAllDraftTasks()
{
    // Signals go first, while the tasks are still reachable through the map. Uploads that resume
    // later find no entry and end without patching a draft. Upload sessions are not discarded
    // here.
    for (const DraftTaskRef& task : std::as_const(m_draftTasks))
        task->cancellation->cancel();
    m_draftTasks.clear();
    m_drafts.clear();
    syncAttachmentDraftLease();
}

// One lease covers the drafts of all conversations: it is held while m_drafts has any key. Lists
// that become empty must therefore be erased, as removeAttachment does.
void AssistantController::syncAttachmentDraftLease()
{
    if (!m_drafts.isEmpty()) {
        if (m_draftLease.isClosed())
            m_draftLease = m_activityRegistry->acquire(ActivitySite::assistantAttachmentDraft);
    } else {
        m_draftLease.close();
    }
}

QCoro::Task<int> AssistantController::addAttachments(QList<LocalFile> files)
{
    if (m_fenced)
        co_return 0;
    // The guarded access raises here when the provider session went stale.
    if (!artifactAccess()->contract().canUpload())
        co_return 0;
    // Files beyond the free slots are skipped without an error: with five files and two free
    // slots, the first two are started.
    const int free = std::max(0, remainingAttachmentSlots());
    // Each call adds its draft before it first waits, so the slots are counted right.
    std::vector<QCoro::Task<bool>> uploads;
    for (qsizetype i = 0; i < files.size() && i < free; ++i)
        uploads.push_back(addAttachment(files.at(i)));
    int ready = 0;
    // The uploads are already under way, so waiting in order does not run them one after another.
    // A failed one comes back as false and does not stop the count.
    for (QCoro::Task<bool>& upload : uploads) {
        if (co_await std::move(upload))
            ++ready;
    }
    co_return ready;
}

QCoro::Task<bool> AssistantController::addAttachment(LocalFile file)
{
    if (m_fenced || remainingAttachmentSlots() <= 0)
        co_return false;
    const QString conversationId = m_currentId;
    const QString draftId = mintOpaqueId(QStringLiteral("draft"));
    DraftTaskRef task = startDraftTask(conversationId, draftId);
    // The draft has to be in the list before uploadDraft starts, or draftTaskIsCurrent would take
    // the new upload for a stopped one.
    m_drafts[conversationId].append(AssistantAttachmentDraft::start(draftId, conversationId, file));
    notifyIfActive();
    co_return co_await uploadDraft(std::move(task), std::move(file), artifactAccess());
}

QCoro::Task<bool> AssistantController::retryAttachment(QString draftId)
{
    const std::optional<AssistantAttachmentDraft> draft = findDraft(draftId);
    if (!draft || draft->status != AssistantAttachmentDraftStatus::failed || !draft->retriable || m_fenced)
        co_return false;
    // The old task leaves the map before its signal is set, so whatever it still reports finds it
    // stale.
    if (const DraftTaskRef previous = m_draftTasks.take(draftId)) {
        previous->cancellation->cancel();
        // A session id exists once prepareUpload has answered. The discard is not awaited, so the
        // new attempt starts without waiting for the service.
        if (previous->uploadSessionId)
            guardedStart(discardUploadSession(artifactAccess(), draft->conversationId),
                         "assistant.discard-upload-session");
    }
    DraftTaskRef task = startDraftTask(draft->conversationId, draftId);
    for (AssistantAttachmentDraft& held : m_drafts[draft->conversationId]) {
        if (held.id == draftId)
            held = AssistantAttachmentDraft::start(held.id, held.conversationId, held.file);
    }
    notifyIfActive();
    co_return co_await uploadDraft(std::move(task), draft->file, artifactAccess());
}

QCoro::Task<> AssistantController::removeAttachment(QString draftId)
{
    const std::optional<AssistantAttachmentDraft> draft = findDraft(draftId);
    if (!draft)
        co_return;
    const DraftTaskRef task = m_draftTasks.take(draftId);
    if (task)
        task->cancellation->cancel();
    auto list = m_drafts.find(draft->conversationId);
    if (list != m_drafts.end()) {
        list->removeIf([&draftId](const AssistantAttachmentDraft& held) { return held.id == draftId; });
        // An empty list left behind would keep the lease held.
        if (list->isEmpty())
            m_drafts.erase(list);
    }
    notifyIfActive();
    // If prepareUpload has not answered yet there is no id to act on, and runDraftUpload discards
    // the session itself when the answer comes. The draft is already gone from the list by now, so
    // its removal does not wait for the service.
    if (task && task->uploadSessionId)
        co_await discardUploadSession(artifactAccess(), draft->conversationId);
}

QCoro::Task<> AssistantController::discardDrafts(QString conversationId)
{
    // Taking the list out at once makes the uploads of this conversation stale before anything
    // waits.
    const QList<AssistantAttachmentDraft> drafts = m_drafts.take(conversationId);
    if (drafts.isEmpty())
        co_return;
    syncAttachmentDraftLease();
    const std::shared_ptr<ArtifactAccess> access = artifactAccess();
    std::vector<QCoro::Task<>> discards;
    for (const AssistantAttachmentDraft& draft : drafts) {
        const DraftTaskRef task = m_draftTasks.take(draft.id);
        if (!task)
            continue;
        task->cancellation->cancel();
        if (task->uploadSessionId)
            discards.push_back(discardUploadSession(access, conversationId));
    }
    for (QCoro::Task<>& discard : discards)
        co_await std::move(discard);
}

QCoro::Task<> AssistantController::discardUploadSession(std::shared_ptr<ArtifactAccess> access,
                                                        QString conversationId)
{
    // Best effort: the service lets unfinished uploads expire anyway.
    try {
        ArtifactScope::conversation(conversationId);
        co_await access->discardDraftUpload();
    } catch (...) {
    }
}

// Wraps runDraftUpload and sorts its exceptions into the kind and flag the draft shows. A plain
// false from it means the upload was stopped, and that passes through without touching the draft.
QCoro::Task<bool> AssistantController::uploadDraft(DraftTaskRef task, LocalFile file,
                                                   std::shared_ptr<ArtifactAccess> access)
{
    QPointer<AssistantController> self(this);
    std::optional<AssistantDraftRefusal> failure;
    try {
        co_return co_await runDraftUpload(task, file, std::move(access));
    } catch (const ArtifactAccessException& error) {
        failure.emplace(error.kind(), error.retriable());
    } catch (const AssistantDraftRefusal& error) {
        failure = error;
    } catch (const AssistantDraftFileError&) {
        failure.emplace(ArtifactTransportErrorKind::unavailable, true);
    } catch (const ArtifactFormatException&) {
        // Format errors become a conflict with retriable false, so retryAttachment will not take
        // the draft up again.
        failure.emplace(ArtifactTransportErrorKind::conflict, false);
    } catch (const FormatError&) {
        failure.emplace(ArtifactTransportErrorKind::conflict, false);
    } catch (...) {
        failure.emplace(ArtifactTransportErrorKind::unavailable, true);
    }
    // A stopped upload (removed, retried, left, disposed) ends quietly: nobody shows it.
    if (self
        && self->patchDraft(task,
                            AssistantAttachmentDraftPatch{.status = AssistantAttachmentDraftStatus::failed,
                                                          .errorKind = failure->kind(),
                                                          .retriable = failure->retriable()}))
        Log::w(kDraftLogTag,
               QStringLiteral("attachment upload failed kind=") + artifactEnumNameText(failure->kind()));
    co_return false;
}

// Returns true once the draft is ready and false when the task went stale; failures are thrown.
// The order matters: the digest is needed to announce the upload, the announcement gives the
// session, and the session is needed to finalize.
QCoro::Task<bool> AssistantController::runDraftUpload(DraftTaskRef task, LocalFile file,
                                                      std::shared_ptr<ArtifactAccess> access)
{
    QPointer<AssistantController> self(this);
    const qint64 size = file.size;
    if (size < 1 || size > kMaxAttachmentBytes)
        throw AssistantDraftRefusal(ArtifactTransportErrorKind::oversize, false);
    const ArtifactContractSnapshot contract = access->contract();
    // Without a limit in the contract just the built-in one applies. A file of exactly the limit
    // passes.
    if (contract.maxUploadBytes && *contract.maxUploadBytes < size)
        throw AssistantDraftRefusal(ArtifactTransportErrorKind::oversize, false);

    const QFileInfo info(file.path);
    if (!self || !self->draftTaskIsCurrent(task))
        co_return false;
    // A file changed on disk since it was chosen would not match what was announced.
    if (!info.isFile() || info.size() != size)
        throw AssistantDraftRefusal(ArtifactTransportErrorKind::conflict, false);

    QString sha256;
    {
        QFile source(file.path);
        if (!source.open(QIODevice::ReadOnly))
            throw AssistantDraftFileError("the attachment could not be opened");
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray chunk;
        qint64 total = 0;
        for (;;) {
            chunk.resize(qsizetype(kDraftDigestChunkBytes));
            const qint64 read = source.read(chunk.data(), chunk.size());
            if (read < 0)
                throw AssistantDraftFileError("the attachment could not be read");
            if (read == 0)
                break;
            // Hashes the bytes read, not the whole buffer, which keeps its full length. A file of
            // 2.5 MiB can come as 1, 1 and 0.5 MiB, and the last half of the buffer would still
            // hold old data.
            hash.addData(QByteArrayView(chunk.constData(), read));
            total += read;
            co_await AssistantDraftDigestYield{};
            if (!self || !self->draftTaskIsCurrent(task))
                co_return false;
        }
        if (total != size)
            throw AssistantDraftRefusal(ArtifactTransportErrorKind::conflict, false);
        sha256 = QString::fromLatin1(hash.result().toHex());
    }
    if (!self || !self->draftTaskIsCurrent(task))
        co_return false;

    patchDraft(task, AssistantAttachmentDraftPatch{.status = AssistantAttachmentDraftStatus::preparing,
                                                   .sentBytes = 0});
    const ArtifactScope scope = ArtifactScope::conversation(task->conversationId);
    const ArtifactUploadPrepareResponseV1 prepared =
        co_await access->prepareUpload(ArtifactUploadPrepareRequestV1::create(
            scope, task->clientUploadId, file.name, file.mime, size, sha256));
    task->uploadSessionId = prepared.uploadSessionId;
    // A removal during the wait saw no session id and discarded nothing, so that falls to this
    // branch.
    if (!self || !self->draftTaskIsCurrent(task)) {
        co_await discardUploadSession(access, task->conversationId);
        co_return false;
    }

    patchDraft(task, AssistantAttachmentDraftPatch{.status = AssistantAttachmentDraftStatus::uploading,
                                                   .sentBytes = 0});
    // The file is read a second time for the transfer. The digest from the first pass goes along
    // and is compared with the descriptor at the end.
    auto stream = std::make_shared<QFile>(file.path);
    if (!stream->open(QIODevice::ReadOnly))
        throw AssistantDraftFileError("the attachment could not be opened");
    {
        ActivityLease lease = self->m_activityRegistry->acquire(ActivitySite::assistantArtifactUpload);
        const DraftTaskRef progressTask = task;
        ArtifactUploadBytesRequest bytes{
            .stream = stream,
            .cancellation = task->cancellation,
            .size = size,
            .contentType = file.mime,
            .onProgress =
                [self, progressTask](qint64 sent, qint64) {
                    // Progress can arrive after the controller is gone, which the pointer covers,
                    // or after a retry, which patchDraft covers.
                    if (self)
                        self->patchDraft(progressTask, AssistantAttachmentDraftPatch{.sentBytes = sent});
                },
            .prepared = prepared,
            .sha256 = sha256};
        try {
            co_await access->uploadBytes(std::move(bytes));
        } catch (...) {
            lease.close();
            throw;
        }
        lease.close();
    }
    stream->close();
    if (!self || !self->draftTaskIsCurrent(task))
        co_return false;

    const ArtifactDescriptorV1 descriptor = co_await access->finalizeUpload(
        ArtifactUploadFinalizeRequestV1::create(scope, task->uploadSessionId.value_or(QString())));
    if (!self || !self->draftTaskIsCurrent(task))
        co_return false;
    // The stored artifact must match in name, size and digest. Equal bytes under a changed name
    // are refused as well, and the draft cannot be retried.
    if (descriptor.name != file.name || descriptor.size != size || descriptor.sha256 != sha256)
        throw AssistantDraftRefusal(ArtifactTransportErrorKind::conflict, false);

    patchDraft(task, AssistantAttachmentDraftPatch{.status = AssistantAttachmentDraftStatus::ready,
                                                   .sentBytes = info.size(),
                                                   .descriptor = descriptor,
                                                   .errorKind = std::optional<ArtifactTransportErrorKind>(),
                                                   .retriable = false});
    co_return true;
}

} // namespace vandrel
