/*
 * Declares plain value records that nest from FullSnapshotPayload down to single tool calls, usage
 * figures and model options. A fromJson builds each record from parsed JSON and toJson writes it
 * back. An optional member separates "not sent" from an empty or zero value, and the defaulted
 * comparisons keep that difference. The members' order matters, because the fromJson methods use
 * designated initializers, which must follow it.
 */
#pragma once

// The full state of one device as the hub streams it in "full_snapshot" frames and as the
// offline cache keeps it: the device, its agent sessions with the tool calls waiting for the
// user, the runtimes' usage and the model choices of the "pi" runtime. Every record fails as a
// whole (FormatError) when one of its fields breaks its rule.

#include "base/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// A flag that is false here is left out by toJson, so the defaults must stay false for the output
// to mean the same.
struct PraxenCapabilities {
    bool text = false;
    bool markdown = false;
    bool thinking = false;
    bool image = false;

    static PraxenCapabilities fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const PraxenCapabilities&, const PraxenCapabilities&) = default;
};

struct PraxenHostMeta {
    QString staffId;
    std::optional<QString> staffName;
    std::optional<QString> agentId;
    // Unset and "all flags false" are different values, both in comparison and in the JSON
    // written.
    std::optional<PraxenCapabilities> capabilities;

    static PraxenHostMeta fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const PraxenHostMeta&, const PraxenHostMeta&) = default;
};

struct DeviceMeta {
    QString deviceId;
    QString label;
    std::optional<QString> kind;
    std::optional<PraxenHostMeta> praxen;
    // toJson writes this flag in either state, but claudeProviderLaunch only when it is true.
    bool controllable = false;
    bool claudeProviderLaunch = false;

    static DeviceMeta fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const DeviceMeta&, const DeviceMeta&) = default;
};

struct Pending {
    QString id;
    std::optional<QString> toolUseId;
    QString sessionId;
    QString source;
    QString cwd;
    QString toolName;
    // Kept as the text that arrived; whoever needs its structure has to parse it.
    QString toolInput;
    qint64 createdAt = 0;
    std::optional<QString> causeKey;

    static Pending fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const Pending&, const Pending&) = default;
};

struct SessionSnapshot {
    QString sessionId;
    QString cwd;
    QString source;
    QString state;
    std::optional<qint64> claudePid;
    std::optional<QString> subject;
    qint64 mtime = 0;
    qint64 offset = 0;
    QList<Pending> pending;
    // Raw JSON, passed on unchanged by toJson and compared by content.
    std::optional<Json> questionInput;
    std::optional<qint64> revision;

    static SessionSnapshot fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const SessionSnapshot&, const SessionSnapshot&) = default;
};

// Comparison of the doubles is exact, so figures that differ only by rounding make two records
// unequal.
struct AgentUsageDTO {
    std::optional<QString> tier;
    std::optional<double> fiveHourPct;
    std::optional<double> weeklyPct;
    std::optional<qint64> weeklyResetsAt;
    std::optional<double> costUsd;
    std::optional<double> costCny;
    std::optional<qint64> totalTokens;
    std::optional<qint64> ts;

    static AgentUsageDTO fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const AgentUsageDTO&, const AgentUsageDTO&) = default;
};

// One slot for each runtime; an unset slot means no usage was sent for it, which is not the same
// as a record with no fields set.
struct UsageDTO {
    std::optional<AgentUsageDTO> claude;
    std::optional<AgentUsageDTO> codex;
    std::optional<AgentUsageDTO> kimi;
    std::optional<AgentUsageDTO> pi;
    std::optional<AgentUsageDTO> grok;

    static UsageDTO fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const UsageDTO&, const UsageDTO&) = default;
};

struct PiModelOptionDTO {
    QString provider;
    QString modelId;
    // Empty when no name was sent, so the case needs handling before the name is displayed.
    QString name;

    static PiModelOptionDTO fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const PiModelOptionDTO&, const PiModelOptionDTO&) = default;
};

struct PiModelCatalogDTO {
    std::optional<QString> defaultProvider;
    std::optional<QString> defaultModel;
    QList<PiModelOptionDTO> options;

    static PiModelCatalogDTO fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const PiModelCatalogDTO&, const PiModelCatalogDTO&) = default;
};

// Only usage and piModels may be missing; a payload without a device object is refused.
struct FullSnapshotPayload {
    DeviceMeta device;
    QList<SessionSnapshot> sessions;
    std::optional<UsageDTO> usage;
    std::optional<PiModelCatalogDTO> piModels;

    static FullSnapshotPayload fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const FullSnapshotPayload&, const FullSnapshotPayload&) = default;
};

} // namespace vandrel
