/*
 * Turns epoch seconds into the time texts of lists and transcripts and decides where a transcript
 * shows one. Both label functions convert to local time first, then let chatDayDifference choose
 * the form. The overloads without `now` read the application clock and pass on to the full
 * versions.
 */
#include "state/roomlist/chat_time_labels.h"

#include "base/clock.h"

namespace vandrel {

namespace {

constexpr qint64 kChatSeparatorGapSeconds = 300;
constexpr qint64 kMsPerDay = 24LL * 3600 * 1000;

QDateTime localInstantOf(qint64 epochSeconds)
{
    return QDateTime::fromSecsSinceEpoch(epochSeconds).toLocalTime();
}

// startOfDay gives the first moment that exists on the date, so a zone whose clocks skip midnight
// still gets a valid instant.
QDateTime localMidnightOf(const QDate& date) { return date.startOfDay(); }

QString hourMinuteOf(const QDateTime& local) { return local.toString(QStringLiteral("HH:mm")); }

} // namespace

bool shouldShowChatTimestamp(qint64 previous, qint64 current)
{
    if (current < 1)
        return false;
    // With a previous time of 1000, 1300 gets a separator (gap 300) and 1299 falls through to the
    // date check, as does a current time earlier than the previous one.
    if (previous <= 0 || current - previous >= kChatSeparatorGapSeconds)
        return true;
    return localInstantOf(previous).date() != localInstantOf(current).date();
}

qint64 chatDayDifference(const QDateTime& instant, const QDateTime& now)
{
    // Measured between the two midnights rather than counted in dates, so a day that daylight
    // saving made 23 hours long counts as less than one.
    const qint64 ms = localMidnightOf(now.toLocalTime().date()).toMSecsSinceEpoch()
                      - localMidnightOf(instant.toLocalTime().date()).toMSecsSinceEpoch();
    return ms / kMsPerDay;
}

QString relativeTime(qint64 epochSeconds, const QDateTime& now)
{
    const QDateTime local = localInstantOf(epochSeconds);
    const qint64 days = chatDayDifference(local, now);
    if (days < 1)
        return hourMinuteOf(local);
    if (days == 1)
        return QStringLiteral("昨天");
    return QStringLiteral("%1/%2").arg(local.date().month()).arg(local.date().day());
}

QString relativeTime(qint64 epochSeconds) { return relativeTime(epochSeconds, Clock::instance().now()); }

QString chatTimestampLabel(qint64 epochSeconds, const QDateTime& now)
{
    if (epochSeconds < 1)
        return {};
    const QDateTime local = localInstantOf(epochSeconds);
    const QString time = hourMinuteOf(local);
    const qint64 days = chatDayDifference(local, now);
    if (days < 1)
        return time;
    // Tested before the year, so 31 December seen on 1 January reads as yesterday, without a year.
    if (days == 1)
        return QStringLiteral("昨天 ") + time;
    const QDate date = local.date();
    if (date.year() == now.toLocalTime().date().year())
        return QStringLiteral("%1月%2日 %3").arg(date.month()).arg(date.day()).arg(time);
    return QStringLiteral("%1年%2月%3日 %4").arg(date.year()).arg(date.month()).arg(date.day()).arg(time);
}

QString chatTimestampLabel(qint64 epochSeconds)
{
    return chatTimestampLabel(epochSeconds, Clock::instance().now());
}

} // namespace vandrel
