// The status item's rules for an unread count: the badge text, what it says of itself, the
// count a "setUnreadCount" call carries, and the count drawn on its picture.

#include "host/status/status_badge.h"

#include "host_test_metatypes.h"

#include <QtTest>

#include <limits>

using namespace vandrel;
using channels::ChannelMap;
using channels::ChannelValue;

namespace {

// Whether the picture shows the badge's red somewhere in its bottom right quarter.
bool showsBadge(const QImage& image)
{
    for (int y = image.height() / 2; y < image.height(); ++y) {
        for (int x = image.width() / 2; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.red() > 200 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    }
    return false;
}

} // namespace

class TestStatusBadge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << ""
                           << "VandrelAI，无未读消息";
        QTest::newRow("-5") << qint64(-5) << ""
                            << "VandrelAI，无未读消息";
        QTest::newRow("1") << qint64(1) << "1"
                           << "VandrelAI，1 条未读消息";
        QTest::newRow("99") << qint64(99) << "99"
                            << "VandrelAI，99 条未读消息";
        QTest::newRow("100") << qint64(100) << "99+"
                             << "VandrelAI，100 条未读消息";
        QTest::newRow("150") << qint64(150) << "99+"
                             << "VandrelAI，150 条未读消息";
    }

    void texts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, badge);
        QFETCH(QString, label);
        QCOMPARE(status_badge::badgeText(count), badge);
        QCOMPARE(status_badge::accessibleLabel(count), label);
    }

    void countArgument_data()
    {
        QTest::addColumn<ChannelValue>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("count");
        const auto with = [](ChannelValue count) {
            return ChannelValue(ChannelMap{{"unread_count", count}});
        };
        QTest::newRow("integer") << with(12) << true << qint64(12);
        QTest::newRow("negative") << with(-5) << true << qint64(-5);
        QTest::newRow("3.7 cut to 3") << with(3.7) << true << qint64(3);
        QTest::newRow("-3.7 cut to -3") << with(-3.7) << true << qint64(-3);
        QTest::newRow("true") << with(true) << true << qint64(1);
        QTest::newRow("false") << with(false) << true << qint64(0);
        QTest::newRow("64-bit") << with(qint64(5'000'000'000)) << true << qint64(5'000'000'000);
        QTest::newRow("huge double") << with(1e300) << true << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative double") << with(-1e300) << true << std::numeric_limits<qint64>::min();
        QTest::newRow("text") << with("3") << false << qint64(0);
        QTest::newRow("NaN") << with(std::numeric_limits<double>::quiet_NaN()) << false << qint64(0);
        QTest::newRow("null") << with(ChannelValue()) << false << qint64(0);
        QTest::newRow("key missing") << ChannelValue(ChannelMap{{"count", 3}}) << false << qint64(0);
        QTest::newRow("no arguments") << ChannelValue() << false << qint64(0);
        QTest::newRow("bare number") << ChannelValue(3) << false << qint64(0);
    }

    void countArgument()
    {
        QFETCH(ChannelValue, arguments);
        QFETCH(bool, valid);
        QFETCH(qint64, count);
        const std::optional<qint64> read = status_badge::unreadCountArgument(arguments);
        QCOMPARE(read.has_value(), valid);
        if (valid)
            QCOMPARE(*read, count);
    }

    void badgeDrawnOnlyForUnread_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("badge");
        QTest::newRow("0") << qint64(0) << false;
        QTest::newRow("-1") << qint64(-1) << false;
        QTest::newRow("3") << qint64(3) << true;
        QTest::newRow("42") << qint64(42) << true;
        QTest::newRow("150") << qint64(150) << true;
    }

    void badgeDrawnOnlyForUnread()
    {
        QFETCH(qint64, count);
        QFETCH(bool, badge);
        for (const int size : {16, 22, 32, 64}) {
            const QImage image = status_badge::iconImage(count, size);
            QCOMPARE(image.size(), QSize(size, size));
            QCOMPARE(showsBadge(image), badge);
        }
    }

    void countsDrawDifferently()
    {
        const QImage none = status_badge::iconImage(0, 32);
        const QImage one = status_badge::iconImage(1, 32);
        const QImage seven = status_badge::iconImage(7, 32);
        const QImage many = status_badge::iconImage(100, 32);
        QVERIFY(none != one);
        QVERIFY(one != seven);
        QVERIFY(seven != many);
        // Every count above 99 reads "99+".
        QCOMPARE(status_badge::iconImage(150, 32), many);
        // The icon offers the picture at every size panels ask for.
        const QList<QSize> sizes = status_badge::icon(5).availableSizes();
        for (const int side : {16, 22, 24, 32, 48, 64})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    }
};

QTEST_MAIN(TestStatusBadge)
#include "tst_status_badge.moc"
