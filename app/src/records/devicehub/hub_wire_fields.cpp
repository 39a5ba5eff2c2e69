/*
 * Reads and writes single members of a JSON object for the hub records. The readers fetch their
 * value through field(), which answers nullptr both for an absent key and for a parent that is not
 * an object, and then decide whether to forgive that or to raise through fail(). The writers go
 * the other way and store text as UTF-8.
 */
#include "records/devicehub/hub_wire_fields.h"

#include "base/errors.h"
#include "records/wire_rules.h"

namespace vandrel::hubwire {

void fail(const char* key, const char* rule)
{
    throw FormatError(
        QStringLiteral("device hub field \"%1\" %2").arg(QLatin1String(key), QLatin1String(rule)));
}

const Json* field(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    // find() adds no key to the object. The pointer returned below points into `object`, so it
    // must not outlive it.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void requireObject(const Json& value, const char* what)
{
    if (!value.is_object())
        fail(what, "must be an object");
}

QString reqText(const Json& object, const char* key)
{
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_string())
        fail(key, "must be a string");
    return qStringOf(value->get_ref<const std::string&>());
}

std::optional<QString> optText(const Json& object, const char* key)
{
    const Json* value = field(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        fail(key, "must be a string when present");
    return qStringOf(value->get_ref<const std::string&>());
}

// Only an empty answer from optInt becomes 0: a string such as "5" still raises there.
qint64 reqInt(const Json& object, const char* key) { return hubwire::optInt(object, key).value_or(0); }

std::optional<qint64> optInt(const Json& object, const char* key)
{
    const Json* value = field(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        fail(key, "must be a number");
    return truncatedInteger(*value);
}

std::optional<double> optDouble(const Json& object, const char* key)
{
    const Json* value = field(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        fail(key, "must be a number");
    return value->get<double>();
}

bool flag(const Json& object, const char* key)
{
    const Json* value = field(object, key);
    // Nothing here raises: 1, "true" and null all read as false.
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<Json> optObject(const Json& object, const char* key)
{
    const Json* value = field(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_object())
        fail(key, "must be an object");
    // This is a copy, so the result stays valid after the parent object is gone.
    return *value;
}

void putText(Json& object, const char* key, const QString& text) { object[key] = utf8Of(text); }

void putOptText(Json& object, const char* key, const std::optional<QString>& text)
{
    // Without a text the key is left untouched, while an empty text is written as "".
    if (text)
        object[key] = utf8Of(*text);
}

} // namespace vandrel::hubwire
