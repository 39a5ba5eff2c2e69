#pragma once

#include <QDateTime>
#include <QString>

namespace vandrel {

// The time rules of lists and transcripts, in the local time zone. Each takes "now" as an
// argument (from the application clock), so a label is the same however late it is drawn in a
// test; the overloads without it read Clock::instance().

// Whether a transcript puts a time separator before a message at `current` that follows one at
// `previous` (both whole epoch seconds; `previous` 0 or less for the first message): never for a
// current time below 1; always for the first message or a gap of 300 s or more; otherwise only
// when the two fall on different local days.
bool shouldShowChatTimestamp(qint64 previous, qint64 current);

// The days from the local midnight of `instant`'s date to the local midnight of today's, in
// whole days truncated toward zero: 0 for today (and for any later date), 1 for yesterday.
qint64 chatDayDifference(const QDateTime& instant, const QDateTime& now);

// A list row's time: "HH:mm" for today (and later), "昨天", else "M/d" (no year, no zeros).
QString relativeTime(qint64 epochSeconds, const QDateTime& now);
QString relativeTime(qint64 epochSeconds);

// A transcript separator's label: empty for a time below 1; "HH:mm" for today; "昨天 HH:mm";
// "M月d日 HH:mm" within this year; else "yyyy年M月d日 HH:mm".
QString chatTimestampLabel(qint64 epochSeconds, const QDateTime& now);
QString chatTimestampLabel(qint64 epochSeconds);

} // namespace vandrel
