/*
 * Converts the device snapshot records to and from JSON. FullSnapshotPayload::fromJson is the
 * root: it reads the device, the session list, the usage and the model catalog, and each of these
 * reads its own nested records the same way. Each fromJson first requires an object and then fills
 * the struct in one expression, so an exception from a field leaves no half-filled record behind.
 * Each toJson builds a new object in which required fields are written unconditionally and unset
 * optionals leave no key.
 */
#include "records/devicehub/device_snapshot.h"

#include "records/devicehub/hub_wire_fields.h"
#include "records/wire_rules.h"

namespace vandrel {

namespace {

// Reads a nested record that may be missing. Only the lack of an object gives nullopt; once there
// is one, an exception from T::fromJson passes through and fails the outer record as well.
template <typename T> std::optional<T> optDeviceHubRecord(const Json& json, const char* key)
{
    if (const std::optional<Json> nested = hubwire::optObject(json, key))
        return T::fromJson(*nested);
    return std::nullopt;
}

// Tests whether a value is present, not whether it is zero: 0.0 is written, nullopt leaves no key.
void putDeviceHubNumber(Json& json, const char* key, const std::optional<double>& value)
{
    if (value)
        json[key] = *value;
}

// Kept apart from the double version so that integers stay exact; above 2^53 a double can no
// longer hold every whole number.
void putDeviceHubInteger(Json& json, const char* key, const std::optional<qint64>& value)
{
    if (value)
        json[key] = *value;
}

// Writes a flag only when it is set, so a missing key stands for false in the output.
void putDeviceHubTrue(Json& json, const char* key, bool value)
{
    if (value)
        json[key] = true;
}

} // namespace

PraxenCapabilities PraxenCapabilities::fromJson(const Json& json)
{
    hubwire::requireObject(json, "capabilities");
    // Designated initializers must follow the order in which the struct declares its members, here
    // and in the other fromJson methods. They are also evaluated in that order, so the first bad
    // field is the one reported.
    return PraxenCapabilities{
        .text = hubwire::flag(json, "text"),
        .markdown = hubwire::flag(json, "markdown"),
        .thinking = hubwire::flag(json, "thinking"),
        .image = hubwire::flag(json, "image"),
    };
}

// With only text and image set the result is {"text":true,"image":true}; with no flag set it is an
// empty object, not null.
Json PraxenCapabilities::toJson() const
{
    Json json = Json::object();
    putDeviceHubTrue(json, "text", text);
    putDeviceHubTrue(json, "markdown", markdown);
    putDeviceHubTrue(json, "thinking", thinking);
    putDeviceHubTrue(json, "image", image);
    return json;
}

PraxenHostMeta PraxenHostMeta::fromJson(const Json& json)
{
    hubwire::requireObject(json, "praxen");
    return PraxenHostMeta{
        .staffId = hubwire::reqText(json, "staff_id"),
        .staffName = hubwire::optText(json, "staff_name"),
        .agentId = hubwire::optText(json, "agent_id"),
        .capabilities = optDeviceHubRecord<PraxenCapabilities>(json, "capabilities"),
    };
}

Json PraxenHostMeta::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "staff_id", staffId);
    hubwire::putOptText(json, "staff_name", staffName);
    hubwire::putOptText(json, "agent_id", agentId);
    // Tests the optional, not the flags inside it: capabilities that are present but all false are
    // written as {}, which keeps them distinct from absent ones.
    if (capabilities)
        json["capabilities"] = capabilities->toJson();
    return json;
}

DeviceMeta DeviceMeta::fromJson(const Json& json)
{
    hubwire::requireObject(json, "device");
    return DeviceMeta{
        .deviceId = hubwire::reqText(json, "device_id"),
        .label = hubwire::reqText(json, "label"),
        .kind = hubwire::optText(json, "kind"),
        .praxen = optDeviceHubRecord<PraxenHostMeta>(json, "praxen"),
        .controllable = hubwire::flag(json, "controllable"),
        .claudeProviderLaunch = hubwire::flag(json, "claude_provider_launch"),
    };
}

Json DeviceMeta::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "device_id", deviceId);
    hubwire::putText(json, "label", label);
    hubwire::putOptText(json, "kind", kind);
    if (praxen)
        json["praxen"] = praxen->toJson();
    // Written even when false, unlike the launch flag below, so a reader of this output finds an
    // explicit answer.
    json["controllable"] = controllable;
    putDeviceHubTrue(json, "claude_provider_launch", claudeProviderLaunch);
    return json;
}

