/*
 * Runs the camera page from opening the camera to handing over a photo file, and draws its
 * preview. CameraCapturePageState gets a session from its factory, keeps it in m_session and
 * forwards its frames to CameraPreviewItem; a shot fills m_photo, which starts the review that
 * retake, use or exit ends. The waiting steps are coroutines that can outlive the page or be
 * overtaken, so after a wait they check a QPointer, and the opening also checks m_generation. The
 * page owns the photo file until usePhoto() hands it over.
 */
#include "ui/composer/camera_capture.h"

#include "base/app_paths.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/platform/guarded_start.h"
#include "ui/plugin/multimedia_plugin.h"
#include "ui/plugin/plugin_library.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <QCoroSignal>

namespace vandrel {

namespace {

// Lets a released session finish closing its camera on its own.
QCoro::Task<> disposeCameraSession(std::unique_ptr<CameraCaptureSession> session)
{
    // The coroutine owns the session through its by-value parameter, so the session lives until
    // dispose() ends; it is null when the factory itself failed.
    if (session)
        co_await session->dispose();
}

// A session over the platform camera, through the program's multimedia plug-in.
class QtCameraCaptureSession final : public CameraCaptureSession {
public:
    explicit QtCameraCaptureSession(std::unique_ptr<PluginCameraSession> camera)
        : m_camera(std::move(camera))
    {
        // The observers hold a guarded pointer, so a call that arrives after the session is gone
        // does nothing.
        const QPointer<QtCameraCaptureSession> self(this);
        m_camera->setObservers(
            [self] {
                if (self)
                    Q_EMIT self->settled();
            },
            [self](const QImage& frame) {
                if (self)
                    Q_EMIT self->previewFrame(frame);
            });
    }

    QCoro::Task<> initialize() override
    {
        QPointer<QtCameraCaptureSession> self(this);
        m_camera->start();
        // settled() does not say what happened, so the state is asked again after each one.
        // Testing before the first wait covers a camera that became active or failed inside
        // start().
        while (self && !m_camera->active() && !m_camera->failed())
            co_await qCoro(this, &CameraCaptureSession::settled);
        if (!self || !m_camera->active())
            throw StateError(QStringLiteral("camera unavailable"));
    }

    QCoro::Task<> dispose() override
    {
        m_camera->stop();
        co_return;
    }

