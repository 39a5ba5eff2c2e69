#include "ui/style/glass_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGNinePatchNode>

#include <cmath>
#include <vector>

namespace vandrel {

namespace {

// One pass of a running-sum box blur over the alpha channel, along rows or columns.
void boxBlurAlpha(std::vector<float>& alpha, int width, int height, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<float> line(length);
    const float scale = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> float& {
            return horizontal ? alpha[l * width + i] : alpha[i * width + l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0.0f;
        for (int i = 0; i < length; ++i) {
            at(i) = sum * scale;
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= line[out];
            if (in < length)
                sum += line[in];
        }
    }
}

} // namespace

GlassShadow::GlassShadow(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void GlassShadow::changed()
{
    m_patchChanged = true;
    Q_EMIT shadowChanged();
    update();
}

void GlassShadow::setColor(const QColor& color)
{
    if (color != m_color) {
        m_color = color;
        changed();
    }
}

void GlassShadow::setBlurRadius(qreal radius)
{
    if (!qFuzzyCompare(radius, m_blurRadius)) {
        m_blurRadius = qMax<qreal>(0, radius);
        changed();
    }
}

void GlassShadow::setOffsetX(qreal offset)
{
    if (!qFuzzyCompare(offset, m_offsetX)) {
        m_offsetX = offset;
        changed();
    }
}

void GlassShadow::setOffsetY(qreal offset)
{
    if (!qFuzzyCompare(offset, m_offsetY)) {
        m_offsetY = offset;
        changed();
    }
}

void GlassShadow::setRadius(qreal radius)
{
    if (!qFuzzyCompare(radius, m_radius)) {
        m_radius = qMax<qreal>(0, radius);
        changed();
    }
}

QImage GlassShadow::renderShadow(QSize size, qreal cornerRadius, qreal blurRadius, const QColor& color)
{
    const int pad = int(std::ceil(blurRadius));
    const int w = size.width() + 2 * pad;
    const int h = size.height() + 2 * pad;
    if (size.isEmpty() || w <= 0 || h <= 0)
        return {};
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(pad, pad, size.width(), size.height()), cornerRadius, cornerRadius);
        p.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * w + x] = row[x] / 255.0f;
    }
    // A blur radius r is a Gaussian of sigma about r / 2; three box passes of that width
    // come close to it and cost the same for any radius.
    const int box = int(std::lround(blurRadius / 2.0 * std::sqrt(3.0) / 1.5));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(alpha, w, h, box, true);
        boxBlurAlpha(alpha, w, h, box, false);
    }
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    const float baseAlpha = float(color.alphaF());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a = qBound(0.0f, alpha[std::size_t(y) * w + x] * baseAlpha, 1.0f);
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), int(std::lround(a * 255))));
        }
    }
    return shadow;
}

int GlassShadow::extent() const
{
    return int(std::ceil(m_blurRadius + qMax(std::abs(m_offsetX), std::abs(m_offsetY))));
}

GlassShadow::Patch GlassShadow::shadowPatch(QSizeF surface, qreal cornerRadius, qreal blurRadius,
                                            const QColor& color, qreal ratio)
{
    if (surface.isEmpty() || ratio <= 0)
        return {};
    const qreal pad = std::ceil(blurRadius);
    // From the image's edge to the middle of its side: the blur outside, the corner and the
    // blur reaching inside the rectangle. A rectangle of twice that (and the middle pixel)
    // has corners whose blurs do not touch.
    const qreal inset = 2 * pad + cornerRadius;
    const qreal smallest = 2 * (cornerRadius + pad) + 1;
    const bool stretched = surface.width() >= smallest && surface.height() >= smallest;
    const QSizeF drawn = stretched ? QSizeF(smallest, smallest) : surface;
    const QSize pixels(qMax(1, qRound(drawn.width() * ratio)), qMax(1, qRound(drawn.height() * ratio)));
    QImage image = renderShadow(pixels, cornerRadius * ratio, blurRadius * ratio, color);
    image.setDevicePixelRatio(ratio);
    return Patch{.image = std::move(image), .inset = stretched ? inset : 0};
}

void GlassShadow::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemVisibleHasChanged && value.boolValue && m_skippedWhileHidden)
        update();
    QQuickItem::itemChange(change, value);
}

QSGNode* GlassShadow::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    // The scene graph syncs hidden items too, and a page makes many shadowed surfaces it does
    // not show at first (menus, pills, toasts): blurring each of them held up its first frame.
    if (!isVisible()) {
        m_skippedWhileHidden = true;
        return node;
    }
    m_skippedWhileHidden = false;
    auto* patchNode = static_cast<QSGNinePatchNode*>(node);
    const int margin = extent();
    const QSizeF surface(width() - 2 * margin, height() - 2 * margin);
    if (surface.width() < 1 || surface.height() < 1 || !window()) {
        delete patchNode;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const qreal smallest = 2 * (m_radius + std::ceil(m_blurRadius)) + 1;
    const auto fits = [smallest](QSizeF size) {
        return size.width() >= smallest && size.height() >= smallest;
    };
    // A surface that still takes the small patch needs no new one as it grows or shrinks.
    const bool patchStays = !m_patchChanged && patchNode && qFuzzyCompare(ratio, m_patchRatio)
                            && (fits(surface) ? fits(m_patchSurface) : surface == m_patchSurface);
    if (!patchNode)
        patchNode = window()->createNinePatchNode();
    if (!patchStays) {
        const Patch patch = shadowPatch(surface, m_radius, m_blurRadius, m_color, ratio);
        if (patch.image.isNull()) {
            delete patchNode;
            return nullptr;
        }
        // The node takes the texture and lets go of the one before.
        patchNode->setTexture(window()->createTextureFromImage(patch.image));
        patchNode->setDevicePixelRatio(ratio);
        m_patchInset = patch.inset;
        m_patchSurface = surface;
        m_patchRatio = ratio;
        m_patchChanged = false;
    }
    const qreal pad = std::ceil(m_blurRadius);
    patchNode->setPadding(m_patchInset, m_patchInset, m_patchInset, m_patchInset);
    patchNode->setBounds(QRectF(margin - pad + m_offsetX, margin - pad + m_offsetY, surface.width() + 2 * pad,
                                surface.height() + 2 * pad));
    patchNode->update();
    return patchNode;
}

} // namespace vandrel
