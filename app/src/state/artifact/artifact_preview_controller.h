#pragma once

#include "base/platform/serial_chain.h"
#include "base/platform/shared_flight.h"
#include "net/artifact/artifact_access.h"
#include "net/http/network_reply.h"
#include "records/artifact/artifact_transfer_snapshots.h"
#include "state/artifact/artifact_transfer_controller.h"
#include "state/artifact/managed_artifact_cache.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// What a preview pane of the assistant reads of the assistant controller, as functions so the
// pane does not depend on the controller's type. Each is asked again before every use.
struct AssistantArtifactSource {
    // Whether the provider's artifact contract lets artifacts be shown; raises the access's
    // error when the provider session is no longer current.
    std::function<bool()> canPresentManagedArtifacts;
    std::function<std::shared_ptr<ArtifactAccess>()> artifactAccess;
    std::function<BusinessProviderCode()> providerCode;
    std::function<QString()> principalNamespace;
    std::function<QString()> currentConversationId;
};

class AssistantController;

// The assistant pane's source over its controller; a controller that is gone presents nothing.
AssistantArtifactSource assistantArtifactSourceOf(AssistantController* controller);

// The object behind an artifact preview pane or page: the selected artifact, its preview
// state, and the transfer controller of the binding that is current (provider, signed-in
// namespace, conversation or room). The binding is asked for again before every use; when it
// changes, the previous binding's transfers stop and its cache scope is purged before the
// next binding's controller is built.
class ArtifactPreviewController : public QObject {
    Q_OBJECT
public:
    using AccessProvider = std::function<std::shared_ptr<ArtifactAccess>()>;
    using ContextProvider = std::function<std::optional<ArtifactTransferContext>()>;
    using CacheOpener = std::function<QCoro::Task<std::shared_ptr<ManagedArtifactCache>>()>;
    using TransferFactory = std::function<std::unique_ptr<ArtifactTransferController>(
        std::shared_ptr<ArtifactAccess>, std::shared_ptr<ManagedArtifactCache>, ArtifactTransferContext)>;

    // Without an opener the cache of the documents folder is opened; without a factory each
    // transfer controller uses the process's activity registry and the HTTP transport.
    ArtifactPreviewController(AccessProvider accessProvider, ContextProvider contextProvider,
                              CacheOpener cacheOpener = {}, TransferFactory transferFactory = {},
                              QObject* parent = nullptr);
    ~ArtifactPreviewController() override;

    // The assistant pane: the repository's artifact access and the current conversation, both
    // none while the assistant cannot present managed artifacts (or has no conversation).
    static std::unique_ptr<ArtifactPreviewController> forAssistant(AssistantArtifactSource source,
                                                                   CacheOpener cacheOpener = {},
                                                                   TransferFactory transferFactory = {});

    QCoro::Task<ArtifactTransferOutcome> openPreview(ArtifactDescriptorV1 descriptor);
    QCoro::Task<ArtifactTransferOutcome> downloadOriginal(ArtifactDescriptorV1 descriptor);

    const std::optional<ArtifactDescriptorV1>& selected() const { return m_selected; }
    ArtifactPreviewSnapshot selectedPreviewSnapshot() const;
    ArtifactDownloadSnapshot downloadSnapshotOf(const QString& artifactId) const;
    // The current transfer controller, if any (for the views and tests).
    ArtifactTransferController* transferController() const { return m_transfer.get(); }

    void closePreview();
    // Forgets the selection and the transfer controller, and purges its cache scope.
    QCoro::Task<void> bindingChanged();
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    using TransferPtr = std::unique_ptr<ArtifactTransferController, DeleteLater>;

    QCoro::Task<ArtifactTransferOutcome> openPreviewStep(ArtifactDescriptorV1 descriptor);
    QCoro::Task<ArtifactTransferOutcome> downloadOriginalStep(ArtifactDescriptorV1 descriptor);
    QCoro::Task<QPointer<ArtifactTransferController>> obtainTransferController();
    QCoro::Task<QPointer<ArtifactTransferController>> createTransferController(QString identity);
    QCoro::Task<std::shared_ptr<ManagedArtifactCache>> openCache();
    QCoro::Task<std::shared_ptr<ManagedArtifactCache>> openCacheStep();
    TransferPtr detachTransfer();
    static QCoro::Task<void> retireTransfer(TransferPtr transfer);
    void setOwnSnapshot(ArtifactPreviewSnapshot snapshot);
    void notify();

    AccessProvider m_accessProvider;
    ContextProvider m_contextProvider;
    CacheOpener m_cacheOpener;
    TransferFactory m_transferFactory;
    std::shared_ptr<ManagedArtifactCache> m_cache;
    std::exception_ptr m_cacheError;
    SharedFlight<std::shared_ptr<ManagedArtifactCache>> m_cacheOpening;
    TransferPtr m_transfer;
    QString m_transferIdentity;
    SharedFlight<QPointer<ArtifactTransferController>> m_creation;
    std::optional<ArtifactDescriptorV1> m_selected;
    ArtifactPreviewSnapshot m_own;
    qint64 m_generation = 0;
    bool m_disposed = false;
};

} // namespace vandrel
