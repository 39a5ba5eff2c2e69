#include "app/channel_json.h"

#include "channels/channel_value.h"
#include "records/wire_rules.h"

#include <cmath>

namespace vandrel {

Json jsonFromChannelValue(const channels::ChannelValue& value)
{
    using Type = channels::ChannelValue::Type;
    switch (value.type()) {
    case Type::Null:
    case Type::Bytes:
        return nullptr;
    case Type::Bool:
        return value.toBool();
    case Type::Int:
        return value.toInt64();
    case Type::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return nullptr;
        return number;
    }
    case Type::String:
        return utf8Of(value.toString());
    case Type::List: {
        Json array = Json::array();
        for (const channels::ChannelValue& element : value.toList())
            array.push_back(jsonFromChannelValue(element));
        return array;
    }
    case Type::Map: {
        Json object = Json::object();
        for (const auto& [key, element] : value.toMap()) {
            if (key.isString())
                object[utf8Of(key.toString())] = jsonFromChannelValue(element);
        }
        return object;
    }
    }
    return nullptr;
}

} // namespace vandrel
