/*
 * Paints room, person and agent avatars in two stages. A property, size or window change, or the
 * end of a photo load the item waits for, queues a refresh; refresh() fetches the photos, settles
 * the shape and asks for a repaint, and paint() draws from what it stored. Photos and grids go
 * through an off-screen layer in paintRounded, while badges and agent glyphs are drawn straight
 * onto the item. A new property that affects the picture has to emit avatarChanged, or no refresh
 * follows.
 */
#include "ui/avatar/avatar_items.h"

#include "records/wire_rules.h"
#include "ui/avatar/avatar_geometry.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace vandrel {

namespace {

constexpr qreal kAvatarInitialShare = 0.42;
constexpr qreal kAvatarGroupSymbolShare = 0.52;
constexpr qreal kAvatarTileInitialShare = 0.5;
constexpr qreal kAvatarTileAgentShare = 0.52;
constexpr qreal kAgentGlyphShare = 0.44;
constexpr qreal kAgentBorderAlpha = 0.55;

QFont avatarFont(qreal pixelSize, int weight, bool monospace = false)
{
    QFont font;
    if (monospace) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
    }
    // Qt accepts only pixel sizes above 0 and weights from 1 to 1000, so both are bounded; a tiny
    // tile would otherwise round to 0.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    return font;
}

void drawCentredGlyph(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                      const QColor& colour)
{
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, text);
}

// `image` drawn into `box`, cropped to fill it.
void drawPhotoFilling(QPainter& painter, const QRectF& box, const QImage& image)
{
    // The larger ratio wins, so the image covers the box in both directions and the excess is cut
    // evenly from two sides. A 200 × 100 image in a 50 × 50 box has ratios 0.25 and 0.5; scale 0.5
    // shows a 100 × 100 source starting at (50, 0). The image must not be null, as its width and
    // height are divisors; callers check this first.
    const qreal scale = qMax(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2),
                        shown);
    painter.drawImage(box, image, source);
}

// A cluster of two people, the groups icon, in a square `box`.
void drawGroupSymbol(QPainter& painter, const QRectF& box, const QColor& colour, const QColor& face)
{
    const qreal s = box.width();
    const QPointF o = box.topLeft();
    // The arguments are shares of the box side, so the symbol scales with it. The body reaches
    // below the box (for the front figure 0.58 + 0.6 = 1.18) and is cut at 0.9, which gives round
    // shoulders and a flat base. Uniting head and body into one path lets the rim follow a single
    // outline.
    const auto person = [&](qreal cx, qreal headY, qreal headR, qreal bodyW, qreal bodyTop, qreal bodyH) {
        QPainterPath path;
        path.addEllipse(QPointF(o.x() + cx * s, o.y() + headY * s), headR * s, headR * s);
        QPainterPath body;
        body.addRoundedRect(QRectF(o.x() + (cx - bodyW / 2) * s, o.y() + bodyTop * s, bodyW * s, bodyH * s),
                            bodyW * s / 2, bodyW * s / 2.4);
        QPainterPath clip;
        clip.addRect(QRectF(o.x(), o.y(), s, 0.9 * s));
        return path.united(body.intersected(clip));
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The back figure goes first so that the front one, with its rim, covers the overlap.
    painter.drawPath(person(0.66, 0.32, 0.13, 0.46, 0.52, 0.6));
    const QPainterPath front = person(0.38, 0.36, 0.16, 0.6, 0.58, 0.6);
    // A rim of the face colour keeps the front figure apart from the one behind it.
    painter.setPen(QPen(face, qMax<qreal>(1, 0.06 * s)));
    painter.drawPath(front);
}

} // namespace

AvatarPaintedItem::AvatarPaintedItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The cache is shared by the avatars, so its signal reaches this item for other items' photos
    // too; waitsFor() filters those out. The handle is kept for the destructor.
    m_photoConnection = connect(&AvatarPhotoCache::instance(), &AvatarPhotoCache::photoReady, this,
                                [this](const QString& url) {
                                    if (waitsFor(url))
                                        scheduleRefresh();
                                });
    connect(this, &QQuickItem::widthChanged, this, &AvatarPaintedItem::scheduleRefresh);
    connect(this, &QQuickItem::heightChanged, this, &AvatarPaintedItem::scheduleRefresh);
    // Another window may have another pixel density, which changes the size photos must be decoded
    // at.
    connect(this, &QQuickItem::windowChanged, this, &AvatarPaintedItem::scheduleRefresh);
}

