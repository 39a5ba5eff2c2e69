// The host's update state as the library reads it from the update channel's map.

#include "base/errors.h"
#include "records/update/update_snapshot.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace vandrel;

namespace {

// Returns a well-formed map with one entry changed. An invalid QVariant removes the key, while a
// QVariant holding nullptr is valid and stays as an entry, so tables can tell "absent" from
// "null".
QVariantMap updateMapWith(const QString& key, const QVariant& value)
{
    // The version and the revision differ from the values used when a key is missing or unusable
    // (an empty text and 0), so a fallback cannot be mistaken for the default entry.
    QVariantMap map{{QStringLiteral("availability"), QStringLiteral("available")},
                    {QStringLiteral("state"), QStringLiteral("downloading")},
                    {QStringLiteral("currentVersion"), QStringLiteral("1.4.0+57")},
                    {QStringLiteral("checkRevision"), qint64(3)}};
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    return map;
}

} // namespace

// Each reading test feeds a map to `UpdateSnapshot::fromMap` and compares the fields that come
// out. Entries of the wrong type fall back to a default or to nothing; a check time that is a
// number out of range is the case here that makes the whole call throw.
class TestUpdateSnapshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateAndAvailability_data();
    void stateAndAvailability();
    void progress_data();
    void progress();
    void texts_data();
    void texts();
    void checkRevision_data();
    void checkRevision();
    void checkTimeForms();
    void checkTimeOutOfRangeFails_data();
    void checkTimeOutOfRangeFails();
    void printing();
};

void TestUpdateSnapshot::stateAndAvailability_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("availability");
    // Starts from an empty map, unlike `updateMapWith`, because both keys vary here. An invalid
    // QVariant leaves its key out.
    const auto with = [](QVariant state, QVariant availability) {
        QVariantMap map;
        if (state.isValid())
            map.insert(QStringLiteral("state"), state);
        if (availability.isValid())
            map.insert(QStringLiteral("availability"), availability);
        return map;
    };
    QTest::newRow("known state, available")
        << with(QStringLiteral("readyToInstall"), QStringLiteral("available"))
        << int(UpdateState::readyToInstall) << int(UpdateAvailability::available);
    QTest::newRow("known state, unavailable")
        << with(QStringLiteral("latest"), QStringLiteral("unavailable")) << int(UpdateState::latest)
        << int(UpdateAvailability::unavailable);
    // Names are matched with their case, and an availability that is not recognised counts as
    // unavailable.
    QTest::newRow("known state, availability in another case")
        << with(QStringLiteral("idle"), QStringLiteral("Available")) << int(UpdateState::idle)
        << int(UpdateAvailability::unavailable);
    QTest::newRow("known state, no availability")
        << with(QStringLiteral("verifyFailed"), QVariant()) << int(UpdateState::verifyFailed)
        << int(UpdateAvailability::unavailable);
    // An unrecognised state becomes `checkFailed` and also overrides the availability: although
    // the map says "available", the snapshot must not offer an update.
    QTest::newRow("unknown state beats availability")
        << with(QStringLiteral("paused"), QStringLiteral("available")) << int(UpdateState::checkFailed)
        << int(UpdateAvailability::unavailable);
    QTest::newRow("state in another case")
        << with(QStringLiteral("Checking"), QStringLiteral("available")) << int(UpdateState::checkFailed)
        << int(UpdateAvailability::unavailable);
    // A number is not taken as an index into the states; it is as unknown as a strange name.
    QTest::newRow("state no text") << with(qint64(1), QStringLiteral("available"))
                                   << int(UpdateState::checkFailed) << int(UpdateAvailability::unavailable);
    // An empty map gives `checkFailed`, not the `idle` state that `UpdateSnapshot::unavailable()`
    // carries.
    QTest::newRow("empty map") << QVariantMap() << int(UpdateState::checkFailed)
                               << int(UpdateAvailability::unavailable);
}

void TestUpdateSnapshot::stateAndAvailability()
{
    QFETCH(QVariantMap, map);
    QFETCH(int, state);
    QFETCH(int, availability);
    const UpdateSnapshot snapshot = UpdateSnapshot::fromMap(map);
    QCOMPARE(int(snapshot.state), state);
    QCOMPARE(int(snapshot.availability), availability);
}

