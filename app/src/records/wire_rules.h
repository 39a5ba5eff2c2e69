#pragma once

#include "base/json.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

// The IM service's records are read leniently, one field at a time, by the few rules below.
// Only the rules that say so raise; everything else degrades to an empty value.

// A field of the wrong JSON type under a rule that does not tolerate it (strict string,
// reqInt, optInt). Decoders let it propagate: no partial record is produced.
class ImWireTypeError : public std::runtime_error {
public:
    ImWireTypeError(std::string field, const std::string& expected, const Json& found);

    // The JSON key whose value had the wrong type.
    const std::string& field() const { return m_field; }
    // What the user sees when a reply could not be read.
    static QString userMessage() { return QStringLiteral("消息数据格式异常"); }

private:
    std::string m_field;
};

// --- text conversion at the record boundary -------------------------------------------

QString qStringOf(const std::string& utf8);
std::string utf8Of(const QString& text);

// --- field rules ------------------------------------------------------------------------
// Each takes the record's JSON object and a key; a value that is not an object reads every
// key as absent.

// The value under `key`, or nullptr when `object` is not an object or lacks the key.
const Json* imField(const Json& object, const char* key);

// A JSON string unchanged; anything else (or absence) gives the empty text.
QString stringOrEmpty(const Json& object, const char* key);
// A JSON string unchanged; anything else (or absence) gives null.
std::optional<QString> stringOrNull(const Json& object, const char* key);
// A JSON string, or null for null/absent; any other type raises ImWireTypeError.
std::optional<QString> strictString(const Json& object, const char* key);
// Absent or null gives 0; a number its integer part (toward zero); anything else raises.
qint64 reqInt(const Json& object, const char* key);
// Absent or null gives null; a number its integer part (toward zero); anything else raises.
std::optional<qint64> optInt(const Json& object, const char* key);
// True only for the JSON literal true.
bool trueOnly(const Json& object, const char* key);

// The value-level forms, for callers that already hold the value (nullptr = absent).
QString stringOrEmptyValue(const Json* value);
std::optional<QString> stringOrNullValue(const Json* value);
std::optional<QString> strictStringValue(const Json* value, const char* field);
qint64 reqIntValue(const Json* value, const char* field);
std::optional<qint64> optIntValue(const Json* value, const char* field);
bool trueOnlyValue(const Json* value);

// The integer part of a JSON number, truncated toward zero and saturated to 64 bits.
// Precondition: value.is_number().
qint64 truncatedInteger(const Json& value);

// --- strict field rules ------------------------------------------------------------------
// The strict records (identity, hub configuration, sign-in replies) refuse a broken field with
// their own error: these rules call `fail()` for it, which must throw.

// A JSON integer (never a real such as 12.0) that fits 64 signed bits; none for anything
// else, absence (nullptr) included.
std::optional<qint64> exactIntegerValue(const Json* value);
// Absent, null or a JSON string: the shapes an optional text field may take.
bool isStringOrNull(const Json& object, const char* key);
// True when `object` has no key outside `allowed` (a value that is not an object has none).
bool hasOnlyKeys(const Json& object, std::initializer_list<std::string_view> allowed);

// A JSON string; any other value (or absence) calls `fail()`.
template <typename Fail> QString requiredString(const Json& object, const char* key, Fail&& fail)
{
    const Json* value = imField(object, key);
    if (value == nullptr || !value->is_string())
        fail();
    return qStringOf(value->get_ref<const std::string&>());
}

// A JSON string, or null for null/absent; any other type calls `fail()`.
template <typename Fail>
std::optional<QString> nullableString(const Json& object, const char* key, Fail&& fail)
{
    const Json* value = imField(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        fail();
    return qStringOf(value->get_ref<const std::string&>());
}

// An array decoded entry by entry with `decode`; entries that are not objects are skipped;
// any other value (or absence) gives an empty list. Errors of `decode` propagate.
template <typename T, typename Decode> QList<T> objectList(const Json& object, const char* key, Decode decode)
{
    QList<T> result;
    const Json* value = imField(object, key);
    if (value == nullptr || !value->is_array())
        return result;
    for (const Json& entry : *value) {
        if (entry.is_object())
            result.append(decode(entry));
    }
    return result;
}

// --- trimming and lengths ----------------------------------------------------------------

// The white space the IM records trim: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isImWhiteSpace(char32_t c);
QString imTrimmed(const QString& text);
// The same without a copy: the part of `text` between its leading and trailing white space.
QStringView imTrimmedView(QStringView text);
bool isImBlank(const QString& text);
// Unicode code points of `text` (an unpaired surrogate counts as one).
qsizetype codePointCount(const QString& text);
// A JSON string that is not blank, as it stands; none for anything else (absence included).
std::optional<QString> nonBlankTextValue(const Json* value);
// A mainland mobile number as the sign-in services take it: exactly eleven ASCII digits, the
// first of them 1; nothing trimmed.
bool isMobileNumber(const QString& text);

// --- shared text functions --------------------------------------------------------------

// The trimmed signature, or null when nothing is left.
std::optional<QString> normalizeImSignature(const QString& text);
// normalizeImSignature of a JSON string; null for any other value or absence.
std::optional<QString> optSignature(const Json* value);

// Whole seconds since the Unix epoch of an ISO 8601 date and time (local time without a
// zone designator); 0 for empty or unparsable text.
qint64 epochSecondsOf(const QString& text);

enum class PrincipalKind { agent, service, staff };
// "agent:" gives agent, "svc:" gives service, anything else staff (case-sensitive).
PrincipalKind principalKindOf(const QString& principal);

// The role of a sender in a room, from "sender_role".
enum class RoleKind { requester, team, agent, unknown };
// "requester", "team", "agent" (exact, case-sensitive); anything else is unknown.
RoleKind roleKindOf(const QString& senderRole);

} // namespace vandrel