    QCoro::Task<QString> takePicture() override
    {
        QPointer<QtCameraCaptureSession> self(this);
        const QString folder = AppPaths::temporary();
        if (folder.isEmpty())
            throw StateError(QStringLiteral("no private temporary folder"));
        const QString path =
            QDir(folder).filePath(QStringLiteral("camera-%1.jpg").arg(Clock::instance().nowMs()));
        const int id = m_camera->captureToFile(path);
        if (id < 0)
            throw StateError(QStringLiteral("capture refused"));
        // The signal also fires for events other than this photo, so the loop asks about this id
        // each time.
        while (self && m_camera->stillSaved(id).isEmpty() && !m_camera->stillFailed(id))
            co_await qCoro(this, &CameraCaptureSession::settled);
        if (!self)
            co_return QString();
        const QString saved = m_camera->stillSaved(id);
        if (m_camera->stillFailed(id) || saved.isEmpty())
            throw StateError(QStringLiteral("capture failed"));
        co_return saved;
    }

private:
    std::unique_ptr<PluginCameraSession> m_camera;
};

} // namespace

QCoro::Task<std::unique_ptr<CameraCaptureSession>> createCameraCaptureSession()
{
    MultimediaPlugin* plugin = multimediaPlugin();
    std::unique_ptr<PluginCameraSession> camera = plugin ? plugin->makeCameraSession() : nullptr;
    // Thrown inside a coroutine, this reaches the caller at its co_await, not at the call.
    if (!camera)
        throw StateError(QStringLiteral("camera unavailable"));
    co_return std::make_unique<QtCameraCaptureSession>(std::move(camera));
}

CameraCapturePageState::CameraCapturePageState(QObject* parent)
    : QObject(parent)
    , m_factory(&createCameraCaptureSession)
{
}

CameraCapturePageState::~CameraCapturePageState()
{
    ++m_generation;
    releaseSession();
    // A photo still under review has no other owner, so its file goes with the page.
    if (m_photo && !m_handedOver)
        QFile::remove(*m_photo);
}

QString CameraCapturePageState::shutterLabel() const
{
    return m_taking ? QStringLiteral("正在拍照") : QStringLiteral("拍照");
}

void CameraCapturePageState::initialize()
{
    if (m_initializing)
        return;
    guardedStart(runInitialize(), "camera.initialize");
}

QCoro::Task<> CameraCapturePageState::runInitialize()
{
    QPointer<CameraCapturePageState> self(this);
    // Say this run takes 3; going to the background makes it 4 and the restart 5. The first run
    // then finds 5 instead of 3 and gives up its session, and the run holding 5 installs its own.
    const int generation = ++m_generation;
    m_initializing = true;
    m_failed = false;
    Q_EMIT changed();
    std::unique_ptr<CameraCaptureSession> session;
    bool ok = false;
    try {
        std::unique_ptr<CameraCaptureSession> created = co_await m_factory();
        // Stored before it is opened, so a session whose opening throws can still be disposed
        // below; co_await is not allowed inside a catch handler.
        session = std::move(created);
        co_await session->initialize();
        ok = true;
    } catch (...) {
    }
    // An overtaken run leaves the page's flags alone, since they now belong to whatever overtook
    // it.
    if (!self || m_generation != generation) {
        co_await disposeCameraSession(std::move(session));
        co_return;
    }
    if (!ok) {
        co_await disposeCameraSession(std::move(session));
        // Disposing was another wait, so the page may have gone or moved on since the check above.
        if (!self || m_generation != generation)
            co_return;
        m_initializing = false;
        m_failed = true;
        Q_EMIT changed();
        co_return;
    }
    m_session = std::move(session);
    connect(m_session.get(), &CameraCaptureSession::previewFrame, this,
            &CameraCapturePageState::previewFrame);
    m_initializing = false;
    m_suspended = false;
    Q_EMIT changed();
}

void CameraCapturePageState::shutter()
{
    // A photo under review blocks the shutter, because a new path in m_photo would lose track of
    // the old file.
    if (!m_session || m_taking || m_photo)
        return;
    m_taking = true;
    Q_EMIT changed();
    guardedStart(runShutter(), "camera.shutter");
}

QCoro::Task<> CameraCapturePageState::runShutter()
{
    QPointer<CameraCapturePageState> self(this);
    QString photo;
    bool ok = false;
    try {
        QString taken = co_await m_session->takePicture();
        photo = std::move(taken);
        ok = true;
    } catch (...) {
    }
    // With the page gone, this coroutine holds the only path to the new file and has to delete it.
    if (!self) {
        if (!photo.isEmpty())
            QFile::remove(photo);
        co_return;
    }
    m_taking = false;
    if (!ok) {
        Q_EMIT changed();
        Q_EMIT notice(QStringLiteral("拍照失败，请重试"));
        co_return;
    }
    m_photo = photo;
    Q_EMIT changed();
}

void CameraCapturePageState::retake() { guardedStart(runRetake(), "camera.retake"); }

QCoro::Task<> CameraCapturePageState::runRetake()
{
    if (!m_photo)
        co_return;
    const QString photo = *m_photo;
    // The photo is cleared and announced first, so bindings let go of photoUrl before its file
    // disappears.
    m_photo.reset();
    Q_EMIT changed();
    QFile::remove(photo);
    // The session stays open during a review, so the preview is normally live again at once; it is
    // missing here if the application went to the background meanwhile.
    if (!m_session) {
        m_suspended = false;
        initialize();
    }
}

void CameraCapturePageState::usePhoto()
{
    if (!m_photo)
        return;
    // Set before finished() goes out, so a receiver that destroys the page in response does not
    // lose the file to the destructor.
    m_handedOver = true;
    finish(*m_photo);
}

void CameraCapturePageState::exit()
{
    if (m_photo) {
        QFile::remove(*m_photo);
        m_photo.reset();
        Q_EMIT changed();
    }
    finish(QString());
}

bool CameraCapturePageState::back()
{
    if (m_photo) {
        retake();
        return false;
    }
    finish(QString());
    return true;
}

void CameraCapturePageState::setApplicationActive(bool active)
{
    if (!active) {
        ++m_generation;
        releaseSession();
        // The overtaken run returns without clearing this flag; left set, it would make
        // initialize() refuse the restart on resume.
        m_initializing = false;
        m_suspended = true;
        Q_EMIT changed();
        return;
    }
    // During a review the camera stays closed and m_suspended stays set; runRetake() clears it and
    // reopens the camera.
    if (m_suspended && !m_photo) {
        m_suspended = false;
        initialize();
    }
}

void CameraCapturePageState::releaseSession()
{
    if (m_session) {
        // Cut off first, so no frame reaches the page while the session closes. The move then
        // leaves m_session null, and live() turns false at once.
        disconnect(m_session.get(), nullptr, this, nullptr);
        guardedStart(disposeCameraSession(std::move(m_session)), "camera.release");
    }
}

void CameraCapturePageState::finish(const QString& photo)
{
    // finished() goes out at most once, even if exit() or back() follows usePhoto().
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(photo);
}

CameraPreviewItem::CameraPreviewItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void CameraPreviewItem::setPage(CameraCapturePageState* page)
{
    if (page == m_page)
        return;
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    m_page = page;
    if (m_page)
        connect(m_page, &CameraCapturePageState::previewFrame, this, [this](const QImage& frame) {
            // Frames that arrive between two paints replace each other, so only the latest is
            // drawn.
            m_frame = frame;
            update();
        });
    Q_EMIT pageChanged();
}

void CameraPreviewItem::paint(QPainter* painter)
{
    painter->fillRect(boundingRect(), Qt::black);
    if (m_frame.isNull())
        return;
    // A 1920 x 1080 frame in a 400 x 800 item becomes 400 x 225, placed 287.5 from the top.
    const QSizeF fitted = QSizeF(m_frame.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_frame);
}

} // namespace vandrel