void TestUpdateSnapshot::progress_data()
{
    QTest::addColumn<QVariant>("value");
    // An optional, since 0.0 is a real progress and must stay apart from none at all.
    QTest::addColumn<std::optional<double>>("progress");
    QTest::newRow("within") << QVariant(0.42) << std::optional<double>(0.42);
    // Numbers outside 0 to 1 are clamped, not dropped: 1.7 gives 1.0 and -0.2 gives 0.0.
    QTest::newRow("above one") << QVariant(1.7) << std::optional<double>(1.0);
    QTest::newRow("below zero") << QVariant(-0.2) << std::optional<double>(0.0);
    // Whole numbers are accepted beside reals and clamped in the same way, so 5 also gives 1.0.
    QTest::newRow("integer one") << QVariant(qint64(1)) << std::optional<double>(1.0);
    QTest::newRow("integer above") << QVariant(qint64(5)) << std::optional<double>(1.0);
    // NaN compares false with both bounds, so clamping cannot bring it into range. It has to be
    // caught by itself and gives no progress, while the infinities clamp like other numbers.
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN())
                                  << std::optional<double>();
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity())
                              << std::optional<double>(1.0);
    QTest::newRow("minus infinity") << QVariant(-std::numeric_limits<double>::infinity())
                                    << std::optional<double>(0.0);
    // Text is not parsed, even when it spells a number within range.
    QTest::newRow("text") << QVariant(QStringLiteral("0.5")) << std::optional<double>();
    QTest::newRow("null") << QVariant::fromValue(nullptr) << std::optional<double>();
    QTest::newRow("absent") << QVariant() << std::optional<double>();
}

void TestUpdateSnapshot::progress()
{
    QFETCH(QVariant, value);
    QFETCH(std::optional<double>, progress);
    QCOMPARE(UpdateSnapshot::fromMap(updateMapWith(QStringLiteral("progress"), value)).progress, progress);
}

void TestUpdateSnapshot::texts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("available version") << "availableVersion" << QVariant(QStringLiteral("1.5.0"))
                                       << std::optional<QString>(QStringLiteral("1.5.0"));
    // For this field an empty text means the same as a missing one.
    QTest::newRow("empty available version")
        << "availableVersion" << QVariant(QString()) << std::optional<QString>();
    // The number is not turned into the text "2".
    QTest::newRow("available version no text")
        << "availableVersion" << QVariant(qint64(2)) << std::optional<QString>();
    QTest::newRow("failure kind") << "failureKind" << QVariant(QStringLiteral("systemTooOld"))
                                  << std::optional<QString>(QStringLiteral("systemTooOld"));
    QTest::newRow("empty failure kind") << "failureKind" << QVariant(QString()) << std::optional<QString>();
    QTest::newRow("null failure kind")
        << "failureKind" << QVariant::fromValue(nullptr) << std::optional<QString>();
    // The current version is always a text: an empty one stays, anything else reads as empty.
    QTest::newRow("empty current version")
        << "currentVersion" << QVariant(QString()) << std::optional<QString>(QString());
    // The bool does not become the text "true".
    QTest::newRow("current version no text")
        << "currentVersion" << QVariant(true) << std::optional<QString>(QString());
    QTest::newRow("current version absent")
        << "currentVersion" << QVariant() << std::optional<QString>(QString());
}

void TestUpdateSnapshot::texts()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(std::optional<QString>, expected);
    const UpdateSnapshot snapshot = UpdateSnapshot::fromMap(updateMapWith(key, value));
    // The key column picks the field to compare. A key without a branch of its own ends up
    // compared with `currentVersion`, so a new key in the table needs a new branch.
    if (key == QLatin1String("availableVersion"))
        QCOMPARE(snapshot.availableVersion, expected);
    else if (key == QLatin1String("failureKind"))
        QCOMPARE(snapshot.failureKind, expected);
    else
        QCOMPARE(std::optional<QString>(snapshot.currentVersion), expected);
}

void TestUpdateSnapshot::checkRevision_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("revision");
    QTest::newRow("integer") << QVariant(qint64(12)) << qint64(12);
    // 2^40 does not fit in 32 bits, so narrowing to int on the way would show up here.
    QTest::newRow("large integer") << QVariant(qint64(1) << 40) << (qint64(1) << 40);
    // Cut toward zero: 7.9 gives 7 and -2.5 gives -2, not -3. A negative revision is passed on as
    // it is.
    QTest::newRow("real truncated") << QVariant(7.9) << qint64(7);
    QTest::newRow("negative real truncated") << QVariant(-2.5) << qint64(-2);
    // Not a number falls back to 0 here, while in `lastSuccessfulCheckAt` it makes the call fail.
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << qint64(0);
    QTest::newRow("text") << QVariant(QStringLiteral("12")) << qint64(0);
    // The default entry of 3 is removed by the invalid value, so the 0 comes from the fallback.
    QTest::newRow("absent") << QVariant() << qint64(0);
}

void TestUpdateSnapshot::checkRevision()
{
    QFETCH(QVariant, value);
    QFETCH(qint64, revision);
    QCOMPARE(UpdateSnapshot::fromMap(updateMapWith(QStringLiteral("checkRevision"), value)).checkRevision,
             revision);
}

