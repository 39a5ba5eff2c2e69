#pragma once

#include "base/activity/activity_registry.h"
#include "base/platform/serial_chain.h"
#include "base/platform/shared_flight.h"
#include "net/artifact/artifact_access.h"
#include "net/artifact/io_artifact_content_transport.h"
#include "records/artifact/artifact_transfer_snapshots.h"
#include "state/artifact/managed_artifact_cache.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>

namespace vandrel {

// Fetches the artifacts of one binding (provider, signed-in namespace, conversation or room):
// a preview to show and the original to keep. Each transfer resolves short-lived access, serves
// a verified copy from the managed cache when there is one, and otherwise streams the bytes
// into a part file of the cache, resuming with ranged requests where the server allows.
//
// Callers get outcomes and snapshots, never exceptions, for access, network, size or cache
// problems; a disk that would not keep the bytes shows as such, not as the network's failure. One transfer
// per artifact and purpose runs at a time; a second request joins it.
class ArtifactTransferController : public QObject {
    Q_OBJECT
public:
    ArtifactTransferController(std::shared_ptr<ArtifactAccess> access, ActivityRegistry& activityRegistry,
                               std::shared_ptr<ManagedArtifactCache> cache, ArtifactTransferContext context,
                               std::shared_ptr<ArtifactContentTransport> transport = nullptr,
                               QObject* parent = nullptr);
    ~ArtifactTransferController() override;

    const ArtifactTransferContext& context() const { return m_context; }

    QCoro::Task<ArtifactTransferOutcome> openPreview(ArtifactDescriptorV1 descriptor);
    QCoro::Task<ArtifactTransferOutcome> downloadOriginal(ArtifactDescriptorV1 descriptor);

    ArtifactPreviewSnapshot previewStateOf(const QString& artifactId) const;
    ArtifactDownloadSnapshot downloadStateOf(const QString& artifactId) const;

    // Stops the artifact's running preview; a running download goes on.
    void cancel(const QString& artifactId);
    // Stops every transfer, then lets go of the cache scope: the scope is purged unless
    // another binding still shows it.
    QCoro::Task<void> purgeAndCancel();
    // Once only: stops every transfer, closes the transport and the notifications; no purge.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    struct ArtifactTransferFailure {
        ArtifactTransportErrorKind kind;
    };

    static QString transferKey(const QString& artifactId, ArtifactPurpose purpose);
    QCoro::Task<ArtifactTransferOutcome> startTransfer(ArtifactDescriptorV1 descriptor,
                                                       ArtifactPurpose purpose);
    QCoro::Task<ArtifactTransferOutcome> runTracked(ArtifactDescriptorV1 descriptor, ArtifactPurpose purpose,
                                                    QString key);
    QCoro::Task<ArtifactTransferOutcome> runTransfer(ArtifactDescriptorV1 descriptor, ArtifactPurpose purpose,
                                                     std::shared_ptr<ArtifactCancellationSignal> signal);
    QCoro::Task<std::optional<ManagedArtifactCacheEntry>>
    fetchIntoCache(ArtifactDescriptorV1 descriptor, ResolvedArtifactAccess ready, ManagedArtifactCacheKey key,
                   qint64 limit, ArtifactPurpose purpose, std::shared_ptr<ArtifactCancellationSignal> signal);
    QCoro::Task<std::optional<ManagedArtifactCacheEntry>>
    fetchAttempt(ArtifactDescriptorV1 descriptor, ResolvedArtifactAccess ready,
                 ManagedArtifactWriteLease lease, qint64 offset, qint64 limit, ArtifactPurpose purpose,
                 std::shared_ptr<ArtifactCancellationSignal> signal);

    ArtifactTransferOutcome failTransfer(const QString& artifactId, ArtifactPurpose purpose,
                                         ArtifactTransportErrorKind kind);
    ArtifactTransferOutcome failStorage(const QString& artifactId, ArtifactPurpose purpose,
                                        StorageFault fault);
    void applyProgress(const QString& artifactId, ArtifactPurpose purpose, qint64 received,
                       std::optional<qint64> total);
    void applyReady(const QString& artifactId, ArtifactPurpose purpose,
                    const ManagedArtifactCacheEntry& entry, const ResolvedArtifactAccess& ready);
    void applyError(const QString& artifactId, ArtifactPurpose purpose, ArtifactTransportErrorKind kind);
    void applyNotReady(const QString& artifactId, ArtifactPurpose purpose, ArtifactResolveState state);
    void setPreview(const QString& artifactId, ArtifactPreviewSnapshot snapshot);
    void setDownload(const QString& artifactId, ArtifactDownloadSnapshot snapshot);
    void cancelAll();

    std::shared_ptr<ArtifactAccess> m_access;
    QPointer<ActivityRegistry> m_registry;
    std::shared_ptr<ManagedArtifactCache> m_cache;
    ArtifactTransferContext m_context;
    std::shared_ptr<ArtifactContentTransport> m_transport;
    QHash<QString, ArtifactPreviewSnapshot> m_previews;
    QHash<QString, ArtifactDownloadSnapshot> m_downloads;
    std::map<QString, std::unique_ptr<SharedFlight<ArtifactTransferOutcome>>> m_flights;
    QHash<QString, std::shared_ptr<ArtifactCancellationSignal>> m_signals;
    bool m_bound = false;
    bool m_disposed = false;
};

} // namespace vandrel
