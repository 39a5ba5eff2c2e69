#pragma once

#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace vandrel {

// An image artifact, decoded on the thread pool at the width of its window in device pixels
// (artifactImageDecodeWidth) and within Qt's image allocation limit, drawn contained and
// centred in the item. The decoded picture is a texture of the scene graph, so it draws the
// same under the software and the OpenGL scene graphs.
class ArtifactImageView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // "loading", "ready" or "failed", for the view.
    Q_PROPERTY(QString phase READ phase NOTIFY statusChanged)
    // The width the current picture was decoded at, and the picture's size in pixels.
    Q_PROPERTY(int decodeWidth READ decodeWidth NOTIFY statusChanged)
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY statusChanged)

public:
    enum class Status { loading, ready, failed };
    Q_ENUM(Status)

    explicit ArtifactImageView(QQuickItem* parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString& source);
    Status status() const { return m_status; }
    QString phase() const
    {
        return m_status == Status::ready    ? QStringLiteral("ready")
               : m_status == Status::failed ? QStringLiteral("failed")
                                            : QStringLiteral("loading");
    }
    int decodeWidth() const { return m_decodeWidth; }
    QSize decodedSize() const { return m_image.size(); }

signals:
    void sourceChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void startDecode();
    QCoro::Task<> decode(QString path, int width, quint64 generation);

    QString m_source;
    Status m_status = Status::loading;
    int m_decodeWidth = 0;
    quint64 m_generation = 0;
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace vandrel
