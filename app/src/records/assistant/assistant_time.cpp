/*
 * Converts between microsecond counts and ISO-8601 text. The parser moves one position through the
 * text from left to right: date, optional time, optional zone, then a check that nothing is left
 * over. Whole milliseconds go through QDateTime in both directions, while the microseconds below
 * them are carried as plain integers and joined on at the end.
 */
#include "records/assistant/assistant_time.h"

#include "base/clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace vandrel {

namespace {

constexpr qint64 kAssistantMicrosPerMs = 1000;

// Reads exactly `count` ASCII digits at `pos`, moving past them; none when they are not there.
std::optional<int> readAssistantDigits(const QString& text, qsizetype& pos, int count)
{
    // On failure `pos` stays where it was. The callers ask for at most four digits, so the value
    // cannot overflow an int.
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text.at(pos + i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + int(c - u'0');
    }
    pos += count;
    return value;
}

bool assistantTextAt(const QString& text, qsizetype pos, char16_t c)
{
    return pos < text.size() && text.at(pos).unicode() == c;
}

// Floor division that stays right for times before 1970.
qint64 floorDivAssistant(qint64 value, qint64 divisor)
{
    // C++ division rounds toward zero, so a quotient with a remainder and unlike signs is one too
    // high: -1 / 1000 gives 0 and is lowered to -1.
    qint64 quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

} // namespace

qint64 assistantNowMicros() { return Clock::instance().nowMs() * kAssistantMicrosPerMs; }

QString formatAssistantTime(qint64 micros)
{
    // Flooring keeps the rest between 0 and 999, as the extra digits need. For -1 the millisecond
    // is -1 and the rest 999, giving 1969-12-31T23:59:59.999999Z.
    const qint64 ms = floorDivAssistant(micros, kAssistantMicrosPerMs);
    const qint64 subMs = micros - ms * kAssistantMicrosPerMs;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits because it continues the milliseconds: 5 microseconds past .120 must
    // read .120005, not .1205.
    if (subMs != 0)
        text += QStringLiteral("%1").arg(subMs, 3, 10, QLatin1Char('0'));
    text += u'Z';
    return text;
}

std::optional<qint64> parseAssistantTime(const QString& text)
{
    qsizetype pos = 0;
    const auto year = readAssistantDigits(text, pos, 4);
    if (!year || !assistantTextAt(text, pos++, u'-'))
        return std::nullopt;
    const auto month = readAssistantDigits(text, pos, 2);
    if (!month || !assistantTextAt(text, pos++, u'-'))
        return std::nullopt;
    const auto day = readAssistantDigits(text, pos, 2);
    if (!day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;

    int hour = 0;
    int minute = 0;
    int second = 0;
    qint64 fractionMicros = 0;
    if (pos < text.size() && (text.at(pos) == u'T' || text.at(pos) == u't' || text.at(pos) == u' ')) {
        ++pos;
        const auto h = readAssistantDigits(text, pos, 2);
        if (!h || !assistantTextAt(text, pos++, u':'))
            return std::nullopt;
        const auto m = readAssistantDigits(text, pos, 2);
        if (!m)
            return std::nullopt;
        hour = *h;
        minute = *m;
        if (assistantTextAt(text, pos, u':')) {
            ++pos;
            const auto s = readAssistantDigits(text, pos, 2);
            if (!s)
                return std::nullopt;
            second = *s;
            if (assistantTextAt(text, pos, u'.') || assistantTextAt(text, pos, u',')) {
                ++pos;
                int digits = 0;
                // The first digit is worth 100000 microseconds and each later one a tenth of the
                // one before, so .25 gives 250000. Digits past the sixth are stepped over:
                // .1234567 gives 123456.
                qint64 scale = 100000;
                while (pos < text.size() && text.at(pos).unicode() >= u'0'
                       && text.at(pos).unicode() <= u'9') {
                    if (digits < 6) {
                        fractionMicros += (text.at(pos).unicode() - u'0') * scale;
                        scale /= 10;
                    }
                    ++digits;
                    ++pos;
                }
                if (digits == 0)
                    return std::nullopt;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }

    // Stays empty when the text names no zone, which selects local time below; an offset of 0
    // means UTC and must stay distinct from that.
    std::optional<int> offsetSeconds;
    if (pos < text.size()) {
        const char16_t zone = text.at(pos).unicode();
        if (zone == u'Z' || zone == u'z') {
            offsetSeconds = 0;
            ++pos;
        } else if (zone == u'+' || zone == u'-') {
            ++pos;
            const auto oh = readAssistantDigits(text, pos, 2);
            if (!oh)
                return std::nullopt;
            int om = 0;
            if (assistantTextAt(text, pos, u':')) {
                ++pos;
                const auto m = readAssistantDigits(text, pos, 2);
                if (!m)
                    return std::nullopt;
                om = *m;
            } else if (pos < text.size()) {
                // Without a colon, whatever is left must be two minute digits: +0530 reads as 5
                // hours 30, +05 as 5 hours, and +053 is refused.
                const auto m = readAssistantDigits(text, pos, 2);
                if (!m)
                    return std::nullopt;
                om = *m;
            }
            if (*oh > 23 || om > 59)
                return std::nullopt;
            offsetSeconds = (zone == u'-' ? -1 : 1) * (*oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
    }
    if (pos != text.size())
        return std::nullopt;

    const QTime clock(hour, minute, second);
    qint64 wholeMs = 0;
    if (offsetSeconds) {
        // The offset is how far the written clock runs ahead of UTC, so it is subtracted:
        // 10:00+05:30 is 19800 seconds ahead and becomes 04:30 UTC.
        wholeMs = QDateTime(date, clock, Qt::UTC).toMSecsSinceEpoch() - qint64(*offsetSeconds) * 1000;
    } else {
        const QDateTime local(date, clock, Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        wholeMs = local.toMSecsSinceEpoch();
    }
    // Only times whose UTC text has a four-digit year come back the way they were read.
    static const qint64 earliestMs = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    static const qint64 latestMs =
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    // Tested after the offset is applied, since that can push a valid date over the edge:
    // 0001-01-01T00:00+01:00 falls before year 1 in UTC and is refused.
    if (wholeMs < earliestMs || wholeMs > latestMs)
        return std::nullopt;
    return wholeMs * kAssistantMicrosPerMs + fractionMicros;
}

} // namespace vandrel
