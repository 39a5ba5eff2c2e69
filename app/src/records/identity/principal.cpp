/*
 * Converts a principal to and from JSON. Reading goes through two helpers that turn a key into a
 * value or nothing, so a missing key or a wrong type does not fail the read. Writing uses the same
 * keys and leaves out the optional ones that hold nothing.
 */
#include "records/identity/principal.h"

#include <cmath>
#include <limits>

namespace vandrel {

namespace {

std::optional<QString> presentString(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    // An explicit null or a number counts as a missing key; get<std::string>() would throw on it.
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> truncatedInteger(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end())
        return std::nullopt;
    // Tested first because is_number_integer() is also true for unsigned values. Without this
    // branch 9223372036854775808 would reach the signed read and come out negative; here it gives
    // none.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        // Drops the fraction towards zero: 12.9 gives 12 and -12.9 gives -12.
        const double value = std::trunc(it->get<double>());
        // Out-of-range reals have no integer form; reading them as none beats undefined casts.
        if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
            return std::nullopt;
        return qint64(value);
    }
    return std::nullopt;
}

} // namespace

Principal::Principal(QString sub, QString principalType, std::optional<qint64> staffId, std::optional<QString> name,
                     std::optional<QString> depName, std::optional<QString> lumadeckUserId)
    : m_sub(std::move(sub))
    , m_principalType(std::move(principalType))
    , m_staffId(staffId)
    , m_name(std::move(name))
    , m_depName(std::move(depName))
    , m_lumadeckUserId(std::move(lumadeckUserId))
{
}

Principal Principal::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return Principal();
    // Only a missing or non-string type becomes "staff"; an empty string is kept as it is.
    return Principal(presentString(json, "sub").value_or(QString()),
                     presentString(json, "principal_type").value_or(QStringLiteral("staff")),
                     truncatedInteger(json, "staff_id"), presentString(json, "name"), presentString(json, "dep_name"),
                     presentString(json, "lumadeck_user_id"));
}

nlohmann::ordered_json Principal::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["sub"] = m_sub.toStdString();
    json["principal_type"] = m_principalType.toStdString();
    // An empty optional writes no key rather than null, while a name that is present but empty is
    // written as "".
    if (m_staffId)
        json["staff_id"] = *m_staffId;
    if (m_name)
        json["name"] = m_name->toStdString();
    if (m_depName)
        json["dep_name"] = m_depName->toStdString();
    if (m_lumadeckUserId)
        json["lumadeck_user_id"] = m_lumadeckUserId->toStdString();
    return json;
}

} // namespace vandrel