void TestUpdateSnapshot::checkTimeForms()
{
    // The 250 milliseconds are there so that a form which keeps only whole seconds would fail the
    // comparisons.
    const QDateTime instant(QDate(2025, 3, 7), QTime(9, 5, 30, 250), QTimeZone::utc());
    const qint64 millis = instant.toMSecsSinceEpoch();
    const auto read = [](const QVariant& value) {
        return UpdateSnapshot::fromMap(updateMapWith(QStringLiteral("lastSuccessfulCheckAt"), value))
            .lastSuccessfulCheckAt;
    };
    const std::optional<QDateTime> fromInteger = read(qint64(millis));
    const std::optional<QDateTime> fromIso = read(QStringLiteral("2025-03-07T09:05:30.250Z"));
    // 17:05:30.250 at +08:00 is 09:05:30.250 UTC, the same instant written with an offset.
    const std::optional<QDateTime> fromOffsetIso = read(QStringLiteral("2025-03-07T17:05:30.250+08:00"));
    // The value is far below 2^53, so the double holds it and its .75 exactly. The fraction is
    // cut; rounding would land one millisecond later.
    const std::optional<QDateTime> fromReal = read(double(millis) + 0.75);
    QVERIFY(fromInteger);
    QCOMPARE(fromInteger->toMSecsSinceEpoch(), millis);
    QCOMPARE(fromIso, fromInteger);
    QCOMPARE(fromOffsetIso, fromInteger);
    QCOMPARE(fromReal, fromInteger);
    // Shown in the machine's own time.
    QCOMPARE(fromInteger->timeSpec(), Qt::TimeZone);
    // QDateTime compares instants whatever their zones, so the equalities above say nothing about
    // the zone. It needs these checks of its own.
    QCOMPARE(fromInteger->timeZone(), QTimeZone::systemTimeZone());

    // Text that is empty or no date, a bool, null and a missing key all give no time and do not
    // throw. In particular, true is not read as 1 millisecond.
    QCOMPARE(read(QString()), std::optional<QDateTime>());
    QCOMPARE(read(QStringLiteral("gestern")), std::optional<QDateTime>());
    QCOMPARE(read(true), std::optional<QDateTime>());
    QCOMPARE(read(QVariant::fromValue(nullptr)), std::optional<QDateTime>());
    QCOMPARE(read(QVariant()), std::optional<QDateTime>());
}

void TestUpdateSnapshot::checkTimeOutOfRangeFails_data()
{
    QTest::addColumn<QVariant>("value");
    // One millisecond more than 100,000,000 days of 86,400,000 milliseconds, so the limit is
    // tested right at its edge.
    QTest::newRow("integer beyond the range") << QVariant(qint64(8'640'000'000'000'001));
    QTest::newRow("largest integer") << QVariant(std::numeric_limits<qint64>::max());
    // 1e17 would still fit in a qint64, so guarding the conversion alone is not enough: the range
    // of the time itself has to be checked.
    QTest::newRow("real beyond the range") << QVariant(1e17);
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
}

void TestUpdateSnapshot::checkTimeOutOfRangeFails()
{
    QFETCH(QVariant, value);
    // The exception comes out of `fromMap` itself, so there is no snapshot with just the time
    // missing. Callers have to be ready for FormatError.
    QVERIFY_THROWS_EXCEPTION(
        FormatError, UpdateSnapshot::fromMap(updateMapWith(QStringLiteral("lastSuccessfulCheckAt"), value)));
}

void TestUpdateSnapshot::printing()
{
    QCOMPARE(describe(UpdateState::readyToInstall), QStringLiteral("UpdateState.readyToInstall"));
    QCOMPARE(describe(UpdateAvailability::unavailable), QStringLiteral("UpdateAvailability.unavailable"));
    QCOMPARE(describe(UpdateNowResult::alreadyUpdating), QStringLiteral("UpdateNowResult.alreadyUpdating"));
    // Empty optionals print as null, while an empty current version prints as nothing between the
    // colon and the comma.
    QCOMPARE(UpdateSnapshot::unavailable().toString(),
             QStringLiteral(
                 "UpdateSnapshot(availability: UpdateAvailability.unavailable, state: UpdateState.idle, "
                 "currentVersion: , availableVersion: null, progress: null, checkRevision: 0, "
                 "failureKind: null)"));
    UpdateSnapshot found =
        UpdateSnapshot::fromMap(updateMapWith(QStringLiteral("availableVersion"), "1.5.0"));
    found.progress = 0.5;
    // The time differs on each run, yet the expected text is fixed: `toString` leaves the check
    // time out.
    found.lastSuccessfulCheckAt = QDateTime::currentDateTime();
    // State, availability, current version and revision come from the defaults of `updateMapWith`;
    // the new version comes through the map and the progress is set directly.
    QCOMPARE(found.toString(),
             QStringLiteral(
                 "UpdateSnapshot(availability: UpdateAvailability.available, state: "
                 "UpdateState.downloading, currentVersion: 1.4.0+57, availableVersion: 1.5.0, progress: "
                 "0.5, checkRevision: 3, failureKind: null)"));
}

QTEST_MAIN(TestUpdateSnapshot)
#include "tst_update_snapshot.moc"