// Only toolUseId and causeKey may be missing; the other seven fields go through the req readers.
// toolInput is taken as text and is not parsed here.
Pending Pending::fromJson(const Json& json)
{
    hubwire::requireObject(json, "pending");
    return Pending{
        .id = hubwire::reqText(json, "id"),
        .toolUseId = hubwire::optText(json, "tool_use_id"),
        .sessionId = hubwire::reqText(json, "session_id"),
        .source = hubwire::reqText(json, "source"),
        .cwd = hubwire::reqText(json, "cwd"),
        .toolName = hubwire::reqText(json, "tool_name"),
        .toolInput = hubwire::reqText(json, "tool_input"),
        .createdAt = hubwire::reqInt(json, "created_at"),
        .causeKey = hubwire::optText(json, "cause_key"),
    };
}

Json Pending::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "id", id);
    hubwire::putText(json, "session_id", sessionId);
    hubwire::putText(json, "source", source);
    hubwire::putText(json, "cwd", cwd);
    hubwire::putText(json, "tool_name", toolName);
    hubwire::putText(json, "tool_input", toolInput);
    // A plain integer member, so the key is present even when the value is 0.
    json["created_at"] = createdAt;
    hubwire::putOptText(json, "tool_use_id", toolUseId);
    hubwire::putOptText(json, "cause_key", causeKey);
    return json;
}

// The process id, subject, question input and revision may be missing. The state is taken as any
// text reqText accepts; it is not compared with a list of known states.
SessionSnapshot SessionSnapshot::fromJson(const Json& json)
{
    hubwire::requireObject(json, "session");
    return SessionSnapshot{
        .sessionId = hubwire::reqText(json, "session_id"),
        .cwd = hubwire::reqText(json, "cwd"),
        .source = hubwire::reqText(json, "source"),
        .state = hubwire::reqText(json, "state"),
        .claudePid = hubwire::optInt(json, "claude_pid"),
        .subject = hubwire::optText(json, "subject"),
        .mtime = hubwire::reqInt(json, "mtime"),
        .offset = hubwire::reqInt(json, "offset"),
        .pending = hubwire::objectList<Pending>(json, "pending"),
        .questionInput = hubwire::optObject(json, "question_input"),
        .revision = hubwire::optInt(json, "revision"),
    };
}

Json SessionSnapshot::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "session_id", sessionId);
    hubwire::putText(json, "cwd", cwd);
    hubwire::putText(json, "source", source);
    hubwire::putText(json, "state", state);
    json["mtime"] = mtime;
    json["offset"] = offset;
    // Written for an empty list too, so the key is present in each session this method produces.
    json["pending"] = hubwire::listToJson(pending);
    putDeviceHubInteger(json, "claude_pid", claudePid);
    hubwire::putOptText(json, "subject", subject);
    // The raw object goes out as it was stored; nothing here looks inside it.
    if (questionInput)
        json["question_input"] = *questionInput;
    putDeviceHubInteger(json, "revision", revision);
    return json;
}

// Every field is optional, so an empty object is a valid record with nothing set. Percentages and
// costs are read as doubles, the token count and times as integers, and toJson uses the matching
// writers.
AgentUsageDTO AgentUsageDTO::fromJson(const Json& json)
{
    hubwire::requireObject(json, "usage");
    return AgentUsageDTO{
        .tier = hubwire::optText(json, "tier"),
        .fiveHourPct = hubwire::optDouble(json, "five_hour_pct"),
        .weeklyPct = hubwire::optDouble(json, "weekly_pct"),
        .weeklyResetsAt = hubwire::optInt(json, "weekly_resets_at"),
        .costUsd = hubwire::optDouble(json, "cost_usd"),
        .costCny = hubwire::optDouble(json, "cost_cny"),
        .totalTokens = hubwire::optInt(json, "total_tokens"),
        .ts = hubwire::optInt(json, "ts"),
    };
}

