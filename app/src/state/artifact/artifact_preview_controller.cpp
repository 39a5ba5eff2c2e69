/*
 * Keeps one artifact selected for a preview pane and passes previews and downloads to a transfer
 * controller tied to the current binding. openPreview and downloadOriginal wait for
 * obtainTransferController, which reuses the controller while the binding identity is unchanged
 * and otherwise purges the old one, opens the cache and builds a new one. The pane reads m_own
 * until a transfer controller exists, then that controller's state. Since a wait can outlive the
 * selection, the binding or the object itself, the steps recheck a QPointer, m_disposed and
 * m_generation before going on.
 */
#include "state/artifact/artifact_preview_controller.h"

#include "base/activity/activity_registry.h"
#include "base/log/log.h"
#include "state/assistant/assistant_controller.h"

#include <QPointer>

#include <utility>

namespace vandrel {

namespace {

const QString kPreviewLogTag = QStringLiteral("assistant-artifact");

ArtifactTransferOutcome previewUnavailable()
{
    return ArtifactTransferOutcome::failure(ArtifactTransportErrorKind::unavailable);
}

} // namespace

// An empty opener or factory is replaced here, so later code calls both without a check. The two
// providers get no default, so callers must pass callable ones.
ArtifactPreviewController::ArtifactPreviewController(AccessProvider accessProvider,
                                                     ContextProvider contextProvider, CacheOpener cacheOpener,
                                                     TransferFactory transferFactory, QObject* parent)
    : QObject(parent)
    , m_accessProvider(std::move(accessProvider))
    , m_contextProvider(std::move(contextProvider))
    , m_cacheOpener(cacheOpener ? std::move(cacheOpener)
                                : CacheOpener([] { return ManagedArtifactCache::open(); }))
    , m_transferFactory(transferFactory ? std::move(transferFactory)
                                        : TransferFactory([](std::shared_ptr<ArtifactAccess> access,
                                                             std::shared_ptr<ManagedArtifactCache> cache,
                                                             ArtifactTransferContext context) {
                                              return std::make_unique<ArtifactTransferController>(
                                                  std::move(access), ActivityRegistry::instance(),
                                                  std::move(cache), std::move(context));
                                          }))
{
}

ArtifactPreviewController::~ArtifactPreviewController() { dispose(); }

std::unique_ptr<ArtifactPreviewController>
ArtifactPreviewController::forAssistant(AssistantArtifactSource source, CacheOpener cacheOpener,
                                        TransferFactory transferFactory)
{
    auto shared = std::make_shared<AssistantArtifactSource>(std::move(source));
    AccessProvider access = [shared]() -> std::shared_ptr<ArtifactAccess> {
        if (!shared->canPresentManagedArtifacts())
            return nullptr;
        return shared->artifactAccess();
    };
    ContextProvider context = [shared]() -> std::optional<ArtifactTransferContext> {
        if (!shared->canPresentManagedArtifacts())
            return std::nullopt;
        // The shell opens artifacts only from messages of the current conversation; without
        // one there is nothing to bind.
        const QString conversationId = shared->currentConversationId();
        if (conversationId.isEmpty())
            return std::nullopt;
        return ArtifactTransferContext::create(shared->providerCode(), shared->principalNamespace(),
                                               ArtifactScope::conversation(conversationId));
    };
    return std::make_unique<ArtifactPreviewController>(std::move(access), std::move(context),
                                                       std::move(cacheOpener), std::move(transferFactory));
}

void ArtifactPreviewController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void ArtifactPreviewController::setOwnSnapshot(ArtifactPreviewSnapshot snapshot)
{
    m_own = std::move(snapshot);
    notify();
}

ArtifactPreviewSnapshot ArtifactPreviewController::selectedPreviewSnapshot() const
{
    if (!m_selected || !m_transfer)
        return m_own;
    return m_transfer->previewStateOf(m_selected->artifactId);
}

ArtifactDownloadSnapshot ArtifactPreviewController::downloadSnapshotOf(const QString& artifactId) const
{
    return m_transfer ? m_transfer->downloadStateOf(artifactId) : ArtifactDownloadSnapshot{};
}

QCoro::Task<ArtifactTransferOutcome> ArtifactPreviewController::openPreview(ArtifactDescriptorV1 descriptor)
{
    if (m_disposed)
        return readyTask(previewUnavailable());
    return openPreviewStep(std::move(descriptor));
}

QCoro::Task<ArtifactTransferOutcome>
ArtifactPreviewController::openPreviewStep(ArtifactDescriptorV1 descriptor)
{
    const QPointer<ArtifactPreviewController> self(this);
    // The selection is set before the first wait because the check after it compares against it.
    // Opening B while A still waits replaces the selection, so A's step ends as unavailable and
    // only B's goes on; opening A twice lets both continue.
    m_selected = descriptor;
    setOwnSnapshot(ArtifactPreviewSnapshot{});
    const qint64 generation = m_generation;
    const QPointer<ArtifactTransferController> transfer = co_await obtainTransferController();
    // self is tested first, since the other conditions read members. A closed preview shows up as
    // an empty m_selected, a changed binding as a different generation.
    if (!self || m_disposed || generation != m_generation || !m_selected
        || m_selected->artifactId != descriptor.artifactId)
        co_return previewUnavailable();
    if (transfer)
        co_return co_await transfer->openPreview(std::move(descriptor));
    setOwnSnapshot(ArtifactPreviewSnapshot{ArtifactPreviewPhase::denied, std::nullopt,
                                           ArtifactTransportErrorKind::upgradeRequired});
    co_return previewUnavailable();
}

QCoro::Task<ArtifactTransferOutcome>
ArtifactPreviewController::downloadOriginal(ArtifactDescriptorV1 descriptor)
{
    if (m_disposed)
        return readyTask(previewUnavailable());
    return downloadOriginalStep(std::move(descriptor));
}

// A download leaves m_selected alone, so closing or switching the preview does not turn it away; a
// lost object, dispose, a new generation or no transfer controller does.
QCoro::Task<ArtifactTransferOutcome>
ArtifactPreviewController::downloadOriginalStep(ArtifactDescriptorV1 descriptor)
{
    const QPointer<ArtifactPreviewController> self(this);
    const qint64 generation = m_generation;
    const QPointer<ArtifactTransferController> transfer = co_await obtainTransferController();
    if (!self || m_disposed || generation != m_generation || !transfer)
        co_return previewUnavailable();
    co_return co_await transfer->downloadOriginal(std::move(descriptor));
}

QCoro::Task<QPointer<ArtifactTransferController>> ArtifactPreviewController::obtainTransferController()
{
    // Both providers are asked on each call, so a switched conversation is noticed by the identity
    // comparison below even if bindingChanged was not called. An exception from a provider reaches
    // the caller through the awaiting step's task.
    const std::shared_ptr<ArtifactAccess> access = m_accessProvider();
    const std::optional<ArtifactTransferContext> context = m_contextProvider();
    if (!access || !context || m_disposed)
        return readyTask(QPointer<ArtifactTransferController>());
    const QString identity = context->bindingIdentity();
    if (m_transfer && m_transferIdentity == identity)
        return readyTask(QPointer<ArtifactTransferController>(m_transfer.get()));
    return m_creation.run([this, identity] { return createTransferController(identity); });
}

QCoro::Task<QPointer<ArtifactTransferController>>
ArtifactPreviewController::createTransferController(QString identity)
{
    const QPointer<ArtifactPreviewController> self(this);
    // detachTransfer empties m_transfer before the purge is awaited, so nobody is given the old
    // controller while its files are going.
    if (TransferPtr previous = detachTransfer()) {
        // The previous binding's files go before anything of the next binding exists. A purge
        // the disk refused (a full disk cannot take the tombstone) leaves those files to a later
        // purge, and the next binding still shows what its cache holds.
        std::exception_ptr purgeError;
        try {
            co_await previous->purgeAndCancel();
        } catch (const StorageError& error) {
            Log::w(kPreviewLogTag,
                   QStringLiteral("artifact cache scope not purged: ") + storageFaultName(error.fault()));
        } catch (...) {
            // Held back until the old controller is disposed. A storage fault is only logged,
            // while any other failure is passed on and stops the new binding.
            purgeError = std::current_exception();
        }
        previous->dispose();
        previous.reset();
        if (purgeError)
            std::rethrow_exception(purgeError);
    }
    if (!self)
        co_return QPointer<ArtifactTransferController>();
    // Read after the purge, so it covers only the wait for the cache. A binding that changed
    // during the purge is caught by the identity check further down, a dispose by m_disposed.
    const qint64 generation = m_generation;
    const std::shared_ptr<ManagedArtifactCache> cache = co_await openCache();
    if (!self || m_disposed || generation != m_generation)
        co_return QPointer<ArtifactTransferController>();
    // Asked anew, because session or conversation may have changed during the waits and a
    // controller built now would belong to a binding that is over.
    const std::shared_ptr<ArtifactAccess> access = m_accessProvider();
    const std::optional<ArtifactTransferContext> context = m_contextProvider();
    if (!access || !context || context->bindingIdentity() != identity)
        co_return QPointer<ArtifactTransferController>();
    m_transfer = TransferPtr(m_transferFactory(access, cache, *context).release());
    m_transferIdentity = identity;
    connect(m_transfer.get(), &ArtifactTransferController::changed, this, &ArtifactPreviewController::notify);
    co_return QPointer<ArtifactTransferController>(m_transfer.get());
}

QCoro::Task<std::shared_ptr<ManagedArtifactCache>> ArtifactPreviewController::openCache()
{
    if (m_cache)
        return readyTask(m_cache);
    // A failed opening is remembered and given to later callers without another try.
    if (m_cacheError) {
        // The lambda is a coroutine, so the error surfaces when the task is awaited, as with a
        // live opening. The exception is a parameter, which the coroutine frame keeps; a capture
        // would die with the temporary lambda object.
        return [](std::exception_ptr error) -> QCoro::Task<std::shared_ptr<ManagedArtifactCache>> {
            std::rethrow_exception(error);
            co_return std::shared_ptr<ManagedArtifactCache>();
        }(m_cacheError);
    }
    return m_cacheOpening.run([this] { return openCacheStep(); });
}

QCoro::Task<std::shared_ptr<ManagedArtifactCache>> ArtifactPreviewController::openCacheStep()
{
    const QPointer<ArtifactPreviewController> self(this);
    const CacheOpener opener = m_cacheOpener;
    try {
        const std::shared_ptr<ManagedArtifactCache> cache = co_await opener();
        // m_cache is set only after reconcile has finished, so openCache never hands out a stored
        // cache that has not been through it.
        co_await cache->reconcile();
        if (self)
            m_cache = cache;
        co_return cache;
    } catch (...) {
        Log::w(kPreviewLogTag, QStringLiteral("artifact cache could not be opened"));
        if (self)
            m_cacheError = std::current_exception();
        throw;
    }
}

ArtifactPreviewController::TransferPtr ArtifactPreviewController::detachTransfer()
{
    // Disconnected first, so changes the old controller reports during its purge no longer reach
    // the pane. Moving the pointer out leaves m_transfer null and the caller as sole owner.
    if (m_transfer)
        disconnect(m_transfer.get(), nullptr, this, nullptr);
    m_transferIdentity.clear();
    return std::move(m_transfer);
}

void ArtifactPreviewController::closePreview()
{
    if (!m_selected)
        return;
    // This stops only the preview transfer of the artifact; a download of it runs on, and the
    // transfer controller stays for the next preview.
    if (m_transfer)
        m_transfer->cancel(m_selected->artifactId);
    m_selected.reset();
    setOwnSnapshot(ArtifactPreviewSnapshot{});
}

QCoro::Task<void> ArtifactPreviewController::bindingChanged()
{
    if (m_disposed)
        co_return;
    // State is cleared before notify and before the first wait: listeners already read an empty
    // pane, and the raised generation turns away steps still waiting for a controller.
    m_selected.reset();
    m_own = ArtifactPreviewSnapshot{};
    ++m_generation;
    TransferPtr previous = detachTransfer();
    notify();
    if (!previous)
        co_return;
    // After this wait only locals are used, so the object may be gone by then. A storage fault is
    // not swallowed here, unlike in createTransferController, but rethrown after the disposal.
    std::exception_ptr purgeError;
    try {
        co_await previous->purgeAndCancel();
    } catch (...) {
        purgeError = std::current_exception();
    }
    previous->dispose();
    if (purgeError)
        std::rethrow_exception(purgeError);
}

// Static, with the transfer controller owned by the coroutine frame, so it needs nothing from the
// object that started it. Nobody awaits the task, hence a log entry in place of a rethrow.
QCoro::Task<void> ArtifactPreviewController::retireTransfer(TransferPtr transfer)
{
    try {
        co_await transfer->purgeAndCancel();
    } catch (const std::exception&) {
        Log::w(kPreviewLogTag, QStringLiteral("artifact cache scope not purged on dispose"));
    }
    transfer->dispose();
}

void ArtifactPreviewController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    if (TransferPtr previous = detachTransfer()) {
        // Owned by the retiring task from here on, so the purge finishes even when this
        // controller is gone first.
        previous->setParent(nullptr);
        retireTransfer(std::move(previous));
    }
}

AssistantArtifactSource assistantArtifactSourceOf(AssistantController* controller)
{
    // The QPointer turns null when the controller is destroyed, and the functions then fall back
    // to false, null, crm or an empty text. Ask canPresentManagedArtifacts first, as forAssistant
    // does, so that the crm fallback never enters a binding.
    const QPointer<AssistantController> held(controller);
    return AssistantArtifactSource{
        [held] { return held && held->canPresentManagedArtifacts(); },
        [held]() -> std::shared_ptr<ArtifactAccess> { return held ? held->artifactAccess() : nullptr; },
        [held] { return held ? held->providerCode() : BusinessProviderCode::crm; },
        [held] { return held ? held->principalNamespace() : QString(); },
        [held] { return held ? held->currentConversationId() : QString(); },
    };
}

} // namespace vandrel
