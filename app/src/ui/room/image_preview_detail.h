#pragma once

#include "ui/room/image_preview_zoom.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The image preview's picture at its own resolution, for a view zoomed past the window. The
// preview's picture is decoded at the window's size and scaled with the stage, so its detail
// blurs as it is enlarged; this item sits over the stage unscaled and paints the part of the
// full picture the zoom shows, straight from the source pixels, at the screen's resolution.
// It decodes once `active` is set (the first zoom past the fit): a picture within
// kMaxRoomImagePixels, or nothing (the stage's own picture stays).
class ImagePreviewDetail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY sourceChanged)
    Q_PROPERTY(int attempt READ attempt WRITE setAttempt NOTIFY sourceChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY sourceChanged)
    // The stage's zoom, pan and turn, which the painting follows.
    Q_PROPERTY(vandrel::ImagePreviewZoom* zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // "idle", "loading", "ready" or "failed".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY statusChanged)

public:
    explicit ImagePreviewDetail(QQuickItem* parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString& url);
    int attempt() const { return m_attempt; }
    void setAttempt(int attempt);
    bool active() const { return m_active; }
    void setActive(bool active);
    ImagePreviewZoom* zoom() const { return m_zoom; }
    void setZoom(ImagePreviewZoom* zoom);
    QString status() const { return m_status; }
    QSize decodedSize() const { return m_image.size(); }

    void paint(QPainter* painter) override;

    // Where the picture of `source` pixels lies in a stage of `stage` size, fitted with contain
    // into the stage turned by `quarterTurns`, then scaled by `scale` about the stage's origin
    // and moved by (`x`, `y`): the transform from picture pixels to stage points.
    static QTransform pictureToStage(QSizeF source, QSizeF stage, qreal scale, qreal x, qreal y,
                                     int quarterTurns);

Q_SIGNALS:
    void sourceChanged();
    void zoomChanged();
    void statusChanged();

private:
    void request();
    void onLoadEnded(const QString& url);
    void setStatus(const QString& status);

    QString m_url;
    int m_attempt = 0;
    bool m_active = false;
    QPointer<ImagePreviewZoom> m_zoom;
    QMetaObject::Connection m_zoomSubscription;
    QMetaObject::Connection m_subscription;
    QString m_status = QStringLiteral("idle");
    QImage m_image;
};

} // namespace vandrel
