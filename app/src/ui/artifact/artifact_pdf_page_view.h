#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace vandrel {

class ArtifactPdfDocument;

// One page of an ArtifactPdfDocument, rendered on the thread pool at the item's size in device
// pixels (annotations and form fields left out) and drawn as a scene-graph texture. A page
// that scrolls away is released with its delegate.
class ArtifactPdfPageView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::ArtifactPdfDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool rendered READ rendered NOTIFY renderedChanged)

public:
    explicit ArtifactPdfPageView(QQuickItem* parent = nullptr);

    ArtifactPdfDocument* document() const { return m_document; }
    void setDocument(ArtifactPdfDocument* document);
    int page() const { return m_page; }
    void setPage(int page);
    bool rendered() const { return !m_image.isNull(); }

signals:
    void documentChanged();
    void pageChanged();
    void renderedChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void scheduleRender();
    QCoro::Task<> render(QSize size, quint64 generation);

    QPointer<ArtifactPdfDocument> m_document;
    int m_page = 0;
    quint64 m_generation = 0;
    QSize m_renderedSize;
    bool m_renderPending = false;
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace vandrel
