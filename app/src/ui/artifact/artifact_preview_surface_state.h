#pragma once

#include "ui/artifact/artifact_view_rules.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The preview surface's choice for the snapshot it is given: the renderer of a ready phase
// with a local file, or the status view of a phase with its symbol, text, progress and retry.
// The view sets the snapshot's values and lays out what this says.
class ArtifactPreviewSurfaceState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The snapshot: its phase by name ("checking", "directReady" …), the downloaded file, the
    // byte counts (a negative total is none) and the server's content type (empty is none).
    Q_PROPERTY(QString phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY changed)
    Q_PROPERTY(qreal receivedBytes READ receivedBytes WRITE setReceivedBytes NOTIFY changed)
    Q_PROPERTY(qreal totalBytes READ totalBytes WRITE setTotalBytes NOTIFY changed)
    Q_PROPERTY(QString contentType READ contentType WRITE setContentType NOTIFY changed)
    // The descriptor's MIME type, used when the snapshot names no content type.
    Q_PROPERTY(QString descriptorMime READ descriptorMime WRITE setDescriptorMime NOTIFY changed)
    // Whether the host gives a retry action.
    Q_PROPERTY(bool retryGiven READ retryGiven WRITE setRetryGiven NOTIFY changed)

    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The renderer's kind by name ("image", "csv" …), only while ready.
    Q_PROPERTY(QString rendererKind READ rendererKind NOTIFY changed)
    Q_PROPERTY(QString readyPath READ readyPath NOTIFY changed)
    // The status view, while not ready.
    Q_PROPERTY(QString statusPhase READ statusPhase NOTIFY changed)
    Q_PROPERTY(qreal statusReceived READ statusReceived NOTIFY changed)
    Q_PROPERTY(qreal statusTotal READ statusTotal NOTIFY changed)
    Q_PROPERTY(bool retryOffered READ retryOffered NOTIFY changed)

public:
    explicit ArtifactPreviewSurfaceState(QObject* parent = nullptr);

    QString phase() const { return artifactPreviewPhaseName(m_snapshot.phase); }
    void setPhase(const QString& phase);
    QString localPath() const { return m_snapshot.localPath.value_or(QString()); }
    void setLocalPath(const QString& path);
    qreal receivedBytes() const { return qreal(m_snapshot.receivedBytes); }
    void setReceivedBytes(qreal bytes);
    qreal totalBytes() const { return m_snapshot.totalBytes ? qreal(*m_snapshot.totalBytes) : -1; }
    void setTotalBytes(qreal bytes);
    QString contentType() const { return m_snapshot.contentType.value_or(QString()); }
    void setContentType(const QString& type);
    const QString& descriptorMime() const { return m_descriptorMime; }
    void setDescriptorMime(const QString& mime);
    bool retryGiven() const { return m_retryGiven; }
    void setRetryGiven(bool given);

    const ArtifactSurfaceBody& body() const { return m_body; }
    bool ready() const { return m_body.ready; }
    QString rendererKind() const
    {
        return m_body.ready ? artifactRendererKindName(m_body.renderer) : QString();
    }
    const QString& readyPath() const { return m_body.localPath; }
    QString statusPhase() const { return artifactPreviewPhaseName(m_body.statusPhase); }
    qreal statusReceived() const { return qreal(m_body.received); }
    qreal statusTotal() const { return m_body.total ? qreal(*m_body.total) : -1; }
    bool retryOffered() const { return m_body.retry; }

Q_SIGNALS:
    void changed();

private:
    void recompute();

    ArtifactPreviewSnapshot m_snapshot;
    QString m_descriptorMime;
    bool m_retryGiven = false;
    ArtifactSurfaceBody m_body;
};

// The status view's texts and symbol of one phase, with its progress.
class ArtifactPreviewStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(qreal receivedBytes READ receivedBytes WRITE setReceivedBytes NOTIFY changed)
    // Negative: none.
    Q_PROPERTY(qreal totalBytes READ totalBytes WRITE setTotalBytes NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    // 0..1, or negative without a total of at least 1.
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)

public:
    explicit ArtifactPreviewStatus(QObject* parent = nullptr);

    QString phase() const { return artifactPreviewPhaseName(m_phase); }
    void setPhase(const QString& phase);
    qreal receivedBytes() const { return qreal(m_received); }
    void setReceivedBytes(qreal bytes);
    qreal totalBytes() const { return m_total ? qreal(*m_total) : -1; }
    void setTotalBytes(qreal bytes);
    QString text() const { return artifactPreviewPhaseText(m_phase); }
    bool busy() const { return artifactPreviewPhaseBusy(m_phase); }
    QString symbol() const { return artifactPreviewPhaseSymbol(m_phase); }
    qreal progress() const { return artifactPreviewProgress(m_received, m_total).value_or(-1); }

Q_SIGNALS:
    void changed();

private:
    ArtifactPreviewPhase m_phase = ArtifactPreviewPhase::checking;
    qint64 m_received = 0;
    std::optional<qint64> m_total;
};

} // namespace vandrel
