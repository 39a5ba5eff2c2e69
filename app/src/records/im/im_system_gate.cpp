/*
 * Finds the payload in a "system" value by checking version, event type and payload key in turn;
 * the first mismatch gives nullptr.
 */
#include "records/im/im_system_gate.h"

namespace vandrel {

namespace {

bool isVersionOne(const Json* v)
{
    if (v == nullptr || !v->is_number())
        return false;
    // Floats are compared untruncated, so 1.0 passes and 1.5 does not.
    if (v->is_number_float())
        return v->get<double>() == 1.0;
    return truncatedInteger(*v) == 1;
}

} // namespace

const Json* imSystemPayload(const Json& value, const char* eventType, const char* payloadKey)
{
    if (!value.is_object() || !isVersionOne(imField(value, "v")))
        return nullptr;
    const Json* type = imField(value, "event_type");
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != eventType)
        return nullptr;
    const Json* payload = imField(value, payloadKey);
    return payload != nullptr && payload->is_object() ? payload : nullptr;
}

} // namespace vandrel