Json AgentUsageDTO::toJson() const
{
    Json json = Json::object();
    hubwire::putOptText(json, "tier", tier);
    putDeviceHubNumber(json, "five_hour_pct", fiveHourPct);
    putDeviceHubNumber(json, "weekly_pct", weeklyPct);
    putDeviceHubInteger(json, "weekly_resets_at", weeklyResetsAt);
    putDeviceHubNumber(json, "cost_usd", costUsd);
    putDeviceHubNumber(json, "cost_cny", costCny);
    putDeviceHubInteger(json, "total_tokens", totalTokens);
    putDeviceHubInteger(json, "ts", ts);
    return json;
}

UsageDTO UsageDTO::fromJson(const Json& json)
{
    hubwire::requireObject(json, "usage");
    return UsageDTO{
        .claude = optDeviceHubRecord<AgentUsageDTO>(json, "claude"),
        .codex = optDeviceHubRecord<AgentUsageDTO>(json, "codex"),
        .kimi = optDeviceHubRecord<AgentUsageDTO>(json, "kimi"),
        .pi = optDeviceHubRecord<AgentUsageDTO>(json, "pi"),
        .grok = optDeviceHubRecord<AgentUsageDTO>(json, "grok"),
    };
}

Json UsageDTO::toJson() const
{
    Json json = Json::object();
    // The table holds pointers to the members, which avoids copying the records; they are used
    // only within this call. A further runtime needs a member, a line in fromJson and a row here,
    // or it would be lost when written back.
    const std::pair<const char*, const std::optional<AgentUsageDTO>*> runtimes[] = {
        {"claude", &claude}, {"codex", &codex}, {"kimi", &kimi}, {"pi", &pi}, {"grok", &grok}};
    for (const auto& [key, usage] : runtimes) {
        if (*usage)
            json[key] = (*usage)->toJson();
    }
    return json;
}

PiModelOptionDTO PiModelOptionDTO::fromJson(const Json& json)
{
    hubwire::requireObject(json, "options");
    // An option without a name is still accepted and gets an empty one, while the provider and
    // model id are required.
    return PiModelOptionDTO{
        .provider = hubwire::reqText(json, "provider"),
        .modelId = hubwire::reqText(json, "model_id"),
        .name = hubwire::optText(json, "name").value_or(QString()),
    };
}

Json PiModelOptionDTO::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "provider", provider);
    hubwire::putText(json, "model_id", modelId);
    // Written even when empty, so an option read without "name" comes back out with the key
    // present.
    hubwire::putText(json, "name", name);
    return json;
}

// The defaults are independent of each other and are not looked up in options, so a caller may
// meet a default that the list does not contain.
PiModelCatalogDTO PiModelCatalogDTO::fromJson(const Json& json)
{
    hubwire::requireObject(json, "pi_models");
    return PiModelCatalogDTO{
        .defaultProvider = hubwire::optText(json, "default_provider"),
        .defaultModel = hubwire::optText(json, "default_model"),
        .options = hubwire::objectList<PiModelOptionDTO>(json, "options"),
    };
}

Json PiModelCatalogDTO::toJson() const
{
    Json json = Json::object();
    json["options"] = hubwire::listToJson(options);
    hubwire::putOptText(json, "default_provider", defaultProvider);
    hubwire::putOptText(json, "default_model", defaultModel);
    return json;
}

FullSnapshotPayload FullSnapshotPayload::fromJson(const Json& json)
{
    hubwire::requireObject(json, "payload");
    // The device is the one nested record that must be present, hence the explicit check instead
    // of optDeviceHubRecord. A missing key and a value of another type end in the same error. The
    // dereference below relies on fail() not returning.
    const Json* device = hubwire::field(json, "device");
    if (device == nullptr || !device->is_object())
        hubwire::fail("device", "must be an object");
    return FullSnapshotPayload{
        .device = DeviceMeta::fromJson(*device),
        .sessions = hubwire::objectList<SessionSnapshot>(json, "sessions"),
        .usage = optDeviceHubRecord<UsageDTO>(json, "usage"),
        .piModels = optDeviceHubRecord<PiModelCatalogDTO>(json, "pi_models"),
    };
}

// A payload without usage or models yields just "device" and "sessions", the latter even when the
// list is empty.
Json FullSnapshotPayload::toJson() const
{
    Json json = Json::object();
    json["device"] = device.toJson();
    json["sessions"] = hubwire::listToJson(sessions);
    if (usage)
        json["usage"] = usage->toJson();
    if (piModels)
        json["pi_models"] = piModels->toJson();
    return json;
}

} // namespace vandrel
