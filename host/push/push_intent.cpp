/*
 * Reduces a notification payload to five text entries, or to nothing when one of them is unusable.
 * safeIntent drives it: each key goes through nonEmptyString or positiveIntegerString, and the
 * first that gives none ends the work, so a partial map is never returned. Numbers may come as
 * integer, double or text; all are brought to text and meet in parseSigned64, so one range check
 * serves them.
 */
#include "host/push/push_intent.h"

#include <cmath>
#include <limits>

namespace vandrel::push_intent {

namespace {

// Signed 64-bit decimal: an optional sign, then ASCII digits only, without overflow.
std::optional<qint64> parseSigned64(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Empty text or a lone sign has no digits and would otherwise read as 0.
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the one extra value.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The division truncates toward zero, which gives the smallest value that can still take
        // this digit. At -922337203685477580 the digit 8 passes and reaches the minimum exactly,
        // while 9 gives the limit -922337203685477579 and is refused before the multiplication can
        // overflow.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
        if (value == kMin)
            return std::nullopt;
        return -value;
    }
    return value;
}

} // namespace

std::optional<QString> nonEmptyString(const channels::ChannelValue& value)
{
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> positiveIntegerString(const channels::ChannelValue& value)
{
    QString text;
    if (value.isInt()) {
        text = QString::number(value.toInt64());
    } else if (value.isDouble()) {
        // A whole number reads as its digits; a fraction, an infinity or NaN is no whole number,
        // and one past 64 bits would fail the parse below anyway.
        const double number = value.toDouble();
        // The bound lies below 2^63, which keeps the cast to qint64 defined.
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        text = QString::number(qint64(number));
    } else if (value.isString()) {
        text = value.toString();
    } else {
        return std::nullopt;
    }
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<qint64> parsed = parseSigned64(text);
    if (!parsed || *parsed <= 0)
        return std::nullopt;
    // Printed from the parsed number, so "+007" and " 7 " both give "7".
    return QString::number(*parsed);
}

std::optional<channels::ChannelMap> safeIntent(const channels::ChannelValue& payload)
{
    if (!payload.isMap())
        return std::nullopt;
    const std::optional<QString> eventId = nonEmptyString(payload.value(QStringLiteral("event_id")));
    if (!eventId)
        return std::nullopt;
    const std::optional<QString> roomId = nonEmptyString(payload.value(QStringLiteral("room_id")));
    if (!roomId)
        return std::nullopt;
    const std::optional<QString> messageId =
        positiveIntegerString(payload.value(QStringLiteral("message_id")));
    if (!messageId)
        return std::nullopt;
    const std::optional<QString> roomSeq = positiveIntegerString(payload.value(QStringLiteral("room_seq")));
    if (!roomSeq)
        return std::nullopt;
    const std::optional<QString> eventType = nonEmptyString(payload.value(QStringLiteral("event_type")));
    if (!eventType)
        return std::nullopt;
    return channels::ChannelMap{
        {QStringLiteral("event_id"), *eventId},     {QStringLiteral("room_id"), *roomId},
        {QStringLiteral("message_id"), *messageId}, {QStringLiteral("room_seq"), *roomSeq},
        {QStringLiteral("event_type"), *eventType},
    };
}

} // namespace vandrel::push_intent
