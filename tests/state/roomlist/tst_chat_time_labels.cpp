// The time rules of lists and transcripts, in the local time zone: when a transcript places a
// separator, the list row's label and the separator's label. Every instant is made from a local
// date and time, so the tables hold in any time zone the tests run in.
#include "fake_clock.h"
#include "state/roomlist/chat_time_labels.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Reads the date and time as local time and returns whole seconds since the epoch, the unit the
// label functions take.
qint64 localSeconds(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toSecsSinceEpoch();
}

// "Now" of every label table: Saturday 14 March 2026, 10:00 local time.
QDateTime labelsNow() { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); }

} // namespace

// Qt Test pairs each test slot with the slot of the same name ending in _data, and runs the test
// once for each row made there. The last test has no table.
class TestChatTimeLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void separator_data();
    void separator();
    void rowLabel_data();
    void rowLabel();
    void separatorLabel_data();
    void separatorLabel();
    void labelsReadTheApplicationClock();
};

void TestChatTimeLabels::separator_data()
{
    QTest::addColumn<qint64>("previous");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<bool>("shown");
    // Noon lies far enough from midnight that the offsets of up to an hour below stay within one
    // local day, so only the elapsed time decides those rows.
    const qint64 noon = localSeconds(2026, 3, 14, 12, 0);
    // Only one second separates the two times, so the separator comes from the missing previous
    // message and not from the gap.
    QTest::newRow("the first message (previous 0)") << qint64(0) << qint64(1) << true;
    QTest::newRow("a negative previous time counts as the first") << qint64(-20) << noon << true;
    // The check on the current time wins over the first-message rule: previous is 0 here too, yet
    // nothing is shown.
    QTest::newRow("a current time of 0 never") << qint64(0) << qint64(0) << false;
    QTest::newRow("a negative current time never") << noon << qint64(-1) << false;
    QTest::newRow("299 s within one day") << noon << noon + 299 << false;
    QTest::newRow("300 s") << noon << noon + 300 << true;
    QTest::newRow("an hour") << noon << noon + 3600 << true;
    // 60 s to midnight plus 239 s after it makes 299 s, the gap that gives no separator within one
    // day; here the change of date alone brings it.
    QTest::newRow("299 s across local midnight")
        << localSeconds(2026, 3, 14, 23, 59, 0) << localSeconds(2026, 3, 15, 0, 3, 59) << true;
    QTest::newRow("1 s across local midnight")
        << localSeconds(2026, 3, 14, 23, 59, 59) << localSeconds(2026, 3, 15, 0, 0, 0) << true;
    // The difference is signed: -600 s does not reach the 300 s limit, although its size is
    // larger.
    QTest::newRow("an earlier message (clock skew) within a day") << noon << noon - 600 << false;
}

void TestChatTimeLabels::separator()
{
    QFETCH(qint64, previous);
    QFETCH(qint64, current);
    QFETCH(bool, shown);
    QCOMPARE(shouldShowChatTimestamp(previous, current), shown);
}

// Labels go by calendar date, not by hours passed. Against 10:00 on 14 March, 23:59 on the 13th is
// about 10 hours back and 00:01 is about 34, yet both read as yesterday.
void TestChatTimeLabels::rowLabel_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("label");
    QTest::newRow("today, leading zeros") << localSeconds(2026, 3, 14, 9, 5) << QStringLiteral("09:05");
    QTest::newRow("today at midnight") << localSeconds(2026, 3, 14, 0, 0) << QStringLiteral("00:00");
    QTest::newRow("later today") << localSeconds(2026, 3, 14, 23, 59) << QStringLiteral("23:59");
    // Dates after today fall under the same rule as today and show a time, not a date.
    QTest::newRow("a later date shows its time")
        << localSeconds(2026, 3, 16, 7, 30) << QStringLiteral("07:30");
    QTest::newRow("yesterday, just before midnight")
        << localSeconds(2026, 3, 13, 23, 59) << QStringLiteral("昨天");
    QTest::newRow("yesterday, just after midnight")
        << localSeconds(2026, 3, 13, 0, 1) << QStringLiteral("昨天");
    QTest::newRow("two days ago") << localSeconds(2026, 3, 12, 18, 0) << QStringLiteral("3/12");
    QTest::newRow("no leading zeros") << localSeconds(2026, 1, 7, 8, 0) << QStringLiteral("1/7");
    QTest::newRow("another year shows no year")
        << localSeconds(2024, 12, 31, 23, 59) << QStringLiteral("12/31");
}

void TestChatTimeLabels::rowLabel()
{
    QFETCH(qint64, time);
    QFETCH(QString, label);
    // Now is passed in explicitly, so these rows need no fake clock.
    QCOMPARE(relativeTime(time, labelsNow()), label);
}

void TestChatTimeLabels::separatorLabel_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("label");
    // QCOMPARE treats a null and an empty QString as equal, so this row accepts either.
    QTest::newRow("0 has no label") << qint64(0) << QString();
    QTest::newRow("negative has no label") << qint64(-5) << QString();
    QTest::newRow("today") << localSeconds(2026, 3, 14, 9, 5) << QStringLiteral("09:05");
    QTest::newRow("a later date") << localSeconds(2026, 3, 20, 9, 5) << QStringLiteral("09:05");
    // Unlike the row label, the separator keeps the time of day after the word for yesterday.
    QTest::newRow("yesterday at 08:03") << localSeconds(2026, 3, 13, 8, 3) << QStringLiteral("昨天 08:03");
    // Month and day have no leading zeros, while hour and minute are padded to two digits.
    QTest::newRow("this year") << localSeconds(2026, 3, 7, 9, 5) << QStringLiteral("3月7日 09:05");
    QTest::newRow("new year's day") << localSeconds(2026, 1, 1, 0, 0) << QStringLiteral("1月1日 00:00");
    // The year appears only when it differs from the year of now; the row label drops it even
    // then.
    QTest::newRow("last year") << localSeconds(2024, 12, 31, 23, 59)
                               << QStringLiteral("2024年12月31日 23:59");
}

void TestChatTimeLabels::separatorLabel()
{
    QFETCH(qint64, time);
    QFETCH(QString, label);
    QCOMPARE(chatTimestampLabel(time, labelsNow()), label);
}

// Calls the forms without a now argument, which must take it from the installed clock at each
// call. The message time stays fixed while the clock moves to one second past the next midnight,
// so 13 March turns from yesterday into a plain date.
void TestChatTimeLabels::labelsReadTheApplicationClock()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    const qint64 yesterday = localSeconds(2026, 3, 13, 8, 3);
    QCOMPARE(relativeTime(yesterday), QStringLiteral("昨天"));
    QCOMPARE(chatTimestampLabel(yesterday), QStringLiteral("昨天 08:03"));
    clock.setNow(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1)));
    QCOMPARE(relativeTime(yesterday), QStringLiteral("3/13"));
    QCOMPARE(chatTimestampLabel(yesterday), QStringLiteral("3月13日 08:03"));
}

QTEST_MAIN(TestChatTimeLabels)
#include "tst_chat_time_labels.moc"
