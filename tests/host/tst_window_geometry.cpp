/*
 * Checks three functions that decide on window sizes and screens, each through a Qt Test pair: a
 * slot ending in _data fills a table, and the slot of the same name runs once per row and fetches
 * the columns by name. No state passes from one row to the next. The names and types in QFETCH
 * have to match those in addColumn, or the row fails at run time. The cases work on plain sizes,
 * flags and rectangles, so the program starts without a GUI application.
 */
#include "host/window_geometry.h"

#include "host_test_metatypes.h"

#include <QtTest>

using namespace vandrel::window_geometry;

// Table columns are stored through QMetaType, so this vector has to be declared before addColumn
// and QFETCH can carry it.
Q_DECLARE_METATYPE(std::vector<MainWindowState>)

class TestWindowGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialSize_data()
    {
        QTest::addColumn<QSize>("noted");
        QTest::addColumn<QSize>("result"); // invalid: kept as it is
        QTest::newRow("restored 1000 x 700 kept") << QSize(1000, 700) << QSize();
        QTest::newRow("exactly the minimum kept") << QSize(960, 640) << QSize();
        QTest::newRow("800 x 600 replaced") << QSize(800, 600) << QSize(1200, 760);
        // This row and the next break one limit each: 959 is one below 960 while 900 is high
        // enough. A check that wanted both sides too small would keep the size and fail here.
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
        // A default QSize is -1 x -1, so "no replacement" equals the QSize() of the kept rows and
        // cannot be confused with 0 x 0.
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
        // With no window there is none that is visible and not minimised, so the answer is to
        // show.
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
        // The list starts with c, not with the primary a, so a result taken from the list can be
        // told from one taken from the primary.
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
