/*
 * Shows libmpv's video in a Qt Quick item, by OpenGL or by the processor. In the OpenGL path the
 * item only holds the player; its renderer picks up the player's core in synchronize(), makes the
 * render context in the next render() and draws straight into the item's framebuffer. In the
 * software path the item sends the core and a target size as queued calls to a renderer on its own
 * thread, and finished images come back by signal and become a texture in updatePaintNode(). Both
 * paths reach the player through its shared core.
 */
#include "ui/artifact/artifact_video_surface.h"

#include "ui/artifact/artifact_software_video_renderer.h"

#include "ui/artifact/mpv_artifact_player.h"

#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QThread>

#include <mpv/render_gl.h>

namespace vandrel {

namespace {

// Resolves OpenGL functions for libmpv through the context current on the calling thread; with
// none current every lookup gives null.
void* artifactGlProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// Null for a null player as well as for one of another class, since qobject_cast accepts both.
std::shared_ptr<ArtifactMpvCore> coreOfArtifactPlayer(QObject* player)
{
    const auto* mpvPlayer = qobject_cast<MpvArtifactPlayer*>(player);
    return mpvPlayer ? mpvPlayer->core() : nullptr;
}

class ArtifactVideoGlRenderer : public QQuickFramebufferObject::Renderer {
public:
    ArtifactVideoGlRenderer()
        : m_target(std::make_shared<ArtifactVideoUpdateTarget>())
    {
    }
    ~ArtifactVideoGlRenderer() override { releaseContext(); }

    void synchronize(QQuickFramebufferObject* item) override
    {
        {
            // libmpv may call the update callback from a thread of its own, so the receiver is
            // changed only under the target's mutex.
            const QMutexLocker lock(&m_target->mutex);
            m_target->receiver = item;
        }
        std::shared_ptr<ArtifactMpvCore> core = static_cast<ArtifactVideoGlSurface*>(item)->core();
        // The old context is freed while its own core is still held; the context for the new core
        // waits for render().
        if (core != m_core) {
            releaseContext();
            m_core = std::move(core);
        }
    }

