/*
 * Turns loosely typed data from the host into checked values. The field helpers return none for
 * whatever breaks their rule, and the two parsers treat that differently: a notification payload
 * is refused whole when one field fails, while a status map keeps the default for that field
 * alone. Both read text through the same helper, so they agree on what counts as blank.
 */
#include "records/im/push_platform.h"

#include "records/wire_rules.h"

#include <limits>

namespace vandrel {

namespace {

// A text field of a notification payload, trimmed; none when not a string or blank.
std::optional<QString> pushIntentText(const Json& payload, const char* key)
{
    const Json* value = imField(payload, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    const QString trimmed = imTrimmed(qStringOf(value->get_ref<const std::string&>()));
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Decimal digits with an optional sign, as a 64-bit integer; none for anything else.
std::optional<qint64> pushIntentDecimal(const QString& text)
{
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == QLatin1Char('+') || text[index] == QLatin1Char('-'))) {
        negative = text[index] == QLatin1Char('-');
        ++index;
    }
    // Catches both empty text and a sign standing alone.
    if (index == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, because signed overflow is undefined. The largest value is
        // 9223372036854775807: after 922337203685477580 a digit 7 still passes and gives exactly
        // that, while a digit 8 lowers the bound to 922337203685477579 and is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // The limit applies before the sign, so the lowest 64-bit integer reads as none. The caller
    // below refuses negatives anyway.
    return negative ? -value : value;
}

// A positive integer field: a JSON integer, or a string that trimmed reads as one.
std::optional<qint64> pushIntentPositive(const Json& payload, const char* key)
{
    const Json* value = imField(payload, key);
    std::optional<qint64> number;
    // A string such as " 42 " gives 42, while "4.0" gives none because of the point. An absent
    // field takes the other branch, as a null pointer.
    if (value != nullptr && value->is_string())
        number = pushIntentDecimal(imTrimmed(qStringOf(value->get_ref<const std::string&>())));
    else
        number = exactIntegerValue(value);
    if (!number || *number < 1)
        return std::nullopt;
    return number;
}

std::optional<QString> statusText(const Json& status, const char* key) { return pushIntentText(status, key); }

} // namespace

std::optional<NotificationIntent> NotificationIntent::tryParse(const Json& payload)
{
    if (!payload.is_object())
        return std::nullopt;
    std::optional<QString> eventId = pushIntentText(payload, "event_id");
    std::optional<QString> roomId = pushIntentText(payload, "room_id");
    const std::optional<QString> eventType = pushIntentText(payload, "event_type");
    const std::optional<qint64> messageId = pushIntentPositive(payload, "message_id");
    const std::optional<qint64> roomSeq = pushIntentPositive(payload, "room_seq");
    // This test is also what makes the dereferences below valid.
    if (!eventId || !roomId || !eventType || !messageId || !roomSeq)
        return std::nullopt;
    return NotificationIntent{.eventId = std::move(*eventId),
                              .roomId = std::move(*roomId),
                              .messageId = *messageId,
                              .roomSeq = *roomSeq};
}

// These names are not the host's spelling: fromStatusMap reads "not_determined", not
// "notDetermined".
QString pushPermissionStateName(PushPermissionState state)
{
    switch (state) {
    case PushPermissionState::granted:
        return QStringLiteral("granted");
    case PushPermissionState::denied:
        return QStringLiteral("denied");
    case PushPermissionState::notDetermined:
        return QStringLiteral("notDetermined");
    case PushPermissionState::unavailable:
        return QStringLiteral("unavailable");
    }
    // Reached only for a value outside the enumeration. The switch has no default, so compilers
    // can warn when a new state is not handled.
    return {};
}

PushDeviceSnapshot PushDeviceSnapshot::fromStatusMap(const Json& status)
{
    PushDeviceSnapshot snapshot;
    if (!status.is_object())
        return snapshot;
    if (auto value = statusText(status, "platform"))
        snapshot.platform = *value;
    if (auto value = statusText(status, "provider"))
        snapshot.provider = *value;
    if (auto value = statusText(status, "package_id"))
        snapshot.packageId = *value;
    if (auto value = statusText(status, "environment"))
        snapshot.environment = *value;
    // An absent or unknown word matches no branch and leaves the permission unavailable.
    const std::optional<QString> permission = statusText(status, "permission");
    if (permission == QStringLiteral("granted"))
        snapshot.permission = PushPermissionState::granted;
    else if (permission == QStringLiteral("denied"))
        snapshot.permission = PushPermissionState::denied;
    else if (permission == QStringLiteral("not_determined"))
        snapshot.permission = PushPermissionState::notDetermined;
    snapshot.configured = trueOnly(status, "configured");
    // Assigned without a test, unlike the texts above: the token has no default text to protect,
    // so none is a valid result.
    snapshot.token = statusText(status, "token");
    return snapshot;
}

// The argument replaces the token outright, so passing none clears it rather than keeping the old
// one.
PushDeviceSnapshot PushDeviceSnapshot::copyWith(std::optional<QString> newToken) const
{
    PushDeviceSnapshot copy = *this;
    copy.token = std::move(newToken);
    return copy;
}

} // namespace vandrel
