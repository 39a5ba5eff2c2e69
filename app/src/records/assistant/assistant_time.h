#pragma once

#include <QString>

#include <optional>

namespace vandrel {

// Assistant times are microseconds since the Unix epoch (UTC). Ids are minted from the
// microsecond and messages are ordered by it, and QDateTime keeps only milliseconds, so the
// records hold the count itself and read and write their texts here.

// "now" of the process clock, in microseconds.
qint64 assistantNowMicros();

// The ISO-8601 text in UTC: "YYYY-MM-DDTHH:MM:SS.mmmZ", with six fractional digits when the
// time is not a whole millisecond.
QString formatAssistantTime(qint64 micros);

// Any ISO-8601 date-time text ("YYYY-MM-DD", then "T" or a space and "HH:MM", optional
// seconds with any number of fractional digits (beyond six they are cut), then "Z", an offset
// "+HH:MM", "+HHMM" or "+HH", or nothing for local time). None when it is no such text or the
// date does not exist.
std::optional<qint64> parseAssistantTime(const QString& text);

} // namespace vandrel
