/*
 * Paints the light behind a page. Setting a new page schedules a repaint, in which the page's
 * recipe is looked up and its accent glow is drawn first, with the blue one over it where the
 * recipe has one. Recipes hold fractions of the item's size, so one recipe serves any window
 * shape.
 */
#include "ui/style/ambient_glow.h"

#include "ui/style/theme.h"

#include <QPainter>
#include <QRadialGradient>

namespace vandrel {

namespace {

constexpr qreal kAccentRadius = 1.15;
constexpr qreal kAccentFade = 0.64;
constexpr qreal kBlueRadius = 1.08;
constexpr qreal kBlueFade = 0.58;
// The accent glow sits just above the top edge so only its lower half shows.
constexpr qreal kAboveTop = -0.06;

void paintGlow(QPainter* painter, const QRectF& box, const AmbientGlow::Glow& glow, QColor colour)
{
    // On a 400 x 800 login page the accent radius is 1.15 * 400 = 460 and its centre lies at (200,
    // -48); it is clear from 0.64 * 460 = 294 on, about 246 below the top edge.
    const qreal radius = glow.radius * qMin(box.width(), box.height());
    if (radius <= 0 || glow.opacity <= 0)
        return;
    const QPointF centre(box.left() + glow.centreX * box.width(), box.top() + glow.centreY * box.height());
    QRadialGradient gradient(centre, radius);
    colour.setAlphaF(glow.opacity);
    QColor clear = colour;
    clear.setAlphaF(0);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(glow.fadeStop, clear);
    // The gradient pads its last stop outwards, so this must stay clear or the fill would tint the
    // whole box beyond the radius.
    gradient.setColorAt(1, clear);
    painter->fillRect(box, gradient);
}

} // namespace

AmbientGlow::Recipe AmbientGlow::recipeFor(Page page)
{
    const auto accent = [](qreal x, qreal opacity) {
        return Glow{x, kAboveTop, opacity, kAccentRadius, kAccentFade};
    };
    const auto blue = [](qreal x, qreal y, qreal opacity) {
        return Glow{x, y, opacity, kBlueRadius, kBlueFade};
    };
    switch (page) {
    case Home:
        return {accent(0.0, 0.22), true, blue(1.0, 0.45, 0.08)};
    case Login:
        return {accent(0.5, 0.28), true, blue(0.0, 0.6, 0.10)};
    case Detail:
        return {accent(1.0, 0.15), false, {}};
    case Workspace:
        return {accent(0.0, 0.18), true, blue(1.0, 0.55, 0.08)};
    case Standard:
        // Leaves the switch for the shared return below, which also serves a value outside the
        // enum.
        break;
    }
    return {accent(0.5, 0.18), false, {}};
}

AmbientGlow::AmbientGlow(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void AmbientGlow::setPage(Page page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
    update();
}

void AmbientGlow::paint(QPainter* painter)
{
    const QRectF box(0, 0, width(), height());
    if (box.isEmpty())
        return;
    const Recipe recipe = recipeFor(m_page);
    paintGlow(painter, box, recipe.accent, Theme::primary());
    if (recipe.hasBlue)
        paintGlow(painter, box, recipe.blue, Theme::accentBlue());
}

} // namespace vandrel
