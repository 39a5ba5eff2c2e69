/*
 * Holds the text scale and builds the theme values that take more than a constant, namely fonts
 * and the glass maps. A new scale is stored before its signal goes out, so bindings that read it
 * again get the new value. The font built here does not apply the scale; its caller has to pass a
 * scaled size.
 */
#include "ui/style/theme.h"

#include "ui/style/glass_recipe.h"

#include <cmath>

namespace vandrel {

Theme::Theme(QObject* parent)
    : QObject(parent)
{
}

QColor Theme::fromArgb(quint32 argb)
{
    return QColor::fromRgba(argb); // QRgb is 0xAARRGGBB, the same layout
}

void Theme::setFontScale(qreal scale)
{
    // NaN, infinity, zero and negatives leave the old scale standing, and a nearly equal one emits
    // nothing.
    if (!std::isfinite(scale) || scale <= 0 || qFuzzyCompare(scale, m_fontScale))
        return;
    m_fontScale = scale;
    Q_EMIT fontScaleChanged();
}

QFont Theme::monoAt(qreal pixelSize, int weight) const
{
    QFont font(monoFamily());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // QFont takes only whole pixel sizes above zero: 15.4 becomes 15, and 0.3 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    return font;
}

QVariantMap Theme::glass(const QString& recipe) const
{
    const GlassRecipeValues values =
        glassRecipeValues(glassRecipeFromName(recipe).value_or(GlassRecipe::control));
    const GlassBlurKernel blur = glassBlurKernel(values.blurSigma);
    return {
        {QStringLiteral("fill"), values.fill},
        {QStringLiteral("fillWithoutBlur"), glassFillWithoutBlur()},
        {QStringLiteral("border"), values.border},
        {QStringLiteral("blurSigma"), values.blurSigma},
        {QStringLiteral("blurDownscale"), blur.downscale},
        {QStringLiteral("blurDeviation"), blur.deviation},
        {QStringLiteral("blurRadius"), blur.radius},
        {QStringLiteral("blurSamples"), blur.samples},
        {QStringLiteral("blurReach"), blur.reach},
        {QStringLiteral("shadowBlurRadius"), values.shadowBlurRadius},
        {QStringLiteral("shadowOffsetX"), values.shadowOffset.x()},
        {QStringLiteral("shadowOffsetY"), values.shadowOffset.y()},
        {QStringLiteral("shadowOpacity"), values.shadowOpacity},
        {QStringLiteral("shadowColor"), textPrimary()},
    };
}

} // namespace vandrel
