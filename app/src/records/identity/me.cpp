#include "records/identity/me.h"

#include "records/identity/identity_format_error.h"

#include <initializer_list>
#include <limits>
#include <string_view>

namespace vandrel {

namespace {

using Json = nlohmann::ordered_json;

const Json* member(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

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
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number == 0 || number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        return number > 0 ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

// Absent, null or a string: the only shapes an optional text field may take.
bool isOptionalText(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return !value || value->is_null() || value->is_string();
}

bool rolesContain(const Json& roles, std::string_view role)
{
    for (const Json& item : roles) {
        if (stringEquals(&item, role))
            return true;
    }
    return false;
}

bool hasOnlyKeys(const Json& object, std::initializer_list<std::string_view> allowed)
{
    for (const auto& item : object.items()) {
        bool found = false;
        for (std::string_view key : allowed)
            found = found || item.key() == key;
        if (!found)
            return false;
    }
    return true;
}

bool hasExactKeys(const Json& object, std::initializer_list<std::string_view> keys)
{
    return object.size() == keys.size() && hasOnlyKeys(object, keys);
}

QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

// "review:" and the decimal form of a positive integer exactly as it prints.
bool isCanonicalReviewSub(const Json* sub)
{
    if (!isString(sub))
        return false;
    const QString value = text(*sub);
    if (!value.startsWith(QStringLiteral("review:")))
        return false;
    const QString digits = value.mid(7);
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    return ok && number > 0 && QString::number(number) == digits;
}

[[noreturn]] void fail(const char* message) { throw IdentityFormatError(QString::fromLatin1(message)); }

Me parseStrictAppReview(const Json& json, const Json& principal, const Json& roles, const Json& capabilities)
{
    if (!hasExactKeys(json, {"principal", "roles", "capabilities"})
        || !hasOnlyKeys(principal, {"sub", "principal_type", "staff_id", "name", "dep_name"})
        || !hasExactKeys(capabilities, {"im", "lumadeck"}) || roles.size() != 1
        || !stringEquals(&roles.front(), "app_review"))
        fail("app review shape is invalid");
    if (!isCanonicalReviewSub(member(principal, "sub"))
        || !stringEquals(member(principal, "principal_type"), "app_review")
        || !positiveInteger(member(principal, "staff_id")) || !isBoolValue(member(capabilities, "im"), true)
        || !isBoolValue(member(capabilities, "lumadeck"), false))
        fail("app review identity is invalid");
    if (!isOptionalText(principal, "name") || !isOptionalText(principal, "dep_name"))
        fail("app review principal field is invalid");
    return Me(Principal::fromJson(principal), QStringList{QStringLiteral("app_review")}, Capabilities(true, false),
              std::nullopt);
}

} // namespace

Me::Me(Principal principal, QStringList roles, Capabilities capabilities, std::optional<QString> asrToken)
    : m_principal(std::move(principal))
    , m_roles(std::move(roles))
    , m_capabilities(capabilities)
    , m_asrToken(std::move(asrToken))
{
}

Me Me::fromJsonStrict(const Json& json)
{
    const Json* principal = member(json, "principal");
    const Json* roles = member(json, "roles");
    const Json* capabilities = member(json, "capabilities");
    if (!principal || !principal->is_object() || !roles || !roles->is_array() || !capabilities
        || !capabilities->is_object())
        fail("me shape is invalid");

    const Json* sub = member(*principal, "sub");
    if (stringEquals(member(*principal, "principal_type"), "app_review")
        || (isString(sub) && text(*sub).startsWith(QStringLiteral("review:"))) || rolesContain(*roles, "app_review"))
        return parseStrictAppReview(json, *principal, *roles, *capabilities);

    QStringList roleList;
    for (const Json& role : *roles) {
        if (!role.is_string())
            fail("me roles are invalid");
        roleList.append(text(role));
    }
    if (!roleList.contains(QStringLiteral("staff")))
        fail("me roles are invalid");

    const std::optional<qint64> staffId = positiveInteger(member(*principal, "staff_id"));
    if (!isString(sub) || text(*sub).isEmpty() || !stringEquals(member(*principal, "principal_type"), "staff")
        || !staffId || text(*sub) != QStringLiteral("staff:") + QString::number(*staffId))
        fail("me principal is invalid");

    if (!isOptionalText(*principal, "name") || !isOptionalText(*principal, "dep_name")
        || !isOptionalText(*principal, "lumadeck_user_id"))
        fail("me principal field is invalid");

    const Json* lumadeck = member(*capabilities, "lumadeck");
    if (!isBoolValue(member(*capabilities, "im"), true) || !isBool(lumadeck))
        fail("me capabilities are invalid");

    if (lumadeck->get<bool>()) {
        const Json* userId = member(*principal, "lumadeck_user_id");
        if (!isString(userId) || text(*userId).isEmpty() || !roleList.contains(QStringLiteral("team_member")))
            fail("team identity is invalid");
    }

    std::optional<QString> asrToken;
    const Json* asr = member(json, "asr_token");
    if (asr && !asr->is_null()) {
        if (!asr->is_string() || text(*asr).trimmed().isEmpty())
            fail("me asr_token is invalid");
        asrToken = text(*asr);
    }

    return Me(Principal::fromJson(*principal), roleList, Capabilities::fromJson(*capabilities), asrToken);
}

Json Me::toJson() const
{
    Json json = Json::object();
    json["principal"] = m_principal.toJson();
    Json roles = Json::array();
    for (const QString& role : m_roles)
        roles.push_back(role.toStdString());
    json["roles"] = std::move(roles);
    json["capabilities"] = m_capabilities.toJson();
    if (m_asrToken)
        json["asr_token"] = m_asrToken->toStdString();
    return json;
}

} // namespace vandrel
