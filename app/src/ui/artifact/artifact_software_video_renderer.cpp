/*
 * Draws mpv's frames into QImages and emits them, driven by update callbacks or a size change. A
 * callback reaches ArtifactVideoUpdateTarget::post(), which queues renderFrame() on the renderer's
 * thread, so no drawing happens inside libmpv's callback. The core is held for as long as its
 * render context exists, since the context is used and freed through the core's library.
 */
#include "ui/artifact/artifact_software_video_renderer.h"

#include "ui/artifact/mpv_artifact_player.h"

namespace vandrel {

void ArtifactVideoUpdateTarget::post()
{
    // The destructor clears the receiver under this same mutex, so the renderer cannot go away
    // between the check and the queued call.
    const QMutexLocker lock(&mutex);
    if (receiver)
        QMetaObject::invokeMethod(receiver.data(), method, Qt::QueuedConnection);
}

void artifactVideoFrameArrived(void* context) { static_cast<ArtifactVideoUpdateTarget*>(context)->post(); }

ArtifactSoftwareVideoRenderer::ArtifactSoftwareVideoRenderer()
    : m_target(std::make_shared<ArtifactVideoUpdateTarget>())
{
    m_target->receiver = this;
    // Looked up by name at run time, so it must match the invokable renderFrame().
    m_target->method = "renderFrame";
}

ArtifactSoftwareVideoRenderer::~ArtifactSoftwareVideoRenderer()
{
    {
        const QMutexLocker lock(&m_target->mutex);
        m_target->receiver = nullptr;
    }
    releaseContext();
}

void ArtifactSoftwareVideoRenderer::setCore(std::shared_ptr<ArtifactMpvCore> core)
{
    if (core == m_core)
        return;
    // The old context has to be freed while m_core still names the core that made it.
    releaseContext();
    m_core = std::move(core);
    if (!m_core)
        return;
    const char* api = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(api)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (m_core->library->renderContextCreate(&m_context, m_core->handle, params) < 0) {
        m_context = nullptr;
        return;
    }
    // libmpv gets a raw pointer to the target; releaseContext() removes the callback before
    // m_target can be destroyed.
    m_core->library->renderContextSetUpdateCallback(m_context, &artifactVideoFrameArrived, m_target.get());
    m_core->announceRenderContext();
}

void ArtifactSoftwareVideoRenderer::setTargetSize(QSize size)
{
    if (size == m_size)
        return;
    m_size = size;
    render(true);
}

void ArtifactSoftwareVideoRenderer::render(bool again)
{
    if (!m_context)
        return;
    // Asked on forced draws too, so a pending update is taken up either way.
    const uint64_t flags = m_core->library->renderContextUpdate(m_context);
    // With `again` set, the current frame is drawn even if none is new. An empty size has nothing
    // to draw into; the next setTargetSize() forces a draw.
    if ((!(flags & MPV_RENDER_UPDATE_FRAME) && !again) || m_size.isEmpty())
        return;
    // 0xffRRGGBB words: in memory B, G, R and a padding byte.
    QImage frame(m_size, QImage::Format_RGB32);
    int size[2] = {frame.width(), frame.height()};
    const char* format = "bgr0";
    // The stride is in bytes: a 100 pixel wide RGB32 image gives 400.
    size_t stride = size_t(frame.bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(format)},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (m_core->library->renderContextRender(m_context, params) >= 0)
        emit frameReady(frame);
}

void ArtifactSoftwareVideoRenderer::releaseContext()
{
    if (m_context) {
        m_core->library->renderContextSetUpdateCallback(m_context, nullptr, nullptr);
        m_core->library->renderContextFree(m_context);
        m_context = nullptr;
    }
    m_core.reset();
}

} // namespace vandrel
