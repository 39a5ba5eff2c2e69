/*
 * Turns the loose values QML sets into a typed snapshot and the view choice drawn from it. A
 * setter of ArtifactPreviewSurfaceState converts its input where needed, returns if nothing
 * changed, and otherwise stores it and lets recompute() rebuild m_body, which the ready and status
 * getters read. ArtifactPreviewStatus keeps no such result: its getters work out text, symbol and
 * progress from the stored phase and counts at each read.
 */
#include "ui/artifact/artifact_preview_surface_state.h"

#include <cmath>
#include <limits>

namespace vandrel {

namespace {

// Byte counts cross from QML as reals; anything not a finite count is none or zero.
std::optional<qint64> artifactSurfaceCount(qreal value)
{
    // NaN compares false with `value < 0`, so the finite check has to catch it.
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    // Capping at half the range keeps the cast defined: qint64's maximum rounds up to 2^63 as a
    // double, which no longer fits. Fractions are dropped, so 1.9 becomes 1.
    return qint64(std::min<qreal>(value, qreal(std::numeric_limits<qint64>::max() / 2)));
}

} // namespace

ArtifactPreviewSurfaceState::ArtifactPreviewSurfaceState(QObject* parent)
    : QObject(parent)
{
    recompute();
}

void ArtifactPreviewSurfaceState::recompute()
{
    // The body is replaced before changed() goes out, because bindings read the getters again in
    // response.
    m_body = artifactSurfaceBody(m_descriptorMime, m_snapshot, m_retryGiven);
    Q_EMIT changed();
}

void ArtifactPreviewSurfaceState::setPhase(const QString& phase)
{
    // An unknown name falls back to checking, so it is no change when that is already the phase.
    const ArtifactPreviewPhase next =
        artifactPreviewPhaseFromName(phase).value_or(ArtifactPreviewPhase::checking);
    if (next == m_snapshot.phase)
        return;
    m_snapshot.phase = next;
    recompute();
}

void ArtifactPreviewSurfaceState::setLocalPath(const QString& path)
{
    const std::optional<QString> next = path.isEmpty() ? std::nullopt : std::optional(path);
    if (next == m_snapshot.localPath)
        return;
    m_snapshot.localPath = next;
    recompute();
}

void ArtifactPreviewSurfaceState::setReceivedBytes(qreal bytes)
{
    const qint64 next = artifactSurfaceCount(bytes).value_or(0);
    if (next == m_snapshot.receivedBytes)
        return;
    m_snapshot.receivedBytes = next;
    recompute();
}

void ArtifactPreviewSurfaceState::setTotalBytes(qreal bytes)
{
    // A negative or non-finite total becomes none and reads back as -1; for received bytes the
    // same input becomes 0.
    const std::optional<qint64> next = artifactSurfaceCount(bytes);
    if (next == m_snapshot.totalBytes)
        return;
    m_snapshot.totalBytes = next;
    recompute();
}

void ArtifactPreviewSurfaceState::setContentType(const QString& type)
{
    const std::optional<QString> next = type.isEmpty() ? std::nullopt : std::optional(type);
    if (next == m_snapshot.contentType)
        return;
    m_snapshot.contentType = next;
    recompute();
}

void ArtifactPreviewSurfaceState::setDescriptorMime(const QString& mime)
{
    if (mime == m_descriptorMime)
        return;
    m_descriptorMime = mime;
    recompute();
}

void ArtifactPreviewSurfaceState::setRetryGiven(bool given)
{
    if (given == m_retryGiven)
        return;
    m_retryGiven = given;
    recompute();
}

ArtifactPreviewStatus::ArtifactPreviewStatus(QObject* parent)
    : QObject(parent)
{
}

void ArtifactPreviewStatus::setPhase(const QString& phase)
{
    const ArtifactPreviewPhase next =
        artifactPreviewPhaseFromName(phase).value_or(ArtifactPreviewPhase::checking);
    if (next == m_phase)
        return;
    m_phase = next;
    Q_EMIT changed();
}

void ArtifactPreviewStatus::setReceivedBytes(qreal bytes)
{
    const qint64 next = artifactSurfaceCount(bytes).value_or(0);
    if (next == m_received)
        return;
    m_received = next;
    Q_EMIT changed();
}

void ArtifactPreviewStatus::setTotalBytes(qreal bytes)
{
    const std::optional<qint64> next = artifactSurfaceCount(bytes);
    if (next == m_total)
        return;
    m_total = next;
    Q_EMIT changed();
}

} // namespace vandrel
