#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The zoom, pan and turn of the image preview's stage: a uniform scale between 1 and 6 with a
// translation (the stage's content never leaves the stage), and clockwise quarter turns.
// Zooming keeps the point under the stage's centre (or under the pointer) in place; a turn
// starts the view over. Nothing happens while the stage has no size.
class ImagePreviewZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal stageWidth READ stageWidth WRITE setStageWidth NOTIFY stageChanged)
    Q_PROPERTY(qreal stageHeight READ stageHeight WRITE setStageHeight NOTIFY stageChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY viewChanged)
    Q_PROPERTY(qreal translateX READ translateX NOTIFY viewChanged)
    Q_PROPERTY(qreal translateY READ translateY NOTIFY viewChanged)
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY viewChanged)

public:
    static constexpr qreal kMinScale = 1;
    static constexpr qreal kMaxScale = 6;
    static constexpr qreal kStep = 1.35;

    explicit ImagePreviewZoom(QObject* parent = nullptr);

    qreal stageWidth() const { return m_stageWidth; }
    void setStageWidth(qreal width);
    qreal stageHeight() const { return m_stageHeight; }
    void setStageHeight(qreal height);
    qreal scale() const { return m_scale; }
    qreal translateX() const { return m_x; }
    qreal translateY() const { return m_y; }
    int quarterTurns() const { return m_quarterTurns; }

    // Scales by `factor` about the stage's centre.
    Q_INVOKABLE void zoomBy(qreal factor);
    // Scales by `factor` about a point of the stage (the wheel, a pinch).
    Q_INVOKABLE void zoomAt(qreal factor, qreal x, qreal y);
    Q_INVOKABLE void zoomIn() { zoomBy(kStep); }
    Q_INVOKABLE void zoomOut() { zoomBy(1 / kStep); }
    // At scale 1 zooms to 2; otherwise back to the whole image.
    Q_INVOKABLE void toggleDoubleTap();
    Q_INVOKABLE void rotate();
    Q_INVOKABLE void resetView();
    // Moves the content by a drag, kept within the stage.
    Q_INVOKABLE void panBy(qreal dx, qreal dy);

    // The dialog's layout: compact below 600 on the shorter side.
    Q_INVOKABLE static bool compactFor(qreal windowWidth, qreal windowHeight);

Q_SIGNALS:
    void stageChanged();
    void viewChanged();

private:
    bool laidOut() const { return m_stageWidth > 0 && m_stageHeight > 0; }
    void setView(qreal scale, qreal x, qreal y);

    qreal m_stageWidth = 0;
    qreal m_stageHeight = 0;
    qreal m_scale = 1;
    qreal m_x = 0;
    qreal m_y = 0;
    int m_quarterTurns = 0;
};

} // namespace vandrel