// Without this the connection would last until QObject's own destructor, when the members the
// handler uses are already gone.
AvatarPaintedItem::~AvatarPaintedItem() { disconnect(m_photoConnection); }

// Setting title, photo and tiles in a row costs one refresh, and it sees the final values. Because
// the call is queued, refresh() runs after the setters have returned, so m_shape can lag behind
// the properties until then.
void AvatarPaintedItem::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before refresh() runs, because refresh() may emit shapeChanged; a handler
            // that changes a property then queues a new round instead of being ignored.
            m_refreshQueued = false;
            // The density must be read before refresh(), since photoFor() uses it to size its
            // requests. An item without a window counts as 1.
            m_ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
            refresh();
        },
        Qt::QueuedConnection);
}

QImage AvatarPaintedItem::photoFor(const QString& url, qreal side, AvatarPhotoFit fit) const
{
    if (imTrimmed(url).isEmpty() || side <= 0)
        return {};
    // The cache is asked in device pixels, rounded up so the photo is not short of a pixel: a side
    // of 33 at density 1.25 is 41.25 and becomes 42.
    return AvatarPhotoCache::instance().photo(url, int(std::ceil(side * m_ratio)), fit);
}

// Paints the content into a square layer first, then uses that layer as the fill of a rounded
// rectangle. The callback works in logical units from 0 to side, whatever the density.
void AvatarPaintedItem::paintRounded(QPainter* painter, qreal side, qreal radius,
                                     const std::function<void(QPainter&, qreal)>& paintContent) const
{
    const qreal ratio = m_ratio;
    const int pixels = qMax(1, int(std::ceil(side * ratio)));
    QImage layer(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so whatever the content leaves unpainted would show
    // noise without this.
    layer.fill(Qt::transparent);
    // Set before the painter opens, so that the callback's logical coordinates are scaled up to
    // the layer's pixels.
    layer.setDevicePixelRatio(ratio);
    {
        // The inner scope ends this painter before the layer is changed and read as a brush.
        QPainter content(&layer);
        content.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                               | QPainter::SmoothPixmapTransform);
        paintContent(content, side);
    }
    // Filled through a brush rather than clipped, so the rounded edge is smooth.
    layer.setDevicePixelRatio(1);
    QBrush brush(layer);
    // A texture brush maps one image pixel to one logical unit, so at density 2 an 80-pixel layer
    // must shrink by half to fit a side of 40. The layer's own ratio is reset to 1 above so that
    // this transform is the only scaling.
    brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
}

RoomAvatar::RoomAvatar(QQuickItem* parent)
    : AvatarPaintedItem(parent)
{
    connect(this, &RoomAvatar::avatarChanged, this, &RoomAvatar::scheduleRefresh);
}

void RoomAvatar::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT avatarChanged();
}

QVariant RoomAvatar::isGroup() const { return m_isGroup ? QVariant(*m_isGroup) : QVariant(); }

void RoomAvatar::setIsGroup(const QVariant& isGroup)
{
    // An invalid or null value becomes nullopt, which is kept apart from false: refresh() may
    // still choose a grid for nullopt but not for false.
    const std::optional<bool> next =
        isGroup.isValid() && !isGroup.isNull() ? std::optional<bool>(isGroup.toBool()) : std::nullopt;
    if (next == m_isGroup)
        return;
    m_isGroup = next;
    Q_EMIT avatarChanged();
}

void RoomAvatar::setPhotoUrl(const QString& url)
{
    if (url == m_photoUrl)
        return;
    m_photoUrl = url;
    Q_EMIT avatarChanged();
}

void RoomAvatar::setCircular(bool circular)
{
    if (circular == m_circular)
        return;
    m_circular = circular;
    Q_EMIT avatarChanged();
    // paint() reads m_circular directly, so the new outline need not wait for the queued refresh.
    update();
}

