#pragma once

#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_snapshots.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vandrel {

class ArtifactPreviewController;

// What the preview page and the desktop's preview pane show of one preview controller and the
// artifact they were opened for: the title, the download button's state (the artifact's own
// download) and the controller's selected preview snapshot, whichever artifact that is. A
// retry opens the same artifact's preview again; a download asks the host, which owns the
// download and its outcome. Nothing here is owned: a controller that goes away reads as idle.
class ArtifactPreviewBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A host binds the preview of its controller")

    Q_PROPERTY(bool hasArtifact READ hasArtifact NOTIFY changed)
    Q_PROPERTY(QString artifactId READ artifactId NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString mime READ mime NOTIFY changed)
    Q_PROPERTY(bool downloadEnabled READ downloadEnabled NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    // 0..1 while a download with a known total runs, else negative.
    Q_PROPERTY(qreal downloadProgress READ downloadProgress NOTIFY changed)
    // The selected preview snapshot, as the surface takes it.
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString localPath READ localPath NOTIFY changed)
    Q_PROPERTY(qreal receivedBytes READ receivedBytes NOTIFY changed)
    Q_PROPERTY(qreal totalBytes READ totalBytes NOTIFY changed)
    Q_PROPERTY(QString contentType READ contentType NOTIFY changed)

public:
    explicit ArtifactPreviewBinding(QObject* parent = nullptr);
    ~ArtifactPreviewBinding() override;

    void bind(ArtifactPreviewController* controller, std::optional<ArtifactDescriptorV1> descriptor);
    ArtifactPreviewController* controller() const { return m_controller; }
    const std::optional<ArtifactDescriptorV1>& descriptor() const { return m_descriptor; }

    bool hasArtifact() const { return m_descriptor.has_value(); }
    QString artifactId() const { return m_descriptor ? m_descriptor->artifactId : QString(); }
    QString fileName() const { return m_descriptor ? m_descriptor->name : QString(); }
    QString mime() const { return m_descriptor ? m_descriptor->mime : QString(); }
    bool downloadEnabled() const;
    bool downloading() const;
    qreal downloadProgress() const;
    QString phase() const;
    QString localPath() const;
    qreal receivedBytes() const;
    qreal totalBytes() const;
    QString contentType() const;

    ArtifactPreviewSnapshot previewSnapshot() const;
    ArtifactDownloadSnapshot downloadSnapshot() const;

    // The surface's retry: the controller opens this artifact's preview again.
    Q_INVOKABLE void retry();
    // The download button: the host downloads; nothing while the button is disabled.
    Q_INVOKABLE void download();

Q_SIGNALS:
    void changed();
    void downloadRequested();

private:
    QPointer<ArtifactPreviewController> m_controller;
    QMetaObject::Connection m_connection;
    std::optional<ArtifactDescriptorV1> m_descriptor;
};

} // namespace vandrel
