#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QThread;

namespace vandrel {

class ArtifactMpvCore;
class ArtifactSoftwareVideoRenderer;

// Draws the frames of an artifact player under the OpenGL scene graph, through libmpv's
// OpenGL render API into the item's framebuffer, letterboxed on black. A player that is not
// libmpv's (tests) leaves it black.
class ArtifactVideoGlSurface : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit ArtifactVideoGlSurface(QQuickItem* parent = nullptr);

    QObject* player() const { return m_player; }
    void setPlayer(QObject* player);
    Renderer* createRenderer() const override;

    // The core of the player drawn now; read by the renderer while the UI thread waits.
    std::shared_ptr<ArtifactMpvCore> core() const;

signals:
    void playerChanged();

private:
    QPointer<QObject> m_player;
};

// The same under the software scene graph, through libmpv's software render API: frames are
// drawn into memory on a thread of the item's own (libmpv must not be called there but for
// rendering) and shown as a scene-graph texture.
class ArtifactVideoSoftwareSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit ArtifactVideoSoftwareSurface(QQuickItem* parent = nullptr);
    ~ArtifactVideoSoftwareSurface() override;

    QObject* player() const { return m_player; }
    void setPlayer(QObject* player);

signals:
    void playerChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void showFrame(const QImage& frame);
    void sendTargetSize();

    QPointer<QObject> m_player;
    QThread* m_thread = nullptr;
    ArtifactSoftwareVideoRenderer* m_renderer = nullptr;
    QImage m_frame;
    bool m_frameChanged = false;
};

} // namespace vandrel