void RoomAvatar::setAvatarTiles(const QVariantList& tiles)
{
    if (tiles == m_tiles)
        return;
    m_tiles = tiles;
    Q_EMIT avatarChanged();
}

void RoomAvatar::setShape(const QString& shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    Q_EMIT shapeChanged();
}

// Covers the tiles as well as the room's photo, including tiles past the ninth and those hidden
// behind a photo; a match there only costs an extra refresh.
bool RoomAvatar::waitsFor(const QString& url) const
{
    if (imTrimmed(m_photoUrl) == url)
        return true;
    for (const QVariant& tile : m_tiles) {
        if (imTrimmed(tile.toMap().value(QStringLiteral("avatarUrl")).toString()) == url)
            return true;
    }
    return false;
}

// Picks the shape in a fixed order: a photo address, then a grid, then a badge. A non-blank
// address rules out the grid even while the photo is missing. Results of the previous round are
// dropped first, so a shape that is no longer shown keeps no images.
void RoomAvatar::refresh()
{
    const qreal size = side();
    m_photo = QImage();
    m_shownTiles.clear();
    if (!imTrimmed(m_photoUrl).isEmpty()) {
        // While the photo loads, and when it failed, the initial shows.
        m_photo = photoFor(m_photoUrl, size, AvatarPhotoFit::fillSquare);
        setShape(m_photo.isNull() ? QStringLiteral("initial") : QStringLiteral("photo"));
    } else if (m_isGroup != false && m_tiles.size() >= 2) {
        const QList<QRectF> rects = avatarTileRects(size, int(m_tiles.size()));
        // Looping over the rectangles caps the work: 12 tiles yield 9 rectangles, so the last
        // three are neither stored nor requested.
        for (qsizetype i = 0; i < rects.size(); ++i) {
            const QVariantMap tile = m_tiles.at(i).toMap();
            const QString url = tile.value(QStringLiteral("avatarUrl")).toString();
            m_shownTiles.append(
                Tile{.label = tile.value(QStringLiteral("label")).toString(),
                     .avatarUrl = url,
                     .isAgent = tile.value(QStringLiteral("isAgent")).toBool(),
                     .photo = photoFor(url, rects.at(i).width(), AvatarPhotoFit::fillSquare)});
        }
        setShape(QStringLiteral("grid"));
    } else {
        setShape(m_isGroup == true ? QStringLiteral("group") : QStringLiteral("initial"));
    }
    update();
}

void RoomAvatar::paint(QPainter* painter)
{
    const qreal size = side();
    if (size <= 0)
        return;
    const qreal radius = m_circular ? size / 2 : kRoomAvatarCornerShare * size;
    // The photo is tested along with the shape because drawPhotoFilling cannot take a null image;
    // without one the badge is drawn.
    if (m_shape == QLatin1String("photo") && !m_photo.isNull()) {
        paintRounded(painter, size, radius, [this](QPainter& content, qreal s) {
            drawPhotoFilling(content, QRectF(0, 0, s, s), m_photo);
        });
        return;
    }
    if (m_shape == QLatin1String("grid")) {
        paintRounded(painter, size, radius, [this](QPainter& content, qreal s) { paintGrid(content, s); });
        return;
    }
    paintBadge(*painter, size, m_shape == QLatin1String("group"));
}

void RoomAvatar::paintGrid(QPainter& painter, qreal side) const
{
    painter.fillRect(QRectF(0, 0, side, side), avatarLightFace());
    // m_shownTiles was already cut to nine in refresh(), and its size gives the same rows again,
    // so each tile lands in the cell its photo was requested for.
    const QList<QRectF> rects = avatarTileRects(side, int(m_shownTiles.size()));
    for (qsizetype i = 0; i < rects.size() && i < m_shownTiles.size(); ++i) {
        const Tile& tile = m_shownTiles.at(i);
        const QRectF box = rects.at(i);
        if (!tile.photo.isNull()) {
            drawPhotoFilling(painter, box, tile.photo);
        } else if (tile.isAgent) {
            painter.fillRect(box, avatarAgentTileFace());
            drawCentredGlyph(painter, box, QStringLiteral("✦"),
                             avatarFont(kAvatarTileAgentShare * box.width(), 700), Qt::white);
        } else {
            painter.fillRect(box, avatarTileColour(tile.label));
            drawCentredGlyph(painter, box, avatarInitial(tile.label),
                             avatarFont(kAvatarTileInitialShare * box.width(), 600), Qt::white);
        }
    }
}

