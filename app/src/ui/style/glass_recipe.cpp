/*
 * Keeps the look of the glass surfaces in one table, searched by enum value or by name, and
 * derives the blur kernel from a deviation. The table's blur strengths are in item pixels, the
 * unit the kernel function expects.
 */
#include "ui/style/glass_recipe.h"

#include "ui/style/theme.h"

#include <array>
#include <cmath>

namespace vandrel {

namespace {

struct Row {
    GlassRecipe recipe;
    const char* name;
    quint32 fill;
    quint32 border;
    qreal blurSigma;
    qreal shadowBlurRadius;
    qreal shadowX;
    qreal shadowY;
    qreal shadowOpacity;
};

// Entries follow the field order of Row. Colours lead with their alpha: 0x99FFFFFF is white at 153
// / 255, or 60 %.
constexpr std::array<Row, 6> kRecipes{{
    {GlassRecipe::control, "control", 0x8CFFFFFF, 0xBFFFFFFF, 10, 20, 0, 6, 0.08},
    {GlassRecipe::card, "card", 0xA8FFFFFF, 0xCCFFFFFF, 10, 24, 0, 8, 0.07},
    {GlassRecipe::header, "header", 0x99FFFFFF, 0xCCFFFFFF, 12, 28, 0, 8, 0.08},
    {GlassRecipe::action, "action", 0xB8FFFFFF, 0x80FEBC2E, 12, 30, 0, 10, 0.09},
    {GlassRecipe::composer, "composer", 0xB3FFFFFF, 0xD9FFFFFF, 12, 32, 0, 10, 0.12},
    {GlassRecipe::login, "login", 0x99FFFFFF, 0xD9FFFFFF, 14, 44, 0, 16, 0.10},
}};

} // namespace

GlassRecipeValues glassRecipeValues(GlassRecipe recipe)
{
    for (const Row& row : kRecipes) {
        if (row.recipe == recipe) {
            return {Theme::fromArgb(row.fill), Theme::fromArgb(row.border),       row.blurSigma,
                    row.shadowBlurRadius,      QPointF(row.shadowX, row.shadowY), row.shadowOpacity};
        }
    }
    // Ends after one more call only because the table has a control row; without it this would
    // recurse forever.
    return glassRecipeValues(GlassRecipe::control);
}

std::optional<GlassRecipe> glassRecipeFromName(const QString& name)
{
    for (const Row& row : kRecipes) {
        // The match is exact and case-sensitive.
        if (name == QLatin1String(row.name))
            return row.recipe;
    }
    return std::nullopt;
}

QColor glassFillWithoutBlur() { return Theme::fromArgb(0xCCFFFFFF); }

GlassBlurKernel glassBlurKernel(qreal sigma)
{
    // Below this a reduced copy would show its pixels through the blur.
    constexpr qreal kReduceFromSigma = 4;
    constexpr qreal kReduction = 2;
    constexpr qreal kDeviationsCovered = 3;
    // Stops NaN and infinity before the conversion to int below, which is undefined for them.
    if (!std::isfinite(sigma) || sigma <= 0)
        return {};
    GlassBlurKernel kernel;
    // A sigma of 10 halves the copy: deviation 5, radius 15, 31 samples, reach 30. A sigma of 3
    // stays at full size: radius 9, 19 samples, reach 9.
    kernel.downscale = sigma >= kReduceFromSigma ? kReduction : 1;
    kernel.deviation = sigma / kernel.downscale;
    kernel.radius = qMax(1, int(std::ceil(kDeviationsCovered * kernel.deviation)));
    kernel.samples = 2 * kernel.radius + 1;
    kernel.reach = kernel.radius * kernel.downscale;
    return kernel;
}

} // namespace vandrel
