#include "host/window_geometry.h"

#include <QtTest>

using namespace vandrel::window_geometry;

Q_DECLARE_METATYPE(std::optional<QSizeF>)
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(std::vector<QRect>)
Q_DECLARE_METATYPE(TitleBandClick)
Q_DECLARE_METATYPE(std::vector<MainWindowState>)

namespace {

// AppKit's standard buttons: 14 x 16, 20 apart.
const QRectF kClose(7, 3, 14, 16);
const QRectF kMinimise(27, 3, 14, 16);
const QRectF kZoom(47, 3, 14, 16);

TitleBandClick doubleClickAt(qreal x, qreal y, qreal width = 1200)
{
    TitleBandClick click;
    click.button = Qt::LeftButton;
    click.clickCount = 2;
    click.contentSize = QSizeF(width, 760);
    click.position = QPointF(x, y);
    return click;
}

} // namespace

class TestWindowGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buttonLayout()
    {
        const auto placements = layoutTitleBarButtons({{kClose}, {kMinimise}, {kZoom}});
        QCOMPARE(placements.size(), std::size_t(3));
        // The close button's centre lands 24 from the left and the top; the others keep
        // their 20-point spacing to it.
        const qreal expectedCentres[] = {24, 44, 64};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(placements[i].has_value());
            QCOMPARE(placements[i]->origin, QPointF(expectedCentres[i] - 7, 24 - 8));
            QCOMPARE(placements[i]->scale, 0.75);
        }
    }

    void buttonLayoutWithMissingButtons()
    {
        // Without a close button the first present one becomes the anchor.
        auto placements = layoutTitleBarButtons({{kMinimise}, {kZoom}});
        QCOMPARE(placements[0]->origin.x() + 7, 24.0);
        QCOMPARE(placements[1]->origin.x() + 7, 44.0);

        // A detached button still anchors the group but is itself left alone.
        placements = layoutTitleBarButtons({{kClose, false}, {kMinimise}, {kZoom}});
        QVERIFY(!placements[0].has_value());
        QCOMPARE(placements[1]->origin.x() + 7, 44.0);

        QVERIFY(layoutTitleBarButtons({}).empty());
    }

    void buttonScale_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("14 x 16 shrinks") << QSizeF(14, 16) << 0.75;
        QTest::newRow("10 x 10 never grows") << QSizeF(10, 10) << 1.0;
        QTest::newRow("exactly 12") << QSizeF(12, 8) << 1.0;
        QTest::newRow("wide 24 x 6") << QSizeF(24, 6) << 0.5;
        QTest::newRow("empty frame") << QSizeF(0, 0) << 1.0;
    }

    void buttonScale()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, scale);
        const auto placements = layoutTitleBarButtons({{QRectF(QPointF(5, 5), size)}});
        QCOMPARE(placements[0]->scale, scale);
        QCOMPARE(placements[0]->origin, QPointF(24 - size.width() / 2, 24 - size.height() / 2));
    }

    void zoomBand_data()
    {
        QTest::addColumn<TitleBandClick>("click");
        QTest::addColumn<bool>("zooms");

        QTest::newRow("left edge 360") << doubleClickAt(360, 20) << true;
        QTest::newRow("one left of the band") << doubleClickAt(359, 20) << false;
        QTest::newRow("right edge maxX - 80") << doubleClickAt(1120, 20) << true;
        QTest::newRow("one right of the band") << doubleClickAt(1121, 20) << false;
        QTest::newRow("top line") << doubleClickAt(700, 0) << true;
        QTest::newRow("bottom line 48") << doubleClickAt(700, 48) << true;
        QTest::newRow("below the band") << doubleClickAt(700, 49) << false;
        QTest::newRow("above the content") << doubleClickAt(700, -1) << false;
        QTest::newRow("440 wide has no band") << doubleClickAt(360, 20, 440) << false;
        QTest::newRow("441 wide has a one-point band") << doubleClickAt(361, 20, 441) << true;

        TitleBandClick single = doubleClickAt(700, 20);
        single.clickCount = 1;
        QTest::newRow("single click") << single << false;
        TitleBandClick triple = doubleClickAt(700, 20);
        triple.clickCount = 3;
        QTest::newRow("triple click") << triple << false;
        TitleBandClick right = doubleClickAt(700, 20);
        right.button = Qt::RightButton;
        QTest::newRow("right double click") << right << false;
        TitleBandClick noContent = doubleClickAt(700, 20);
        noContent.contentSize.reset();
        QTest::newRow("no content") << noContent << false;

        // A button lying inside the band claims a 6-point margin around its frame.
        const QRectF button(600, 10, 14, 16);
        TitleBandClick nearButton = doubleClickAt(button.right() + 5, 18);
        nearButton.buttonFrames = {button};
        QTest::newRow("5 right of a button") << nearButton << false;
        TitleBandClick pastButton = doubleClickAt(button.right() + 7, 18);
        pastButton.buttonFrames = {button};
        QTest::newRow("7 right of a button") << pastButton << true;
        TitleBandClick aboveButton = doubleClickAt(607, button.top() - 5);
        aboveButton.buttonFrames = {button};
        QTest::newRow("5 above a button") << aboveButton << false;
        TitleBandClick leftOfButton = doubleClickAt(button.left() - 7, 18);
        leftOfButton.buttonFrames = {button};
        QTest::newRow("7 left of a button") << leftOfButton << true;
        TitleBandClick onButton = doubleClickAt(607, 18);
        onButton.buttonFrames = {QRectF(1000, 10, 14, 16), button};
        QTest::newRow("on the second of two buttons") << onButton << false;
    }

    void zoomBand()
    {
        QFETCH(TitleBandClick, click);
        QFETCH(bool, zooms);
        QCOMPARE(isCustomTitlebarZoomDoubleClick(click), zooms);
    }

    void dragBand_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("drags");
        QTest::newRow("left of the zoom band") << QPointF(100, 30) << true;
        QTest::newRow("right margin") << QPointF(1190, 30) << true;
        QTest::newRow("bottom line") << QPointF(500, 48) << true;
        QTest::newRow("below") << QPointF(500, 48.5) << false;
        QTest::newRow("outside to the right") << QPointF(1201, 10) << false;
    }

    void dragBand()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, drags);
        QCOMPARE(isTitleBarDragPoint(point, QSizeF(1200, 760)), drags);
    }

    void initialSize_data()
    {
        QTest::addColumn<QSize>("noted");
        QTest::addColumn<QSize>("result"); // invalid: kept as it is
        QTest::newRow("restored 1000 x 700 kept") << QSize(1000, 700) << QSize();
        QTest::newRow("exactly the minimum kept") << QSize(960, 640) << QSize();
        QTest::newRow("800 x 600 replaced") << QSize(800, 600) << QSize(1200, 760);
        QTest::newRow("too narrow only") << QSize(959, 900) << QSize(1200, 760);
        QTest::newRow("too low only") << QSize(1400, 639) << QSize(1200, 760);
        QTest::newRow("nothing noted") << QSize(0, 0) << QSize(1200, 760);
        QTest::newRow("large kept") << QSize(2400, 1500) << QSize();
    }

    void initialSize()
    {
        QFETCH(QSize, noted);
        QFETCH(QSize, result);
        const auto size = initialContentSize(noted);
        QCOMPARE(size.value_or(QSize()), result);
    }

    void reopen_data()
    {
        QTest::addColumn<std::vector<MainWindowState>>("windows");
        QTest::addColumn<bool>("shows");
        QTest::newRow("visible") << std::vector<MainWindowState>{{true, false}} << false;
        QTest::newRow("hidden by close") << std::vector<MainWindowState>{{false, false}} << true;
        QTest::newRow("minimised") << std::vector<MainWindowState>{{true, true}} << true;
        QTest::newRow("one of two visible")
            << std::vector<MainWindowState>{{false, false}, {true, false}} << false;
        QTest::newRow("no main window") << std::vector<MainWindowState>{} << true;
    }

    void reopen()
    {
        QFETCH(std::vector<MainWindowState>, windows);
        QFETCH(bool, shows);
        QCOMPARE(reopenShowsMainWindows(windows), shows);
    }

    void visibleFrame_data()
    {
        QTest::addColumn<std::optional<QRect>>("windowScreen");
        QTest::addColumn<std::optional<QRect>>("primary");
        QTest::addColumn<std::vector<QRect>>("screens");
        QTest::addColumn<std::optional<QRect>>("expected");

        const QRect a(0, 25, 1440, 875);
        const QRect b(1440, 0, 1920, 1050);
        const QRect c(-1280, 0, 1280, 1000);
        QTest::newRow("window's screen first")
            << std::optional(b) << std::optional(a) << std::vector{c, a} << std::optional(b);
        QTest::newRow("else the primary")
            << std::optional<QRect>() << std::optional(a) << std::vector{c, a} << std::optional(a);
        QTest::newRow("else the first screen")
            << std::optional<QRect>() << std::optional<QRect>() << std::vector{c, a} << std::optional(c);
        QTest::newRow("no screen at all") << std::optional<QRect>() << std::optional<QRect>()
                                          << std::vector<QRect>{} << std::optional<QRect>();
    }

    void visibleFrame()
    {
        QFETCH(std::optional<QRect>, windowScreen);
        QFETCH(std::optional<QRect>, primary);
        QFETCH(std::vector<QRect>, screens);
        QFETCH(std::optional<QRect>, expected);
        QCOMPARE(chooseVisibleFrame(windowScreen, primary, screens), expected);
    }
};

QTEST_GUILESS_MAIN(TestWindowGeometry)
#include "tst_window_geometry.moc"
