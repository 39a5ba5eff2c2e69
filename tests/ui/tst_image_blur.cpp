/*
 * Tests the image blur in two parts: the three box widths that stand in for a Gaussian, and the
 * blurred images themselves. The width test is plain arithmetic over several sigmas. The image
 * tests build small pictures in memory and check spread, symmetry, total weight, opaque borders
 * and inputs that must come back unchanged. No test relies on another, and none needs an
 * application object.
 */
#include "ui/style/image_blur.h"

#include <QtTest>

#include <cmath>

using vandrel::gaussianBlurred;
using vandrel::gaussianBoxWidths;

class TestImageBlur : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boxWidthsAddUpToTheGaussian_data()
    {
        QTest::addColumn<qreal>("sigma");
        QTest::newRow("small") << 1.5;
        QTest::newRow("the control recipe, halved") << 5.0;
        QTest::newRow("the login recipe, halved") << 7.0;
        QTest::newRow("large") << 30.0;
    }

    void boxWidthsAddUpToTheGaussian()
    {
        QFETCH(qreal, sigma);
        const std::array<int, 3> widths = gaussianBoxWidths(sigma);
        qreal variance = 0;
        for (const int w : widths) {
            // An odd width has a centre pixel, so a pass of that box can be centred without
            // shifting the picture.
            QVERIFY2(w >= 1 && w % 2 == 1, qPrintable(QString::number(w)));
            // A box of w equal pixels has variance (w² - 1) / 12, and variances add when blurs
            // follow one another. Three boxes of width 3 would give 3 * 8 / 12 = 2, a sigma of
            // about 1.41, inside the 0.325 allowed around 1.5.
            variance += (w * w - 1) / 12.0;
        }
        // Whole odd widths cannot hit every variance; they come within one box step.
        QVERIFY2(std::abs(std::sqrt(variance) - sigma) < 0.25 + sigma * 0.05,
                 qPrintable(QStringLiteral("%1 for %2").arg(std::sqrt(variance)).arg(sigma)));
    }

    void aPointSpreadsEvenlyAndKeepsItsWeight()
    {
        QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, which would spoil the sums below.
        image.fill(Qt::transparent);
        image.setPixel(20, 20, qRgba(255, 255, 255, 255));
        // Nine points around the middle, so rounding does not swallow the spread-out light.
        for (int y = 19; y <= 21; ++y)
            for (int x = 19; x <= 21; ++x)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        const QImage blurred = gaussianBlurred(image, 3);
        QCOMPARE(blurred.size(), image.size());
        QCOMPARE(blurred.format(), QImage::Format_ARGB32_Premultiplied);
        int before = 0;
        int after = 0;
        for (int y = 0; y < 41; ++y) {
            for (int x = 0; x < 41; ++x) {
                before += qAlpha(image.pixel(x, y));
                after += qAlpha(blurred.pixel(x, y));
                // Symmetric about the middle, both ways.
                QCOMPARE(qAlpha(blurred.pixel(x, y)), qAlpha(blurred.pixel(40 - x, y)));
                QCOMPARE(qAlpha(blurred.pixel(x, y)), qAlpha(blurred.pixel(x, 40 - y)));
                // Premultiplied colour never exceeds its alpha.
                QVERIFY(qRed(blurred.pixel(x, y)) <= qAlpha(blurred.pixel(x, y)));
            }
        }
        // The nine opaque points weigh 9 * 255 = 2295, so rounding may shift the total by at most
        // 113.
        QVERIFY2(std::abs(after - before) < before / 20,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        // Spread: the middle is dimmer, a point 6 away is lit.
        QVERIFY(qAlpha(blurred.pixel(20, 20)) < 255);
        QVERIFY(qAlpha(blurred.pixel(26, 20)) > 0);
        // The nearest lit pixel is 19 away on both axes, over six sigmas, so nothing may arrive
        // here.
        QCOMPARE(qAlpha(blurred.pixel(0, 0)), 0);
    }

    void edgesKeepTheirColour()
    {
        // A page background: one colour, opaque. Blurred, its border must not fade or darken.
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(QColor(0xF6, 0xF4, 0xF1));
        // With sigma 6 the blur reaches past every border; counting the outside as transparent
        // would pull the edge alpha below 255.
        const QImage blurred = gaussianBlurred(image, 6);
        for (const QPoint p : {QPoint(0, 0), QPoint(29, 0), QPoint(0, 19), QPoint(29, 19), QPoint(15, 10)})
            QCOMPARE(blurred.pixel(p), qRgba(0xF6, 0xF4, 0xF1, 255));
    }

    void nothingToBlur_data()
    {
        QTest::addColumn<qreal>("sigma");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -2.0;
        // NaN compares false with everything, so a plain `sigma <= 0` check would let it through.
        QTest::newRow("not a number") << qQNaN();
    }

    void nothingToBlur()
    {
        QFETCH(qreal, sigma);
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setPixel(1, 1, qRgba(10, 20, 30, 255));
        QCOMPARE(gaussianBlurred(image, sigma), image);
        // A valid sigma here, so that only the null image is being tested.
        QVERIFY(gaussianBlurred(QImage(), 4).isNull());
    }
};

QTEST_APPLESS_MAIN(TestImageBlur)
#include "tst_image_blur.moc"
