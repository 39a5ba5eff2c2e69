/*
 * Converts the loosely typed map sent by the update host into an UpdateSnapshot, and the update
 * enums into text. Each field goes through a small reader that checks the variant's type first and
 * falls back to null, zero or empty when it does not fit. The check time is the exception: a
 * number outside the date-time range throws, so fromMap then yields no snapshot at all. The state
 * names serve both directions, through one table shared by writing and reading.
 */
#include "records/update/update_snapshot.h"

#include "base/errors.h"

#include <QMetaType>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vandrel {

namespace {

// Indexed by the enum's numeric value, so the order must match UpdateState; a new state needs its
// name at the same position.
constexpr std::array<const char*, 8> kUpdateStateNames = {
    "idle", "checking", "found", "downloading", "readyToInstall", "latest", "checkFailed", "verifyFailed",
};

// The span of instants a date-time of the platforms the host speaks for can name: 10^8 days
// either side of 1970.
constexpr qint64 kLargestCheckMillis = 8'640'000'000'000'000;

// Booleans are not listed, so true does not read as the number 1.
bool isIntegerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isRealValue(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool isTextValue(const QVariant& value) { return value.typeId() == QMetaType::QString; }

std::optional<QString> nonEmptyText(const QVariant& value)
{
    if (!isTextValue(value))
        return std::nullopt;
    QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Numbers outside the range are pulled to its ends, so 1.5 gives 1 and -0.2 gives 0; text and
// missing values give null.
std::optional<double> progressOf(const QVariant& value)
{
    double number = 0;
    if (isIntegerValue(value))
        number = double(value.toLongLong());
    else if (isRealValue(value))
        number = value.toDouble();
    else
        return std::nullopt;
    // Must come before the clamp, which would let NaN through because its comparisons are all
    // false.
    if (std::isnan(number))
        return std::nullopt;
    return std::clamp(number, 0.0, 1.0);
}

QDateTime checkTimeOfMillis(qint64 millis)
{
    // Both limits themselves are accepted.
    if (millis > kLargestCheckMillis || millis < -kLargestCheckMillis)
        throw FormatError(QStringLiteral("lastSuccessfulCheckAt: out of the range of date-times"));
    return QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::systemTimeZone());
}

// Takes milliseconds since 1970 or ISO text. Unreadable text only loses the time, whereas an
// out-of-range number throws.
std::optional<QDateTime> checkTimeOf(const QVariant& value)
{
    if (isIntegerValue(value))
        return checkTimeOfMillis(value.toLongLong());
    if (isRealValue(value)) {
        const double millis = std::trunc(value.toDouble());
        // Checked before the cast below, since converting a double that qint64 cannot hold is
        // undefined. The limit is under 2^53, so it is exact as a double.
        if (!std::isfinite(millis) || std::fabs(millis) > double(kLargestCheckMillis))
            throw FormatError(QStringLiteral("lastSuccessfulCheckAt: out of the range of date-times"));
        return checkTimeOfMillis(qint64(millis));
    }
    if (isTextValue(value)) {
        const QString text = value.toString();
        if (text.isEmpty())
            return std::nullopt;
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid())
            return std::nullopt;
        // Text with an offset or Z keeps its instant and only changes to local display, which the
        // numeric branch also produces.
        return parsed.toTimeZone(QTimeZone::systemTimeZone());
    }
    return std::nullopt;
}

// Fractions are cut toward zero, so 3.9 gives 3. Text gives 0, even when it spells a number.
qint64 revisionOf(const QVariant& value)
{
    if (isIntegerValue(value))
        return value.toLongLong();
    if (isRealValue(value)) {
        const double number = std::trunc(value.toDouble());
        // A count that no integer holds reads as no count rather than as a wrapped one.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return 0;
        return qint64(number);
    }
    return 0;
}

QString optionalText(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

} // namespace

QString updateStateName(UpdateState state)
{
    // at() throws std::out_of_range for a state value beyond the table instead of reading past it.
    return QString::fromLatin1(kUpdateStateNames.at(size_t(state)));
}

std::optional<UpdateState> updateStateFromName(const QString& name)
{
    // The match is exact and case-sensitive; the position found is the enum value.
    for (size_t index = 0; index < kUpdateStateNames.size(); ++index) {
        if (name == QLatin1String(kUpdateStateNames.at(index)))
            return UpdateState(index);
    }
    return std::nullopt;
}

QString updateAvailabilityName(UpdateAvailability availability)
{
    return availability == UpdateAvailability::available ? QStringLiteral("available")
                                                         : QStringLiteral("unavailable");
}

QString updateNowResultName(UpdateNowResult result)
{
    switch (result) {
    case UpdateNowResult::accepted:
        return QStringLiteral("accepted");
    case UpdateNowResult::alreadyUpdating:
        return QStringLiteral("alreadyUpdating");
    case UpdateNowResult::unavailable:
        return QStringLiteral("unavailable");
    // Leaves the switch for the final return, which also names any value outside the enum.
    case UpdateNowResult::error:
        break;
    }
    return QStringLiteral("error");
}

QString describe(UpdateState state) { return QStringLiteral("UpdateState.") + updateStateName(state); }

QString describe(UpdateAvailability availability)
{
    return QStringLiteral("UpdateAvailability.") + updateAvailabilityName(availability);
}

QString describe(UpdateNowResult result)
{
    return QStringLiteral("UpdateNowResult.") + updateNowResultName(result);
}

// A missing key yields an invalid QVariant, which fails every type check and so takes the same
// fallback as a wrong type.
UpdateSnapshot UpdateSnapshot::fromMap(const QVariantMap& map)
{
    UpdateSnapshot snapshot;
    const QVariant stateValue = map.value(QStringLiteral("state"));
    // Null covers both a state that is not text and a name the table lacks.
    const std::optional<UpdateState> state =
        isTextValue(stateValue) ? updateStateFromName(stateValue.toString()) : std::nullopt;
    if (state) {
        snapshot.state = *state;
        // Read only beside a known state. Anything but the exact text "available" counts as
        // unavailable.
        const QVariant availability = map.value(QStringLiteral("availability"));
        snapshot.availability =
            isTextValue(availability) && availability.toString() == QLatin1String("available")
                ? UpdateAvailability::available
                : UpdateAvailability::unavailable;
    } else {
        // Overrides an "available" sent with an unknown state. The remaining fields are still read
        // from the map.
        snapshot.state = UpdateState::checkFailed;
        snapshot.availability = UpdateAvailability::unavailable;
    }
    const QVariant current = map.value(QStringLiteral("currentVersion"));
    snapshot.currentVersion = isTextValue(current) ? current.toString() : QString();
    snapshot.availableVersion = nonEmptyText(map.value(QStringLiteral("availableVersion")));
    snapshot.failureKind = nonEmptyText(map.value(QStringLiteral("failureKind")));
    snapshot.progress = progressOf(map.value(QStringLiteral("progress")));
    snapshot.lastSuccessfulCheckAt = checkTimeOf(map.value(QStringLiteral("lastSuccessfulCheckAt")));
    snapshot.checkRevision = revisionOf(map.value(QStringLiteral("checkRevision")));
    return snapshot;
}

UpdateSnapshot UpdateSnapshot::withState(UpdateAvailability newAvailability, UpdateState newState) const
{
    // Version, progress, check time, revision and failure kind carry over unchanged.
    UpdateSnapshot copy = *this;
    copy.availability = newAvailability;
    copy.state = newState;
    return copy;
}

QString UpdateSnapshot::toString() const
{
    // Absent optionals print as null, while an empty current version leaves nothing after its
    // label.
    return QStringLiteral("UpdateSnapshot(availability: ") + describe(availability)
           + QStringLiteral(", state: ") + describe(state) + QStringLiteral(", currentVersion: ")
           + currentVersion + QStringLiteral(", availableVersion: ") + optionalText(availableVersion)
           + QStringLiteral(", progress: ") + (progress ? QString::number(*progress) : QStringLiteral("null"))
           + QStringLiteral(", checkRevision: ") + QString::number(checkRevision)
           + QStringLiteral(", failureKind: ") + optionalText(failureKind) + QStringLiteral(")");
}

} // namespace vandrel
