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

} // namespace vandrel
