#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

#include <optional>

namespace vandrel {

// The six kinds of frosted-glass surface the screens use.
enum class GlassRecipe { control, card, header, action, composer, login };

// What one recipe fixes: the fill while the blur is on, the 1 px border, the blur strength
// and one drop shadow of dark grey #202020.
struct GlassRecipeValues {
    QColor fill;
    QColor border;
    qreal blurSigma = 0;
    qreal shadowBlurRadius = 0;
    QPointF shadowOffset;
    qreal shadowOpacity = 0;
};

GlassRecipeValues glassRecipeValues(GlassRecipe recipe);
// "control", "card", "header", "action", "composer" or "login"; anything else is none.
std::optional<GlassRecipe> glassRecipeFromName(const QString& name);
// The fill of a glass surface while the blur is off: white at 80 %.
QColor glassFillWithoutBlur();

// How a glass surface blurs what lies behind it, for a Gaussian of `sigma` item pixels. A
// blur keeps no fine detail, so a strong one runs on a copy of the backdrop reduced by
// `downscale` each way, which saves most of the work and looks the same once scaled back.
struct GlassBlurKernel {
    // The reduced copy is this many times smaller each way than the item (1: full size).
    qreal downscale = 1;
    // The Gaussian's deviation and its radius (three deviations, whole pixels) in pixels of
    // the reduced copy, and the taps of one pass: 2 * radius + 1.
    qreal deviation = 0;
    int radius = 0;
    int samples = 1;
    // How far past the surface, in item pixels, the backdrop is read so the edges blur
    // with what lies just outside them.
    qreal reach = 0;

    // No blur at all: nothing is read and nothing is drawn.
    bool isNone() const { return radius <= 0; }
};

// The kernel for a blur of `sigma`; none for zero, a negative or a non-finite sigma.
GlassBlurKernel glassBlurKernel(qreal sigma);

} // namespace vandrel
