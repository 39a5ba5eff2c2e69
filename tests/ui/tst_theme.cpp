/*
 * Checks the theme's colours, glass recipes, blur kernel, font scaling and rendered shadow against
 * fixed values. Most tests come in pairs: a _data slot fills a table, and the slot of the same
 * name runs once per row and fetches the columns by name. Colours are compared as hex text, so a
 * failure prints channels that can be read. Theme is used as a plain C++ object and the shadow as
 * a QImage, so no window or QML scene is built. The blur kernel is checked twice, first on its own
 * and then through the entries a recipe's map carries.
 */
#include "ui/style/glass_recipe.h"
#include "ui/style/glass_shadow.h"
#include "ui/style/theme.h"

#include <QSignalSpy>
#include <QtTest>

using vandrel::GlassBlurKernel;
using vandrel::GlassShadow;
using vandrel::Theme;

class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row splits one 0xAARRGGBB value by hand. In 0x33D97757 the top byte 0x33 is 51, which
    // is 20 % of 255, and the remaining three bytes read #d97757.
    void argbColours_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QString>("rgb");

        QTest::newRow("opaque accent") << quint32(0xFFD97757) << 255 << "#d97757";
        QTest::newRow("20 % accent selection") << quint32(0x33D97757) << 0x33 << "#d97757";
        QTest::newRow("divider") << quint32(0x121F1D1A) << 0x12 << "#1f1d1a";
        QTest::newRow("80 % white") << quint32(0xCCFFFFFF) << 0xCC << "#ffffff";
        QTest::newRow("transparent") << quint32(0x00000000) << 0 << "#000000";
    }

    void argbColours()
    {
        QFETCH(quint32, argb);
        QFETCH(int, alpha);
        QFETCH(QString, rgb);
        // The alpha is compared on its own because a HexRgb name leaves it out; the name then
        // catches swapped or shifted colour channels.
        const QColor colour = Theme::fromArgb(argb);
        QCOMPARE(colour.alpha(), alpha);
        QCOMPARE(colour.name(QColor::HexRgb), rgb);
    }

    // HexArgb names put the alpha first, so "#1fd97757" is the accent #d97757 at 31 of 255, about
    // 12 %. The tints and the selection therefore differ from their base colours in the first two
    // digits only.
    void schemeColours_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("argb");
        QTest::newRow("primary") << Theme::primary() << "#ffd97757";
        QTest::newRow("selection") << Theme::selection() << "#33d97757";
        QTest::newRow("cursor") << Theme::cursor() << "#ffd97757";
        QTest::newRow("selection handle") << Theme::selectionHandle() << "#ffd97757";
        QTest::newRow("divider") << Theme::divider() << "#121f1d1a";
        QTest::newRow("page background") << Theme::pageBackground() << "#fff6f4f1";
        QTest::newRow("secondary") << Theme::secondary() << "#ff03dac6";
        QTest::newRow("error") << Theme::error() << "#ffff5f57";
        QTest::newRow("on surface") << Theme::onSurface() << "#ff202020";
        QTest::newRow("secondary text") << Theme::textSecondary() << "#ff77716b";
        QTest::newRow("accent tint") << Theme::primaryTint() << "#1fd97757";
        QTest::newRow("blue accent tint") << Theme::accentBlueTint() << "#1f5b9dff";
        QTest::newRow("error tint") << Theme::errorTint() << "#14ff5f57";
    }

    void schemeColours()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, argb);
        QCOMPARE(colour.name(QColor::HexArgb), argb);
    }

    // The columns follow the order in which glassRecipes() compares them: two colours as #aarrggbb
    // text, the blur strength, then the shadow's blur, vertical offset and opacity.
    void glassRecipes_data()
    {
        QTest::addColumn<QString>("recipe");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("border");
        QTest::addColumn<qreal>("sigma");
        QTest::addColumn<qreal>("shadowBlur");
        QTest::addColumn<qreal>("shadowY");
        QTest::addColumn<qreal>("shadowOpacity");

        QTest::newRow("control") << "control"
                                 << "#8cffffff"
                                 << "#bfffffff" << 10.0 << 20.0 << 6.0 << 0.08;
        QTest::newRow("card") << "card"
                              << "#a8ffffff"
                              << "#ccffffff" << 10.0 << 24.0 << 8.0 << 0.07;
        QTest::newRow("header") << "header"
                                << "#99ffffff"
                                << "#ccffffff" << 12.0 << 28.0 << 8.0 << 0.08;
        QTest::newRow("action") << "action"
                                << "#b8ffffff"
                                << "#80febc2e" << 12.0 << 30.0 << 10.0 << 0.09;
        QTest::newRow("composer") << "composer"
                                  << "#b3ffffff"
                                  << "#d9ffffff" << 12.0 << 32.0 << 10.0 << 0.12;
        QTest::newRow("login") << "login"
                               << "#99ffffff"
                               << "#d9ffffff" << 14.0 << 44.0 << 16.0 << 0.10;
        // A name that is no recipe must yield the same numbers as the control row rather than an
        // empty map, so a change to control has to be made in both rows.
        QTest::newRow("unknown falls back to control") << "bogus"
                                                       << "#8cffffff"
                                                       << "#bfffffff" << 10.0 << 20.0 << 6.0 << 0.08;
    }

    void glassRecipes()
    {
        QFETCH(QString, recipe);
        QFETCH(QString, fill);
        QFETCH(QString, border);
        QFETCH(qreal, sigma);
        QFETCH(qreal, shadowBlur);
        QFETCH(qreal, shadowY);
        QFETCH(qreal, shadowOpacity);

        const QVariantMap values = Theme().glass(recipe);
        QCOMPARE(values.value("fill").value<QColor>().name(QColor::HexArgb), fill);
        QCOMPARE(values.value("border").value<QColor>().name(QColor::HexArgb), border);
        // The fill for surfaces without a blur, the zero horizontal offset and the shadow's colour
        // have no column: they are the same for every recipe in the table. The shadow colour is
        // opaque because its strength travels separately as shadowOpacity.
        QCOMPARE(values.value("fillWithoutBlur").value<QColor>().name(QColor::HexArgb),
                 QStringLiteral("#ccffffff"));
        QCOMPARE(values.value("blurSigma").toReal(), sigma);
        QCOMPARE(values.value("shadowBlurRadius").toReal(), shadowBlur);
        QCOMPARE(values.value("shadowOffsetX").toReal(), 0.0);
        QCOMPARE(values.value("shadowOffsetY").toReal(), shadowY);
        QCOMPARE(values.value("shadowOpacity").toReal(), shadowOpacity);
        QCOMPARE(values.value("shadowColor").value<QColor>().name(QColor::HexArgb),
                 QStringLiteral("#ff202020"));
    }

    // The rows fix how the numbers derive from sigma. The deviation is sigma divided by the
    // downscale, the radius is three deviations rounded up, and the reach is the radius in
    // full-size pixels. For 14.0 at downscale 2 that gives 7.0, 21 and 42.0.
    void glassBlurKernel_data()
    {
        QTest::addColumn<qreal>("sigma");
        QTest::addColumn<qreal>("downscale");
        QTest::addColumn<qreal>("deviation");
        QTest::addColumn<int>("radius");
        QTest::addColumn<qreal>("reach");

        // Recipe strengths run on a copy at half size, with half the deviation there.
        QTest::newRow("control and card") << 10.0 << 2.0 << 5.0 << 15 << 30.0;
        QTest::newRow("header, action, composer") << 12.0 << 2.0 << 6.0 << 18 << 36.0;
        QTest::newRow("login") << 14.0 << 2.0 << 7.0 << 21 << 42.0;
        // A light blur would show the reduced copy's pixels: it stays at full size.
        QTest::newRow("light") << 2.0 << 1.0 << 2.0 << 6 << 6.0;
        // Three deviations make 11.7, so the radius rounds up to 12. Rounding down would cut the
        // kernel short.
        QTest::newRow("just below the reduction") << 3.9 << 1.0 << 3.9 << 12 << 12.0;
        // Three deviations are only 0.3 here, yet rounding up keeps a radius of 1, so a tiny
        // positive sigma is not mistaken for no blur.
        QTest::newRow("faint still blurs") << 0.1 << 1.0 << 0.1 << 1 << 1.0;
        // From here on the input has no usable strength. Each such row expects the same neutral
        // kernel, with downscale 1 and zeros elsewhere, so neither NaN nor infinity reaches the
        // radius.
        QTest::newRow("zero is none") << 0.0 << 1.0 << 0.0 << 0 << 0.0;
        QTest::newRow("negative is none") << -3.0 << 1.0 << 0.0 << 0 << 0.0;
        QTest::newRow("not a number is none") << qQNaN() << 1.0 << 0.0 << 0 << 0.0;
        QTest::newRow("infinite is none") << qInf() << 1.0 << 0.0 << 0 << 0.0;
    }

    void glassBlurKernel()
    {
        QFETCH(qreal, sigma);
        QFETCH(qreal, downscale);
        QFETCH(qreal, deviation);
        QFETCH(int, radius);
        QFETCH(qreal, reach);

        const GlassBlurKernel kernel = vandrel::glassBlurKernel(sigma);
        QCOMPARE(kernel.downscale, downscale);
        QCOMPARE(kernel.deviation, deviation);
        QCOMPARE(kernel.radius, radius);
        // The samples are the centre plus the radius on both sides, so radius 15 needs 31 and a
        // kernel without blur still counts 1.
        QCOMPARE(kernel.samples, 2 * radius + 1);
        QCOMPARE(kernel.reach, reach);
        // isNone() must agree with a zero radius in both directions: true for the zero, negative
        // and non-finite rows, false even for sigma 0.1.
        QCOMPARE(kernel.isNone(), radius == 0);
    }

    void glassRecipeCarriesItsBlurKernel_data()
    {
        QTest::addColumn<QString>("recipe");
        QTest::newRow("control") << "control";
        QTest::newRow("action") << "action";
        QTest::newRow("login") << "login";
    }

    // Recomputes the kernel from the recipe's own blurSigma instead of repeating numbers, so a
    // retuned recipe passes as long as its derived entries were made from the same sigma.
    void glassRecipeCarriesItsBlurKernel()
    {
        QFETCH(QString, recipe);
        const QVariantMap values = Theme().glass(recipe);
        const GlassBlurKernel kernel = vandrel::glassBlurKernel(values.value("blurSigma").toReal());
        QCOMPARE(values.value("blurDownscale").toReal(), kernel.downscale);
        QCOMPARE(values.value("blurDeviation").toReal(), kernel.deviation);
        QCOMPARE(values.value("blurRadius").toInt(), kernel.radius);
        QCOMPARE(values.value("blurSamples").toInt(), kernel.samples);
        QCOMPARE(values.value("blurReach").toReal(), kernel.reach);
    }

    void fontSizesFollowTheScale()
    {
        Theme theme;
        QCOMPARE(theme.fontScale(), 1.0);
        QCOMPARE(theme.fontSize(14), 14.0);
        QCOMPARE(theme.mono(14).pixelSize(), 14);

        // The spy is attached after the default scale has been checked, so its count covers the
        // changes made below and nothing earlier.
        QSignalSpy spy(&theme, &Theme::fontScaleChanged);
        theme.setFontScale(1.2);
        QCOMPARE(spy.count(), 1);
        // 15 times 1.2 is 18, which both the size and the monospaced font's pixel size must
        // report.
        QCOMPARE(theme.fontSize(15), 18.0);
        QCOMPARE(theme.mono(15).pixelSize(), 18);

        // The same value, nonsense and nothing at all leave it alone.
        theme.setFontScale(1.2);
        // Zero, negative and NaN scales are rejected, not clamped: the scale stays 1.2 and no
        // further change is signalled.
        theme.setFontScale(0);
        theme.setFontScale(-1);
        theme.setFontScale(qQNaN());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(theme.fontScale(), 1.2);
    }

    void monoStyle()
    {
        const QFont font = Theme().mono(12, 600);
        QCOMPARE(font.family(), QStringLiteral("monospace"));
        QCOMPARE(font.styleHint(), QFont::Monospace);
        QCOMPARE(font.weight(), QFont::Weight(600));
        // Without a weight argument the font must come out at normal weight.
        QCOMPARE(Theme().mono(12).weight(), QFont::Normal);
    }

    void shadowIsSoftAndCentred()
    {
        const QColor colour(0x20, 0x20, 0x20, 51); // 20 % opacity
        // The image is larger than the box by the blur on each side: 100 + 2 * 20 by 60 + 2 * 20
        // is 140 by 100. The box itself covers x 20 to 119 and y 20 to 79, and the pixel positions
        // below rely on that.
        const QImage shadow = GlassShadow::renderShadow(QSize(100, 60), 12, 20, colour);
        QCOMPARE(shadow.size(), QSize(140, 100));

        const int centreAlpha = qAlpha(shadow.pixel(70, 50));
        // Full strength in the middle of the box, nothing at the far corner, and a fall-off
        // across the box's edge rather than a hard line.
        QVERIFY2(qAbs(centreAlpha - 51) <= 1, qPrintable(QString::number(centreAlpha)));
        QCOMPARE(qAlpha(shadow.pixel(0, 0)), 0);
        // The three samples share the box's middle column, so only the top edge at y 20 affects
        // them: 5 pixels inside, on the first row of the box, and 10 pixels outside. Strict
        // comparisons rule out a flat step.
        const int inside = qAlpha(shadow.pixel(70, 25));
        const int edge = qAlpha(shadow.pixel(70, 20));
        const int outside = qAlpha(shadow.pixel(70, 10));
        QVERIFY(inside > edge);
        QVERIFY(edge > outside);
        QVERIFY(outside > 0);

        // A box with no width gives a null image, which a caller has to expect before using the
        // result.
        QVERIFY(GlassShadow::renderShadow(QSize(0, 10), 4, 10, colour).isNull());
        // Without a blur the shadow is the plain box.
        const QImage sharp = GlassShadow::renderShadow(QSize(10, 10), 0, 0, colour);
        // A blur of 0 adds no margin, so the image is exactly the box and its middle keeps the
        // full alpha of 51.
        QCOMPARE(sharp.size(), QSize(10, 10));
        QCOMPARE(qAlpha(sharp.pixel(5, 5)), 51);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
