/*
 * Presents a preview controller and one artifact descriptor as simple values for a view. Nothing
 * is cached: each getter takes a fresh snapshot from the controller, and the single changed()
 * signal, relayed from the controller or sent by bind(), tells the view to read again. Without a
 * controller, or once it is disposed, the getters fall back to default snapshots. retry() acts on
 * the controller, while download() only emits a request.
 */
#include "ui/artifact/artifact_preview_binding.h"

#include "base/platform/guarded_start.h"
#include "state/artifact/artifact_preview_controller.h"
#include "ui/artifact/artifact_view_rules.h"

#include <algorithm>

namespace vandrel {

ArtifactPreviewBinding::ArtifactPreviewBinding(QObject* parent)
    : QObject(parent)
{
}

ArtifactPreviewBinding::~ArtifactPreviewBinding() { disconnect(m_connection); }

void ArtifactPreviewBinding::bind(ArtifactPreviewController* controller,
                                  std::optional<ArtifactDescriptorV1> descriptor)
{
    // Rebinding the same controller keeps the one connection; a second would make each change
    // arrive twice.
    if (controller != m_controller) {
        disconnect(m_connection);
        m_controller = controller;
        if (controller)
            m_connection = connect(controller, &ArtifactPreviewController::changed, this,
                                   &ArtifactPreviewBinding::changed);
    }
    m_descriptor = std::move(descriptor);
    // Sent on every bind, since a new descriptor alone can alter the download values.
    Q_EMIT changed();
}

ArtifactPreviewSnapshot ArtifactPreviewBinding::previewSnapshot() const
{
    // Follows the controller's selected preview, not m_descriptor, unlike the download snapshot,
    // which is looked up by artifact id.
    return m_controller && !m_controller->isDisposed() ? m_controller->selectedPreviewSnapshot()
                                                       : ArtifactPreviewSnapshot{};
}

ArtifactDownloadSnapshot ArtifactPreviewBinding::downloadSnapshot() const
{
    if (!m_controller || !m_descriptor || m_controller->isDisposed())
        return {};
    return m_controller->downloadSnapshotOf(m_descriptor->artifactId);
}

bool ArtifactPreviewBinding::downloading() const
{
    return downloadSnapshot().phase == ArtifactDownloadPhase::downloading;
}

bool ArtifactPreviewBinding::downloadEnabled() const
{
    // With no controller downloading() is false, so the descriptor alone decides.
    return m_descriptor && m_descriptor->canDownload() && !downloading();
}

qreal ArtifactPreviewBinding::downloadProgress() const
{
    const ArtifactDownloadSnapshot snapshot = downloadSnapshot();
    if (snapshot.phase != ArtifactDownloadPhase::downloading)
        return -1;
    // -1 stands both for no running download and for progress that cannot be computed, leaving 0
    // to mean a download that has just begun.
    return artifactPreviewProgress(snapshot.receivedBytes, snapshot.totalBytes).value_or(-1);
}

QString ArtifactPreviewBinding::phase() const { return artifactPreviewPhaseName(previewSnapshot().phase); }

QString ArtifactPreviewBinding::localPath() const { return previewSnapshot().localPath.value_or(QString()); }

qreal ArtifactPreviewBinding::receivedBytes() const { return qreal(previewSnapshot().receivedBytes); }

qreal ArtifactPreviewBinding::totalBytes() const
{
    const std::optional<qint64> total = previewSnapshot().totalBytes;
    // -1 marks an unknown total, so a real size of 0 stays distinct.
    return total ? qreal(*total) : -1;
}

QString ArtifactPreviewBinding::contentType() const
{
    return previewSnapshot().contentType.value_or(QString());
}

void ArtifactPreviewBinding::retry()
{
    if (!m_controller || !m_descriptor || m_controller->isDisposed())
        return;
    guardedStart(m_controller->openPreview(*m_descriptor), "ArtifactPreviewBinding.retry");
}

void ArtifactPreviewBinding::download()
{
    // Checked again at the call, so a request made while a download is running is ignored.
    if (downloadEnabled())
        Q_EMIT downloadRequested();
}

} // namespace vandrel
