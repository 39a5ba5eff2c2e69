// Where the reader window goes and how its text sits in it.

#include "host/reader/reader_geometry.h"

#include "host_test_metatypes.h"

#include <QtTest>

using namespace vandrel;
namespace geometry = vandrel::LargeTextReaderGeometry;

// Checks the arithmetic that places the reader window and its text, on plain rectangles and
// numbers instead of real windows. fittedFrame moves or shrinks a frame into bounds, firstFrame
// gives the opening place on an anchor, and keptOnScreen answers with a new frame when the old one
// touches no screen and there is somewhere to put it. The remaining tests cover the margins that
// follow from a width and the limits of the scroll offset.
class TestReaderGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitted_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside stays")
            << QRect(100, 100, 400, 300) << QRect(0, 0, 1000, 800) << QRect(100, 100, 400, 300);
        // The right edge would be at 800 + 400 = 1200, so x goes back to 1000 - 400 = 600 and the
        // size stays.
        QTest::newRow("over the right edge moves left")
            << QRect(800, 100, 400, 300) << QRect(0, 0, 1000, 800) << QRect(600, 100, 400, 300);
        QTest::newRow("above the top moves down")
            << QRect(100, -50, 400, 300) << QRect(0, 0, 1000, 800) << QRect(100, 0, 400, 300);
        // The size is cut to 1000 x 800, and the corner then lands on the bounds' own origin (10,
        // 20), not on zero.
        QTest::newRow("too large shrinks to the bounds")
            << QRect(-200, -200, 1400, 1000) << QRect(10, 20, 1000, 800) << QRect(10, 20, 1000, 800);
        // x becomes 1280 - 720 = 560. y stays at 300, as 300 + 520 = 820 still fits in 860.
        QTest::newRow("on a screen that went")
            << QRect(2500, 300, 720, 520) << QRect(0, 0, 1280, 860) << QRect(560, 300, 720, 520);
        QTest::newRow("bounds away from the origin")
            << QRect(0, 0, 300, 200) << QRect(1280, 0, 1920, 1080) << QRect(1280, 0, 300, 200);
    }

    void fitted()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, bounds);
        QFETCH(QRect, fitted);
        QCOMPARE(geometry::fittedFrame(frame, bounds), fitted);
    }

    void firstFrame_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("large screen: 720 x 520 centred")
            << QRect(0, 0, 1280, 860) << QRect(280, 170, 720, 520);
        // The anchor's origin counts: 1280 + (1920 - 720) / 2 = 1880 and 28 + (1052 - 520) / 2 =
        // 294.
        QTest::newRow("second screen") << QRect(1280, 28, 1920, 1052) << QRect(1880, 294, 720, 520);
        QTest::newRow("600 x 400 screen: all of it") << QRect(0, 0, 600, 400) << QRect(0, 0, 600, 400);
    }

    void firstFrame()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, frame);
        QCOMPARE(geometry::firstFrame(anchor), frame);
    }

    void keptOnScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<std::vector<QRect>>("screens");
        // An empty anchor means none is known; an empty "moved" means the window is to be left
        // where it is.
        QTest::addColumn<std::optional<QRect>>("anchor");
        QTest::addColumn<std::optional<QRect>>("moved");
        const std::vector<QRect> one{QRect(0, 0, 1280, 860)};
        // An overlap of 80 x 60 pixels in the corner is enough to stay.
        QTest::newRow("touching a screen stays")
            << QRect(1200, 800, 720, 520) << one << std::optional<QRect>() << std::optional<QRect>();
        // The anchor goes before the list of screens, and being smaller than the frame it shrinks
        // it to 600 x 400.
        QTest::newRow("off every screen: into the anchor")
            << QRect(3000, 100, 720, 520) << one << std::optional<QRect>(QRect(0, 0, 600, 400))
            << std::optional<QRect>(QRect(0, 0, 600, 400));
        QTest::newRow("off every screen, no anchor: into the first screen")
            << QRect(3000, 100, 720, 520) << one << std::optional<QRect>()
            << std::optional<QRect>(QRect(560, 100, 720, 520));
        QTest::newRow("no screens, no anchor: stays") << QRect(3000, 100, 720, 520) << std::vector<QRect>{}
                                                      << std::optional<QRect>() << std::optional<QRect>();
    }

    void keptOnScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(std::vector<QRect>, screens);
        QFETCH(std::optional<QRect>, anchor);
        QFETCH(std::optional<QRect>, moved);
        QCOMPARE(geometry::keptOnScreen(frame, screens, anchor), moved);
    }

    void insets_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("horizontal");
        QTest::addColumn<qreal>("vertical");
        QTest::newRow("2000 wide: a 900 column") << 2000.0 << 550.0 << 34.0;
        // 5.5 % of 500 is 27.5 and 5 % is 25. At 720 the same shares give 39.6 and 36, the latter
        // held at 34.
        QTest::newRow("500 wide") << 500.0 << 27.5 << 25.0;
        QTest::newRow("300 wide: the least") << 300.0 << 22.0 << 22.0;
        QTest::newRow("720 wide: the most") << 720.0 << 39.6 << 34.0;
        // The 40 agrees with what a 900 column leaves on either side: (980 - 900) / 2.
        QTest::newRow("980 wide: 40") << 980.0 << 40.0 << 34.0;
    }

    void insets()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, horizontal);
        QFETCH(qreal, vertical);
        QCOMPARE(geometry::horizontalInset(width), horizontal);
        QCOMPARE(geometry::verticalInset(width), vertical);
    }

    void clampedScroll()
    {
        QCOMPARE(geometry::clampedScroll(500, 2000, 600), 500.0);
        // A shorter text after a smaller size: brought back to the new end.
        QCOMPARE(geometry::clampedScroll(1500, 1200, 600), 600.0);
        // The text is shorter than the view, so 400 - 600 is negative; the furthest offset must
        // then be 0.
        QCOMPARE(geometry::clampedScroll(300, 400, 600), 0.0);
        QCOMPARE(geometry::clampedScroll(-20, 2000, 600), 0.0);
    }
};

QTEST_MAIN(TestReaderGeometry)
#include "tst_reader_geometry.moc"
