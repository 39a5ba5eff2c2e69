/*
 * Reads typed values out of JSON objects and applies the text rules their fields follow. The
 * readers that take a key find the value with imField and hand the pointer on, so a missing key
 * and a non-object both arrive as a null pointer. Lenient readers turn a wrong type into an empty,
 * null or false result; strict ones accept null but throw ImWireTypeError with the field's name.
 * Time text passes through a cursor-based ISO parser, and there any failure becomes 0.
 */
#include "records/wire_rules.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <limits>

namespace vandrel {

namespace {

std::string typeNameOf(const Json& value) { return std::string(value.type_name()); }

} // namespace

// The base class is initialised first, so the message copies the field name before it is moved
// into the member.
ImWireTypeError::ImWireTypeError(std::string field, const std::string& expected, const Json& found)
    : std::runtime_error("IM field \"" + field + "\" expected " + expected + ", found " + typeNameOf(found))
    , m_field(std::move(field))
{
}

QString qStringOf(const std::string& utf8)
{
    // The explicit length keeps NUL characters inside the text.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string utf8Of(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The pointer refers into the object, so it must not outlive that object or a change to it. An
// explicit JSON null is returned as a value, not as a null pointer.
const Json* imField(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString stringOrEmptyValue(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return QString();
    return qStringOf(value->get_ref<const std::string&>());
}

// A present but empty string stays an empty string here; only a missing or non-string value gives
// null.
std::optional<QString> stringOrNullValue(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return qStringOf(value->get_ref<const std::string&>());
}

// Only absence and JSON null are excused; a number or an object throws.
std::optional<QString> strictStringValue(const Json* value, const char* field)
{
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw ImWireTypeError(field, "a string", *value);
    return qStringOf(value->get_ref<const std::string&>());
}

// Expects a number. Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, and values
// beyond qint64 stop at its nearest limit.
qint64 truncatedInteger(const Json& value)
{
    // The library counts unsigned numbers as integers too, so they are excluded here and get their
    // own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
        return u > max ? std::numeric_limits<qint64>::max() : static_cast<qint64>(u);
    }
    // A real: JSON has no NaN or infinity, but a huge exponent must not overflow the cast.
    const double d = std::trunc(value.get<double>());
    if (std::isnan(d))
        return 0;
    // As a double this literal rounds up to 2^63, one past the largest qint64, so equality must be
    // caught as well.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// Never rounds or saturates: 5 gives 5, while 5.0 and 2^63 both give null.
std::optional<qint64> exactIntegerValue(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    // Has to precede the general integer test, which is also true for unsigned values and would
    // skip the range check.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

// A missing key passes, and so does anything that is not an object, because imField finds nothing
// in it.
bool isStringOrNull(const Json& object, const char* key)
{
    const Json* value = imField(object, key);
    return value == nullptr || value->is_null() || value->is_string();
}

bool hasOnlyKeys(const Json& object, std::initializer_list<std::string_view> allowed)
{
    // A non-object has no keys to object to; callers that need an object must check that
    // separately.
    if (!object.is_object())
        return true;
    for (const auto& item : object.items()) {
        bool found = false;
        for (const std::string_view key : allowed)
            found = found || item.key() == key;
        if (!found)
            return false;
    }
    return true;
}

// Missing and null merge into 0; use optIntValue where that must differ from a sent 0.
qint64 reqIntValue(const Json* value, const char* field)
{
    if (value == nullptr || value->is_null())
        return 0;
    if (!value->is_number())
        throw ImWireTypeError(field, "a number", *value);
    return truncatedInteger(*value);
}

std::optional<qint64> optIntValue(const Json* value, const char* field)
{
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        throw ImWireTypeError(field, "a number", *value);
    return truncatedInteger(*value);
}

bool trueOnlyValue(const Json* value)
{
    // The number 1 and the text "true" both read as false, without an error.
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

QString stringOrEmpty(const Json& object, const char* key)
{
    return stringOrEmptyValue(imField(object, key));
}

std::optional<QString> stringOrNull(const Json& object, const char* key)
{
    return stringOrNullValue(imField(object, key));
}

std::optional<QString> strictString(const Json& object, const char* key)
{
    return strictStringValue(imField(object, key), key);
}

qint64 reqInt(const Json& object, const char* key) { return reqIntValue(imField(object, key), key); }

std::optional<qint64> optInt(const Json& object, const char* key)
{
    return optIntValue(imField(object, key), key);
}

bool trueOnly(const Json& object, const char* key) { return trueOnlyValue(imField(object, key)); }

bool isImWhiteSpace(char32_t c)
{
    if (c >= 0x09 && c <= 0x0D)
        return true;
    // Ends before the zero-width space at 0x200B, which therefore counts as visible text.
    if (c >= 0x2000 && c <= 0x200A)
        return true;
    switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return false;
    }
}

QStringView imTrimmedView(QStringView text)
{
    // Every character of the set lies in the Basic Multilingual Plane, so UTF-16 units suffice.
    qsizetype begin = 0;
    // For text made only of white space, begin runs up to end, the second loop does nothing and
    // the slice is empty.
    qsizetype end = text.size();
    while (begin < end && isImWhiteSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isImWhiteSpace(text.at(end - 1).unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

QString imTrimmed(const QString& text)
{
    const QStringView trimmed = imTrimmedView(text);
    // The view borrows the text's characters, so a shortened result is copied out; otherwise the
    // original is returned without a new copy.
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

// Empty text counts as blank, since the loop finds nothing to refuse.
bool isImBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!isImWhiteSpace(c.unicode()))
            return false;
    }
    return true;
}

qsizetype codePointCount(const QString& text)
{
    qsizetype count = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A surrogate pair counts once, so "a" plus an emoji outside the basic plane is three
        // units but two code points. An unpaired surrogate counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// Text that is blank after trimming becomes null, so a returned signature is never empty.
std::optional<QString> normalizeImSignature(const QString& text)
{
    QString trimmed = imTrimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> optSignature(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return normalizeImSignature(qStringOf(value->get_ref<const std::string&>()));
}

namespace {

// A small reader over the ISO 8601 text: fixed-width digit groups and single characters.
class IsoCursor {
public:
    explicit IsoCursor(const QString& text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end this is a null character, which matches no digit or separator, so take and
    // digitAhead need no end check of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }
    // Advances only on a match, which lets callers try alternatives in turn.
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    bool digitAhead() const
    {
        const QChar c = peek();
        return c >= u'0' && c <= u'9';
    }
    // Exactly `width` ASCII digits.
    std::optional<int> digits(int width)
    {
        // A failure can leave the cursor past the digits already read; parseIso gives up then and
        // never retries.
        int value = 0;
        for (int i = 0; i < width; ++i) {
            if (!digitAhead())
                return std::nullopt;
            value = value * 10 + (m_text.at(m_pos).unicode() - u'0');
            ++m_pos;
        }
        return value;
    }
    // A fraction's digits: at least one; milliseconds from the first three (floored).
    std::optional<int> fractionMs()
    {
        int ms = 0;
        int count = 0;
        while (digitAhead()) {
            // Later digits are consumed but ignored, so ".1239" gives 123.
            if (count < 3)
                ms = ms * 10 + (m_text.at(m_pos).unicode() - u'0');
            ++count;
            ++m_pos;
        }
        if (count == 0)
            return std::nullopt;
        // Pads short fractions to milliseconds: ".5" gives 5, then 50, then 500.
        for (int i = count; i < 3; ++i)
            ms *= 10;
        return ms;
    }

private:
    // Held by reference, so the text must outlive the cursor.
    const QString& m_text;
    qsizetype m_pos = 0;
};

struct IsoParts {
    QDate date;
    QTime time;
    std::optional<int> offsetSeconds; // null: local time
};

// Reads left to right: date, optional time, optional offset, then the end of the text. Any part
// that does not fit refuses the whole text.
std::optional<IsoParts> parseIso(const QString& text)
{
    IsoCursor cur(text);
    const auto year = cur.digits(4);
    if (!year)
        return std::nullopt;
    // The first dash decides the form: with it the second is required, without it the digits must
    // run on as YYYYMMDD.
    const bool extended = cur.take(u'-');
    const auto month = cur.digits(2);
    if (!month || (extended && !cur.take(u'-')))
        return std::nullopt;
    const auto day = cur.digits(2);
    if (!day)
        return std::nullopt;
    IsoParts parts;
    parts.date = QDate(*year, *month, *day);
    // Catches days the month lacks, such as 30 February.
    if (!parts.date.isValid())
        return std::nullopt;
    parts.time = QTime(0, 0);
    // A date alone means local midnight, as no offset is set.
    if (cur.atEnd())
        return parts;

    if (!(cur.take(u'T') || cur.take(u't') || cur.take(u' ')))
        return std::nullopt;
    const auto hour = cur.digits(2);
    if (!hour)
        return std::nullopt;
    int minute = 0;
    int second = 0;
    int ms = 0;
    const bool colon = cur.take(u':');
    // Minutes may be missing altogether, so an hour such as "T09" stands for 09:00.
    if (colon || cur.digitAhead()) {
        const auto m = cur.digits(2);
        if (!m)
            return std::nullopt;
        minute = *m;
        const bool secondColon = cur.take(u':');
        // Colons must be used throughout or not at all: "0930:15" is refused.
        if (secondColon && !colon)
            return std::nullopt;
        if ((colon && secondColon) || (!colon && cur.digitAhead())) {
            const auto s = cur.digits(2);
            if (!s)
                return std::nullopt;
            second = *s;
            if (cur.take(u'.') || cur.take(u',')) {
                const auto f = cur.fractionMs();
                if (!f)
                    return std::nullopt;
                ms = *f;
            }
        } else if (secondColon) {
            return std::nullopt;
        }
    }
    // The digit groups accept 00 to 99, so QTime does the range check and refuses hour 24 or
    // second 60.
    parts.time = QTime(*hour, minute, second, ms);
    if (!parts.time.isValid())
        return std::nullopt;

    if (cur.take(u'Z') || cur.take(u'z')) {
        parts.offsetSeconds = 0;
    } else if (cur.peek() == u'+' || cur.peek() == u'-') {
        const int sign = cur.peek() == u'-' ? -1 : 1;
        cur.take(cur.peek());
        const auto oh = cur.digits(2);
        if (!oh || *oh > 23)
            return std::nullopt;
        int om = 0;
        // Offset minutes and their colon are optional: "+08", "+0800" and "+08:00" all give 8 *
        // 3600 = 28800 seconds.
        if (!cur.atEnd()) {
            cur.take(u':');
            const auto m = cur.digits(2);
            if (!m || *m > 59)
                return std::nullopt;
            om = *m;
        }
        parts.offsetSeconds = sign * (*oh * 3600 + om * 60);
    }
    // Trailing characters, even a blank, make the text invalid.
    if (!cur.atEnd())
        return std::nullopt;
    return parts;
}

} // namespace

// Empty or unreadable text gives 0, which callers cannot tell from the first second of 1970.
qint64 epochSecondsOf(const QString& text)
{
    if (text.isEmpty())
        return 0;
    const std::optional<IsoParts> parts = parseIso(text);
    if (!parts)
        return 0;
    qint64 ms = 0;
    if (parts->offsetSeconds) {
        // The written time is taken as if it were UTC and the offset removed: 08:00 at +08:00
        // becomes 00:00 UTC.
        ms = QDateTime(parts->date, parts->time, Qt::UTC).toMSecsSinceEpoch()
             - static_cast<qint64>(*parts->offsetSeconds) * 1000;
    } else {
        const QDateTime local(parts->date, parts->time, Qt::LocalTime);
        if (!local.isValid())
            return 0;
        ms = local.toMSecsSinceEpoch();
    }
    // Whole seconds, the remainder dropped (toward zero).
    return ms / 1000;
}

// The prefixes are case-sensitive and include the colon; everything else, even empty text, counts
// as staff.
PrincipalKind principalKindOf(const QString& principal)
{
    if (principal.startsWith(QLatin1String("agent:")))
        return PrincipalKind::agent;
    if (principal.startsWith(QLatin1String("svc:")))
        return PrincipalKind::service;
    return PrincipalKind::staff;
}

// Matches whole words exactly, and unlike principalKindOf keeps a separate value for text it does
// not know.
RoleKind roleKindOf(const QString& senderRole)
{
    if (senderRole == QLatin1String("requester"))
        return RoleKind::requester;
    if (senderRole == QLatin1String("team"))
        return RoleKind::team;
    if (senderRole == QLatin1String("agent"))
        return RoleKind::agent;
    return RoleKind::unknown;
}

// Blankness is only tested: accepted text keeps its surrounding white space, unlike optSignature.
std::optional<QString> nonBlankTextValue(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    QString text = qStringOf(value->get_ref<const std::string&>());
    if (isImBlank(text))
        return std::nullopt;
    return text;
}

bool isMobileNumber(const QString& text)
{
    // The length test comes first because front() must not be called on empty text.
    if (text.size() != 11 || text.front() != QLatin1Char('1'))
        return false;
    for (const QChar c : text) {
        // Compares against ASCII digits, so digits of other scripts are refused, as are blanks and
        // dashes.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace vandrel