    void render() override
    {
        // A failed creation leaves m_context null, so the next render() tries again and this one
        // paints black.
        if (m_core && !m_context)
            createContext();
        QOpenGLFramebufferObject* target = framebufferObject();
        if (!m_context) {
            QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        } else {
            // The last field is the framebuffer's internal format; 0 tells libmpv that it is
            // unknown.
            mpv_opengl_fbo fbo{int(target->handle()), target->width(), target->height(), 0};
            int flip = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            m_core->library->renderContextRender(m_context, params);
        }
        // libmpv leaves OpenGL state changed, and the scene graph draws the rest of the window
        // with the same context.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    void createContext()
    {
        mpv_opengl_init_params init{&artifactGlProcAddress, nullptr};
        const char* api = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(api)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (m_core->library->renderContextCreate(&m_context, m_core->handle, params) < 0) {
            m_context = nullptr;
            return;
        }
        // libmpv gets a bare pointer to the target, so m_target must outlive the registration;
        // releaseContext() ends it first.
        m_core->library->renderContextSetUpdateCallback(m_context, &artifactVideoFrameArrived,
                                                        m_target.get());
        m_core->announceRenderContext();
    }

    // The order matters: the callback goes first so that no update reaches the target any more,
    // then the context, and the core last, because libmpv wants a render context freed before its
    // player handle is destroyed.
    void releaseContext()
    {
        if (m_context) {
            m_core->library->renderContextSetUpdateCallback(m_context, nullptr, nullptr);
            m_core->library->renderContextFree(m_context);
            m_context = nullptr;
        }
        m_core.reset();
    }

    std::shared_ptr<ArtifactVideoUpdateTarget> m_target;
    std::shared_ptr<ArtifactMpvCore> m_core;
    mpv_render_context* m_context = nullptr;
};

} // namespace

ArtifactVideoGlSurface::ArtifactVideoGlSurface(QQuickItem* parent)
    : QQuickFramebufferObject(parent)
{
    // Drawn into the framebuffer as OpenGL stores it (libmpv's flip off), the picture is
    // shown upright by the item as it stands: no mirroring.
}

void ArtifactVideoGlSurface::setPlayer(QObject* player)
{
    if (player == m_player)
        return;
    m_player = player;
    emit playerChanged();
    // Schedules the synchronize() in which the renderer notices the new core.
    update();
}

std::shared_ptr<ArtifactMpvCore> ArtifactVideoGlSurface::core() const
{
    return coreOfArtifactPlayer(m_player);
}

QQuickFramebufferObject::Renderer* ArtifactVideoGlSurface::createRenderer() const
{
    return new ArtifactVideoGlRenderer();
}

// The frames of a video preview drawn on the processor: at most this many device pixels wide
// and high, whatever the item's size, so one frame stays cheap.
constexpr int kArtifactSoftwareVideoMaxWidth = 1920;
constexpr int kArtifactSoftwareVideoMaxHeight = 1080;

ArtifactVideoSoftwareSurface::ArtifactVideoSoftwareSurface(QQuickItem* parent)
    : QQuickItem(parent)
    , m_thread(new QThread())
    , m_renderer(new ArtifactSoftwareVideoRenderer())
{
    setFlag(ItemHasContents, true);
    m_thread->setObjectName(QStringLiteral("artifact video"));
    // Works only because the renderer was made without a parent; Qt refuses to move an object that
    // has one.
    m_renderer->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    // The renderer lives on another thread, so frames emitted there are queued and showFrame()
    // runs on the item's thread.
    connect(m_renderer, &ArtifactSoftwareVideoRenderer::frameReady, this,
            &ArtifactVideoSoftwareSurface::showFrame);
    m_thread->start();
}

ArtifactVideoSoftwareSurface::~ArtifactVideoSoftwareSurface()
{
    // The renderer goes on its own thread (its render context with it), then the thread.
    m_renderer->deleteLater();
    // Only asks the event loop to end, without waiting; the thread object then deletes itself
    // through the finished connection.
    m_thread->quit();
}

void ArtifactVideoSoftwareSurface::setPlayer(QObject* player)
{
    if (player == m_player)
        return;
    m_player = player;
    emit playerChanged();
    ArtifactSoftwareVideoRenderer* renderer = m_renderer;
    // The core is fetched here on the item's thread and travels as a shared pointer, so the
    // renderer's thread does not touch the player object.
    QMetaObject::invokeMethod(
        m_renderer, [renderer, core = coreOfArtifactPlayer(player)] { renderer->setCore(core); },
        Qt::QueuedConnection);
    // Without a player the last picture is dropped at once; on a change to another player it stays
    // until a new frame arrives.
    if (!player) {
        m_frame = QImage();
        m_frameChanged = true;
        update();
    }
}

void ArtifactVideoSoftwareSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    sendTargetSize();
}

void ArtifactVideoSoftwareSurface::sendTargetSize()
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Device pixels, shrunk to the limits with the aspect kept: 1920x1200 at ratio 2 is 3840x2400
    // and becomes 1728x1080.
    QSize size(qRound(width() * ratio), qRound(height() * ratio));
    if (size.width() > kArtifactSoftwareVideoMaxWidth || size.height() > kArtifactSoftwareVideoMaxHeight)
        size =
            size.scaled(kArtifactSoftwareVideoMaxWidth, kArtifactSoftwareVideoMaxHeight, Qt::KeepAspectRatio);
    ArtifactSoftwareVideoRenderer* renderer = m_renderer;
    QMetaObject::invokeMethod(
        m_renderer, [renderer, size] { renderer->setTargetSize(size); }, Qt::QueuedConnection);
}

void ArtifactVideoSoftwareSurface::showFrame(const QImage& frame)
{
    // A frame queued before the player was cleared can still arrive and would bring the old
    // picture back.
    if (!m_player)
        return;
    m_frame = frame;
    m_frameChanged = true;
    update();
}

QSGNode* ArtifactVideoSoftwareSurface::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    auto* imageNode = static_cast<QSGImageNode*>(node);
    if (m_frame.isNull() || width() <= 0 || height() <= 0) {
        delete imageNode;
        return nullptr;
    }
    if (!imageNode) {
        imageNode = window()->createImageNode();
        // The node deletes its texture when it gets another and when it goes itself.
        imageNode->setOwnsTexture(true);
        imageNode->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, even if m_frame was already shown through an earlier
        // node.
        m_frameChanged = true;
    }
    if (m_frameChanged) {
        imageNode->setTexture(window()->createTextureFromImage(m_frame));
        m_frameChanged = false;
    }
    // Set on each pass, since the item can be resized without a new frame; the present picture is
    // then stretched to the new bounds.
    imageNode->setRect(boundingRect());
    return imageNode;
}

} // namespace vandrel
