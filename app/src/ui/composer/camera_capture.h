#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// The in-app camera of the mobile layout: a full-screen page with a live preview, a shutter,
// and a review step with retake and use; it ends with the accepted photo's file or nothing.
// The desktop layout never opens it.

// One opened camera as the page uses it.
class CameraCaptureSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraCaptureSession() override = default;

    // Opens the camera; throws when it cannot.
    virtual QCoro::Task<> initialize() = 0;
    // Releases the camera.
    virtual QCoro::Task<> dispose() = 0;
    // A still photo, as a file.
    virtual QCoro::Task<QString> takePicture() = 0;

Q_SIGNALS:
    // A new frame of the live preview.
    void previewFrame(const QImage& frame);
    // Something the session waits for happened (the camera started, a photo was saved or
    // failed).
    void settled();
};

using CameraSessionFactory = std::function<QCoro::Task<std::unique_ptr<CameraCaptureSession>>()>;

// A session over the platform camera (Qt Multimedia): the first camera that faces back, else
// the first one; fails with the state error "camera unavailable" without any camera.
QCoro::Task<std::unique_ptr<CameraCaptureSession>> createCameraCaptureSession();

// The page's state: initialising, live, in error, reviewing a photo, suspended while the
// application is in the background. A generation counter throws away an initialisation that
// the lifecycle or the page's end overtook.
class CameraCapturePageState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool initializing READ initializing NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool taking READ taking NOTIFY changed)
    Q_PROPERTY(bool suspended READ suspended NOTIFY changed)
    Q_PROPERTY(bool reviewing READ reviewing NOTIFY changed)
    Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY changed)
    // "拍照", or "正在拍照" while a photo is being taken.
    Q_PROPERTY(QString shutterLabel READ shutterLabel NOTIFY changed)

public:
    explicit CameraCapturePageState(QObject* parent = nullptr);
    ~CameraCapturePageState() override;

    // Where sessions come from; the platform camera unless a test gives another.
    void setSessionFactory(CameraSessionFactory factory) { m_factory = std::move(factory); }
    CameraCaptureSession* session() const { return m_session.get(); }

    bool initializing() const { return m_initializing; }
    bool live() const { return m_session && !m_photo; }
    bool failed() const { return m_failed; }
    bool taking() const { return m_taking; }
    bool suspended() const { return m_suspended; }
    bool reviewing() const { return m_photo.has_value(); }
    QUrl photoUrl() const { return m_photo ? QUrl::fromLocalFile(*m_photo) : QUrl(); }
    QString shutterLabel() const;

    Q_INVOKABLE void initialize();
    Q_INVOKABLE void shutter();
    Q_INVOKABLE void retake();
    Q_INVOKABLE void usePhoto();
    Q_INVOKABLE void exit();
    // The system's back action: refused (as a retake) while a photo is under review.
    Q_INVOKABLE bool back();
    // The application's lifecycle: true for resumed, false for inactive or paused.
    Q_INVOKABLE void setApplicationActive(bool active);

Q_SIGNALS:
    void changed();
    // "拍照失败，请重试" and the like.
    void notice(const QString& text);
    // The page closes: with the accepted photo's file, or an empty path for none.
    void finished(const QString& photo);
    void previewFrame(const QImage& frame);

private:
    QCoro::Task<> runInitialize();
    QCoro::Task<> runShutter();
    QCoro::Task<> runRetake();
    void releaseSession();
    void finish(const QString& photo);

    CameraSessionFactory m_factory;
    std::unique_ptr<CameraCaptureSession> m_session;
    std::optional<QString> m_photo;
    bool m_initializing = false;
    bool m_failed = false;
    bool m_taking = false;
    bool m_handedOver = false;
    bool m_suspended = false;
    bool m_finished = false;
    int m_generation = 0;
};

// The live preview: the latest frame of the page's session, fitted into the item on black, drawn
// the same under both scene graphs.
class CameraPreviewItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::CameraCapturePageState* page READ page WRITE setPage NOTIFY pageChanged)

public:
    explicit CameraPreviewItem(QQuickItem* parent = nullptr);

    CameraCapturePageState* page() const { return m_page; }
    void setPage(CameraCapturePageState* page);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void pageChanged();

private:
    QPointer<CameraCapturePageState> m_page;
    QImage m_frame;
};

} // namespace vandrel
