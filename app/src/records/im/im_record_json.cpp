/*
 * Holds the shared encoders that write an unset optional as JSON null, and the lookup that
 * replaces a malformed nested object with an empty one.
 */
#include "records/im/im_record_json.h"

namespace vandrel {

const Json& nestedObject(const Json& object, const char* key)
{
    // Static because a reference to it is returned and must stay valid after the call.
    static const Json kEmptyObject = Json::object();
    const Json* value = imField(object, key);
    return value != nullptr && value->is_object() ? *value : kEmptyObject;
}

Json textJson(const QString& text) { return Json(utf8Of(text)); }

Json optionalTextJson(const std::optional<QString>& text)
{
    return text ? Json(utf8Of(*text)) : Json(nullptr);
}

Json optionalIntJson(std::optional<qint64> value) { return value ? Json(*value) : Json(nullptr); }

Json optionalBoolJson(std::optional<bool> value) { return value ? Json(*value) : Json(nullptr); }

} // namespace vandrel
