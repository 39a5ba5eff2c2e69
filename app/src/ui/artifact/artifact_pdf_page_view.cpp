/*
 * Turns one page of a PDF document into a texture sized to the item. Changes of document, status,
 * page or geometry all go through scheduleRender(), which waits one turn of the event loop and
 * starts render() if the pixel size differs from m_renderedSize. render() draws on the thread pool
 * and stores the image, and updatePaintNode() uploads it on the next frame. Clearing
 * m_renderedSize is how a change forces a new render at an unchanged size.
 */
#include "ui/artifact/artifact_pdf_page_view.h"

#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "ui/artifact/artifact_pdf_document.h"
#include "ui/plugin/pdf_plugin.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QTimer>

#include <cmath>

namespace vandrel {

ArtifactPdfPageView::ArtifactPdfPageView(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag Qt Quick does not call updatePaintNode().
    setFlag(ItemHasContents, true);
}

void ArtifactPdfPageView::setDocument(ArtifactPdfDocument* document)
{
    if (document == m_document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (m_document)
        connect(m_document, &ArtifactPdfDocument::statusChanged, this, [this] {
            m_renderedSize = QSize();
            scheduleRender();
        });
    m_renderedSize = QSize();
    emit documentChanged();
    scheduleRender();
}

void ArtifactPdfPageView::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    m_renderedSize = QSize();
    emit pageChanged();
    scheduleRender();
}

void ArtifactPdfPageView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        scheduleRender();
}

void ArtifactPdfPageView::componentComplete()
{
    QQuickItem::componentComplete();
    scheduleRender();
}

// Changes of size come in bursts while a view is laid out or resized: one render after them.
void ArtifactPdfPageView::scheduleRender()
{
    if (m_renderPending || !isComponentComplete())
        return;
    m_renderPending = true;
    QTimer::singleShot(0, this, [this] {
        m_renderPending = false;
        const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        // Rounded up to whole device pixels: a width of 300.5 at ratio 1.5 is 450.75 and becomes
        // 451.
        const QSize size(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
        if (!m_document || m_document->status() != ArtifactPdfDocument::Status::ready || size.isEmpty()
            || size == m_renderedSize)
            return;
        // Records the size asked for, not the size finished, so repeated calls do not start the
        // same render twice.
        m_renderedSize = size;
        guardedStart(render(size, ++m_generation), "artifact pdf page");
    });
}

QCoro::Task<> ArtifactPdfPageView::render(QSize size, quint64 generation)
{
    QPointer<ArtifactPdfPageView> self(this);
    // This shared reference keeps the document alive on the pool even if its owner switches to
    // another path meanwhile.
    std::shared_ptr<PluginPdfDocument> document = m_document->document();
    if (!document)
        co_return;
    // Copied here because the worker must not read members that the UI thread may change.
    const int page = m_page;
    QImage image = co_await runOnThreadPool([document, page, size] {
        QImage rendered = document->render(page, size);
        return rendered.isNull() ? rendered : rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    // A newer render has raised m_generation, so this older image is dropped even if it arrives
    // last.
    if (!self || generation != m_generation)
        co_return;
    // Taken before the image is replaced: renderedChanged tells only of a switch between having a
    // picture and having none.
    const bool was = rendered();
    m_image = std::move(image);
    m_imageChanged = true;
    update();
    if (was != rendered())
        emit renderedChanged();
}

QSGNode* ArtifactPdfPageView::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    auto* imageNode = static_cast<QSGImageNode*>(node);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        // Returning null drops the node from the scene, so the old one is deleted here.
        delete imageNode;
        return nullptr;
    }
    if (!imageNode) {
        imageNode = window()->createImageNode();
        // The node frees its texture when it is replaced or the node goes; otherwise each new
        // render would leak one.
        imageNode->setOwnsTexture(true);
        imageNode->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, even if m_image was uploaded to an earlier node.
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        imageNode->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
    }
    // After a resize the previous picture is stretched to the new bounds until the next render
    // arrives.
    imageNode->setRect(boundingRect());
    return imageNode;
}

} // namespace vandrel
