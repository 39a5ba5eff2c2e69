/*
 * Reads a signed-in identity from server JSON under strict rules and writes it back as JSON.
 * Me::fromJsonStrict checks the outer shape, then takes one of two paths: an identity with any
 * mark of an app review goes whole to parseStrictAppReview, and the rest must be staff. The first
 * broken rule throws through failIdentity, so the order of the checks decides which message a
 * caller sees. Principal::fromJson is lenient by itself and is called on the strict paths after
 * their checks have passed.
 */
#include "records/identity/me.h"

#include "records/wire_rules.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

namespace vandrel {

namespace {

bool isString(const Json* value) { return value && value->is_string(); }

bool stringEquals(const Json* value, std::string_view text)
{
    return isString(value) && value->get_ref<const std::string&>() == text;
}

bool isBool(const Json* value) { return value && value->is_boolean(); }

bool isBoolValue(const Json* value, bool expected) { return isBool(value) && value->get<bool>() == expected; }

// A positive JSON integer (never a real such as 12.0) that fits a 64-bit signed integer.
std::optional<qint64> positiveInteger(const Json* value)
{
    const std::optional<qint64> number = exactIntegerValue(value);
    return number && *number > 0 ? number : std::nullopt;
}

// The integer part of a number, or none: other values, and numbers past 64 bits, have no
// integer form here.
std::optional<qint64> integerPartOf(const Json* value)
{
    if (value && value->is_number_float()) {
        // Truncation goes toward zero: 12.7 gives 12 and -12.7 gives -12. The limits lie just
        // inside the 64-bit range, which ends near 9.22e18, so the cast below is defined.
        const double number = std::trunc(value->get<double>());
        // Out-of-range reals have no integer form; reading them as none beats undefined casts.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18)
            return std::nullopt;
        return qint64(number);
    }
    return exactIntegerValue(value);
}

bool rolesContain(const Json& roles, std::string_view role)
{
    for (const Json& item : roles) {
        if (stringEquals(&item, role))
            return true;
    }
    return false;
}

bool hasExactKeys(const Json& object, std::initializer_list<std::string_view> keys)
{
    // Object keys are unique, so when the counts match and no key is foreign, none can be missing.
    return object.size() == keys.size() && hasOnlyKeys(object, keys);
}

// "review:" and the decimal form of a positive integer exactly as it prints.
bool isCanonicalReviewSub(const Json* sub)
{
    if (!isString(sub))
        return false;
    const QString value = stringOrEmptyValue(sub);
    if (!value.startsWith(QStringLiteral("review:")))
        return false;
    const QString digits = value.mid(7);
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    // Printing the number again refuses other spellings of it: "review:007" parses as 7, which
    // prints as "7" and differs from "007".
    return ok && number > 0 && QString::number(number) == digits;
}

// Never returns, so code after a failed check may rely on what was checked, such as dereferencing
// a pointer tested for null.
[[noreturn]] void failIdentity(const char* message)
{
    throw IdentityFormatError(QString::fromLatin1(message));
}

Me parseStrictAppReview(const Json& json, const Json& principal, const Json& roles, const Json& capabilities)
{
    // The top level and the capabilities need exactly these keys, so an asr_token is refused here.
    // The principal may leave some out; the next check demands sub, principal_type and staff_id,
    // which makes name and dep_name the optional ones. The role count is tested before front(),
    // which must not be called on an empty array.
    if (!hasExactKeys(json, {"principal", "roles", "capabilities"})
        || !hasOnlyKeys(principal, {"sub", "principal_type", "staff_id", "name", "dep_name"})
        || !hasExactKeys(capabilities, {"im", "lumadeck"}) || roles.size() != 1
        || !stringEquals(&roles.front(), "app_review"))
        failIdentity("app review shape is invalid");
    // The staff id must be positive but is not compared with the number in the sub, unlike for
    // staff.
    if (!isCanonicalReviewSub(imField(principal, "sub"))
        || !stringEquals(imField(principal, "principal_type"), "app_review")
        || !positiveInteger(imField(principal, "staff_id")) || !isBoolValue(imField(capabilities, "im"), true)
        || !isBoolValue(imField(capabilities, "lumadeck"), false))
        failIdentity("app review identity is invalid");
    if (!isStringOrNull(principal, "name") || !isStringOrNull(principal, "dep_name"))
        failIdentity("app review principal field is invalid");
    return Me{Principal::fromJson(principal), QStringList{QStringLiteral("app_review")},
              Capabilities{true, false}, std::nullopt};
}

} // namespace

IdentityFormatError::IdentityFormatError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// Does not throw for a value that is not an object but returns a default principal. A missing type
// is read as "staff", and a real staff id loses its fraction, so callers that need strict values
// must check them first.
Principal Principal::fromJson(const Json& json)
{
    if (!json.is_object())
        return Principal{};
    return Principal{stringOrEmpty(json, "sub"),
                     stringOrNull(json, "principal_type").value_or(QStringLiteral("staff")),
                     integerPartOf(imField(json, "staff_id")),
                     stringOrNull(json, "name"),
                     stringOrNull(json, "dep_name"),
                     stringOrNull(json, "lumadeck_user_id")};
}

Json Principal::toJson() const
{
    Json json = Json::object();
    json["sub"] = sub.toStdString();
    json["principal_type"] = principalType.toStdString();
    // Absent optional values are left out rather than written as null.
    if (staffId)
        json["staff_id"] = *staffId;
    if (name)
        json["name"] = name->toStdString();
    if (depName)
        json["dep_name"] = depName->toStdString();
    if (lumadeckUserId)
        json["lumadeck_user_id"] = lumadeckUserId->toStdString();
    return json;
}

Capabilities Capabilities::fromJson(const Json& json)
{
    return Capabilities{trueOnly(json, "im"), trueOnly(json, "lumadeck")};
}

Json Capabilities::toJson() const
{
    Json json = Json::object();
    json["im"] = im;
    json["lumadeck"] = lumadeck;
    return json;
}

Me Me::fromJsonStrict(const Json& json)
{
    const Json* principal = imField(json, "principal");
    const Json* roles = imField(json, "roles");
    const Json* capabilities = imField(json, "capabilities");
    if (!principal || !principal->is_object() || !roles || !roles->is_array() || !capabilities
        || !capabilities->is_object())
        failIdentity("me shape is invalid");

    const Json* sub = imField(*principal, "sub");
    const QString subText = stringOrEmptyValue(sub);
    // One mark is enough. An identity of type "staff" that also has the role "app_review" is
    // therefore held to the review rules and fails there, instead of passing as staff with an
    // extra role.
    if (stringEquals(imField(*principal, "principal_type"), "app_review")
        || (isString(sub) && subText.startsWith(QStringLiteral("review:")))
        || rolesContain(*roles, "app_review"))
        return parseStrictAppReview(json, *principal, *roles, *capabilities);

    QStringList roleList;
    for (const Json& role : *roles) {
        if (!role.is_string())
            failIdentity("me roles are invalid");
        roleList.append(stringOrEmptyValue(&role));
    }
    // Other roles are allowed and kept in their order, duplicates included, as long as "staff" is
    // among them.
    if (!roleList.contains(QStringLiteral("staff")))
        failIdentity("me roles are invalid");

    const std::optional<qint64> staffId = positiveInteger(imField(*principal, "staff_id"));
    // The sub and the staff id must agree: 42 requires exactly "staff:42", so "staff:042" fails.
    // The id is tested for presence before it is dereferenced.
    if (!isString(sub) || subText.isEmpty() || !stringEquals(imField(*principal, "principal_type"), "staff")
        || !staffId || subText != QStringLiteral("staff:") + QString::number(*staffId))
        failIdentity("me principal is invalid");

    if (!isStringOrNull(*principal, "name") || !isStringOrNull(*principal, "dep_name")
        || !isStringOrNull(*principal, "lumadeck_user_id"))
        failIdentity("me principal field is invalid");

    const Json* lumadeck = imField(*capabilities, "lumadeck");
    // Staff must have im set to true, while lumadeck may be either but has to be a boolean, since
    // it is read directly below.
    if (!isBoolValue(imField(*capabilities, "im"), true) || !isBool(lumadeck))
        failIdentity("me capabilities are invalid");

    // The hub capability needs both a user id and the "team_member" role. The id is tested
    // untrimmed, so one made of spaces passes here and becomes none in normalizedLumadeckUserId.
    if (lumadeck->get<bool>()) {
        const Json* userId = imField(*principal, "lumadeck_user_id");
        if (!isString(userId) || stringOrEmptyValue(userId).isEmpty()
            || !roleList.contains(QStringLiteral("team_member")))
            failIdentity("team identity is invalid");
    }

    const std::optional<QString> asrToken =
        nullableString(json, "asr_token", [] { failIdentity("me asr_token is invalid"); });
    // A blank token is an error, not the same as no token. A padded one is kept as it came.
    if (asrToken && asrToken->trimmed().isEmpty())
        failIdentity("me asr_token is invalid");

    return Me{Principal::fromJson(*principal), roleList, Capabilities::fromJson(*capabilities), asrToken};
}

Json Me::toJson() const
{
    Json json = Json::object();
    json["principal"] = principal.toJson();
    Json roleArray = Json::array();
    for (const QString& role : roles)
        roleArray.push_back(role.toStdString());
    json["roles"] = std::move(roleArray);
    json["capabilities"] = capabilities.toJson();
    // Leaving out an absent token matters for a review identity: a null member would be a fourth
    // key, which parseStrictAppReview refuses when the JSON is read again.
    if (asrToken)
        json["asr_token"] = asrToken->toStdString();
    return json;
}

} // namespace vandrel
