#pragma once

// The field rules every device hub record shares: types are checked strictly, missing numbers
// are forgiven. A broken rule raises FormatError naming the key, and the whole record fails.

#include "base/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel::hubwire {

[[noreturn]] void fail(const char* key, const char* rule);

// The value under `key`, or nullptr when absent.
const Json* field(const Json& object, const char* key);
// Throws unless `value` is a JSON object.
void requireObject(const Json& value, const char* what);

QString reqText(const Json& object, const char* key);
// Absent or null gives none; any other non-string fails.
std::optional<QString> optText(const Json& object, const char* key);
// Absent or null gives 0; a number is truncated toward zero; anything else fails.
qint64 reqInt(const Json& object, const char* key);
std::optional<qint64> optInt(const Json& object, const char* key);
std::optional<double> optDouble(const Json& object, const char* key);
// True only for the JSON literal true.
bool flag(const Json& object, const char* key);
// A nested object; absent or null gives none; any other type fails.
std::optional<Json> optObject(const Json& object, const char* key);

// A list of records; absent or null gives an empty list; a non-array or one non-object
// element fails the whole record.
template <typename T> QList<T> objectList(const Json& object, const char* key)
{
    QList<T> result;
    const Json* value = field(object, key);
    if (value == nullptr || value->is_null())
        return result;
    if (!value->is_array())
        fail(key, "must be an array");
    for (const Json& element : *value) {
        if (!element.is_object())
            fail(key, "must hold objects only");
        result.append(T::fromJson(element));
    }
    return result;
}

template <typename T> Json listToJson(const QList<T>& items)
{
    Json array = Json::array();
    for (const T& item : items)
        array.push_back(item.toJson());
    return array;
}

void putText(Json& object, const char* key, const QString& text);
void putOptText(Json& object, const char* key, const std::optional<QString>& text);

} // namespace vandrel::hubwire
