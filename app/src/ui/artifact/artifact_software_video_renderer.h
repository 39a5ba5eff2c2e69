#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

struct mpv_render_context;

namespace vandrel {

class ArtifactMpvCore;

// Where a render context's "new frame" goes: a receiver's method, while the receiver lives.
// libmpv calls from threads of its own.
struct ArtifactVideoUpdateTarget {
    QMutex mutex;
    QPointer<QObject> receiver;
    const char* method = "update";

    void post();
};

// libmpv's callback for a render context's new frames; its context is an ArtifactVideoUpdateTarget.
void artifactVideoFrameArrived(void* context);

// Draws a player's frames into memory through libmpv's software render API, on a thread of
// its own: libmpv must not be called on a thread that renders but for rendering. Created on
// that thread by the first core, it frees its render context there too, as it goes.
class ArtifactSoftwareVideoRenderer : public QObject {
    Q_OBJECT

public:
    ArtifactSoftwareVideoRenderer();
    ~ArtifactSoftwareVideoRenderer() override;

    Q_INVOKABLE void setCore(std::shared_ptr<vandrel::ArtifactMpvCore> core);
    // A new size draws the current frame again at once: a paused video sends no new frame.
    Q_INVOKABLE void setTargetSize(QSize size);
    Q_INVOKABLE void renderFrame() { render(false); }

signals:
    void frameReady(const QImage& frame);

private:
    void render(bool again);
    void releaseContext();

    std::shared_ptr<ArtifactVideoUpdateTarget> m_target;
    std::shared_ptr<ArtifactMpvCore> m_core;
    mpv_render_context* m_context = nullptr;
    QSize m_size;
};

} // namespace vandrel
