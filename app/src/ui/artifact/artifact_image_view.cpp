/*
 * Shows an image file, fitted into the item and centred. A new source, the end of the component's
 * creation or a window arriving during loading starts a decode on the thread pool; its result is
 * kept in m_image and becomes a texture at the next paint. Each start raises m_generation, and a
 * decode that comes back with an older number is dropped. m_imageChanged tells updatePaintNode()
 * that the texture has to be made anew.
 */
#include "ui/artifact/artifact_image_view.h"

#include "base/platform/guarded_start.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/artifact/artifact_content_rules.h"
#include "ui/imaging/bounded_image_decode.h"

#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>

namespace vandrel {

namespace {

// Decodes at most `width` pixels wide: formats that can (JPEG) decode smaller directly, the
// others are decoded whole, within Qt's allocation limit, and scaled down.
QImage decodeArtifactImageFile(const QString& path, int width)
{
    QFile file;
    // A file that does not open gives a null image, which decode() turns into the failed status.
    if (openStoredFileForReading(file, path) != StoredFileHandle::Status::open)
        return {};
    return decodeBoundedImage(&file, 0, [width](QSize upright) { return imageScaleToWidth(upright, width); });
}

} // namespace

ArtifactImageView::ArtifactImageView(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void ArtifactImageView::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    // Before completion the start is left to componentComplete(), so a source set during creation
    // is decoded once.
    if (isComponentComplete())
        startDecode();
}

void ArtifactImageView::componentComplete()
{
    QQuickItem::componentComplete();
    startDecode();
}

void ArtifactImageView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // The decode width is the window's: decoded before the item had one, it was a guess.
    if (change == ItemSceneChange && value.window && isComponentComplete() && m_status == Status::loading)
        startDecode();
}

void ArtifactImageView::startDecode()
{
    ++m_generation;
    // The old picture goes at once, so it is not shown under the new source while that loads.
    m_image = QImage();
    m_imageChanged = true;
    const QQuickWindow* shown = window();
    m_decodeWidth =
        artifactImageDecodeWidth(shown ? shown->width() : 1, shown ? shown->effectiveDevicePixelRatio() : 1);
    const bool changed = m_status != Status::loading;
    m_status = Status::loading;
    if (changed)
        emit statusChanged();
    update();
    // Without a source the status stays at loading, and the raised generation still discards a
    // decode in flight.
    if (m_source.isEmpty())
        return;
    guardedStart(decode(m_source, m_decodeWidth, m_generation), "artifact image decode");
}

QCoro::Task<> ArtifactImageView::decode(QString path, int width, quint64 generation)
{
    QPointer<ArtifactImageView> self(this);
    QImage image = co_await runOnThreadPool([path, width] { return decodeArtifactImageFile(path, width); });
    // The pointer is checked first, because m_generation is a member and is gone with the item.
    if (!self || generation != m_generation)
        co_return;
    m_status = image.isNull() ? Status::failed : Status::ready;
    m_image = std::move(image);
    m_imageChanged = true;
    update();
    // Comes last, so that handlers find the new status and image in place.
    emit statusChanged();
}

QSGNode* ArtifactImageView::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    auto* imageNode = static_cast<QSGImageNode*>(node);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        delete imageNode;
        return nullptr;
    }
    if (!imageNode) {
        imageNode = window()->createImageNode();
        // The node takes over the textures set below and deletes them.
        imageNode->setOwnsTexture(true);
        imageNode->setFiltering(QSGTexture::Linear);
        // A new node has no texture, even if the image is an old one: the earlier node may have
        // been deleted while the item had no size.
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        imageNode->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
    }
    // Contained and centred.
    const QSizeF picture = m_image.size();
    // The smaller ratio keeps the whole picture visible: 400 by 200 in an item of 200 by 200 gives
    // 0.5, so it is drawn 200 by 100 at (0, 50). Small pictures are enlarged in the same way.
    const qreal scale = qMin(width() / picture.width(), height() / picture.height());
    const QSizeF drawn = picture * scale;
    imageNode->setRect(
        QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
    return imageNode;
}

} // namespace vandrel