// Order matters: face, then symbol or initial, then the border over both.
void RoomAvatar::paintBadge(QPainter& painter, qreal side, bool group) const
{
    const qreal radius = m_circular ? side / 2 : kRoomAvatarCornerShare * side;
    const QRectF box(0, 0, side, side);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(avatarLightFace());
    painter.drawRoundedRect(box, radius, radius);
    if (group) {
        const qreal symbol = kAvatarGroupSymbolShare * side;
        drawGroupSymbol(painter, QRectF((side - symbol) / 2, (side - symbol) / 2, symbol, symbol),
                        avatarDarkGlyph(), avatarLightFace());
    } else {
        drawCentredGlyph(painter, box, avatarInitial(m_title), avatarFont(kAvatarInitialShare * side, 600),
                         avatarDarkGlyph());
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(avatarLightBorder(), 1));
    // A 1-pixel pen straddles its path, so the path moves in by half a pixel to keep the whole
    // line inside the item. The radius shrinks by the same amount so the corners stay parallel: a
    // side of 40 has radius 8.8 and a border radius of 8.3.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

AgentAvatarFace::AgentAvatarFace(QQuickItem* parent)
    : AvatarPaintedItem(parent)
{
    connect(this, &AgentAvatarFace::avatarChanged, this, &AgentAvatarFace::scheduleRefresh);
    // castsShadow depends on the width but is announced through avatarChanged, so a resize must
    // emit it or bindings would keep the old answer. The refresh this asks for merges with the one
    // the base class queues.
    connect(this, &QQuickItem::widthChanged, this, &AgentAvatarFace::avatarChanged);
}

void AgentAvatarFace::setKind(const QString& kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT avatarChanged();
}

void AgentAvatarFace::setAvatarUrl(const QString& url)
{
    if (url == m_avatarUrl)
        return;
    m_avatarUrl = url;
    Q_EMIT avatarChanged();
}

bool AgentAvatarFace::castsShadow() const { return agentAvatarCastsShadow(m_kind, width()); }

void AgentAvatarFace::setShape(const QString& shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    Q_EMIT shapeChanged();
}

bool AgentAvatarFace::waitsFor(const QString& url) const { return imTrimmed(m_avatarUrl) == url; }

void AgentAvatarFace::refresh()
{
    m_photo = photoFor(m_avatarUrl, side(), AvatarPhotoFit::width);
    // m_photo is stored before the shape is announced, so the two agree when shapeChanged handlers
    // run. A photo still loading shows as "glyph".
    setShape(m_photo.isNull() ? QStringLiteral("glyph") : QStringLiteral("photo"));
    update();
}

void AgentAvatarFace::paint(QPainter* painter)
{
    const qreal size = side();
    if (size <= 0)
        return;
    const qreal radius = kAgentAvatarCornerShare * size;
    if (m_shape == QLatin1String("photo") && !m_photo.isNull()) {
        paintRounded(painter, size, radius, [this](QPainter& content, qreal s) {
            drawPhotoFilling(content, QRectF(0, 0, s, s), m_photo);
        });
        return;
    }
    const AgentGlyphLook look = agentGlyphLook(m_kind);
    const QRectF box(0, 0, size, size);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter->setPen(Qt::NoPen);
    if (look.gradient) {
        // Runs corner to corner, top left to bottom right, and ends in the face colour.
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, look.gradientStart);
        gradient.setColorAt(1, look.face);
        painter->setBrush(gradient);
    } else {
        painter->setBrush(look.face);
    }
    painter->drawRoundedRect(box, radius, radius);
    if (look.bordered) {
        QColor border = look.border;
        // Replaces the full alpha that agentGlyphLook gives its border colours, so the line blends
        // with the face below it.
        border.setAlphaF(kAgentBorderAlpha);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(border, 1));
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    drawCentredGlyph(*painter, box, look.glyph,
                     avatarFont(kAgentGlyphShare * size, look.weight, look.monospace), look.glyphColour);
}

} // namespace vandrel
