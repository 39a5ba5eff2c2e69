#pragma once

#include "records/artifact/artifact_format.h"
#include "records/provider/business_provider.h"

#include <QList>
#include <QString>

#include "base/json.h"

#include <functional>

namespace vandrel {

// An artifact an agent produced, as every reader sees it. Readers take it only from
// create() or fromJson(), which pass every rule, so holders never re-validate. Readers drop
// what fails; nothing is repaired.
struct ArtifactDescriptorV1 {
    static constexpr int kMaxListSize = 3;

    QString artifactId;
    QString name;
    QString mime;
    qint64 size = 0;
    QString sha256;
    ArtifactRenderType renderType = ArtifactRenderType::unsupported;
    QList<ArtifactCapability> capabilities;

    // Checks the fields in order and raises ArtifactFormatException at the first broken rule.
    static ArtifactDescriptorV1 create(QString artifactId, QString name, QString mime, qint64 size,
                                       QString sha256, ArtifactRenderType renderType,
                                       QList<ArtifactCapability> capabilities);

    // The strict parse: exact key set, exact JSON types; raises ArtifactFormatException.
    static ArtifactDescriptorV1 fromJson(const Json& object);
    Json toJson() const;

    using FailureReport = std::function<void(int index, ArtifactDecodeFailure failure)>;
    // At most three descriptors in array order; bad entries are reported and skipped.
    // Null gives an empty list silently, a non-array reports (-1, invalidList).
    static QList<ArtifactDescriptorV1> decodeList(const Json& value, const FailureReport& onFailure = {});

    bool canDownload() const { return capabilities.contains(ArtifactCapability::download); }
    bool canPreview() const { return capabilities.contains(ArtifactCapability::preview); }

    friend bool operator==(const ArtifactDescriptorV1&, const ArtifactDescriptorV1&) = default;
};

size_t qHash(const ArtifactDescriptorV1& descriptor, size_t seed = 0);

// The conversation or room an artifact request belongs to.
struct ArtifactScope {
    static constexpr int kMaxRoomIdBytes = 64;
    static constexpr int kMaxConversationIdBytes = 191;

    ArtifactScopeKind kind = ArtifactScopeKind::conversation;
    QString id;

    // Raises ArtifactFormatException: "invalid:scope_id" for an empty or too long id,
    // "invalid:room_id" for a room id with other characters than [A-Za-z0-9_-].
    static ArtifactScope create(QString id, ArtifactScopeKind kind);
    static ArtifactScope room(const QString& roomId) { return create(roomId, ArtifactScopeKind::room); }
    static ArtifactScope conversation(const QString& conversationId)
    {
        return create(conversationId, ArtifactScopeKind::conversation);
    }

    // "room_id" or "conversation_id"; artifact requests begin with this key.
    const char* jsonKey() const;
    // {"room_id": id} or {"conversation_id": id}.
    Json toJson() const;

    friend bool operator==(const ArtifactScope&, const ArtifactScope&) = default;
};

size_t qHash(const ArtifactScope& scope, size_t seed = 0);

// The key of one scope of the managed artifact cache: whose cache (provider and signed-in
// identity's namespace) and which conversation or room.
struct ArtifactCacheScope {
    BusinessProviderCode provider = BusinessProviderCode::dovetta;
    QString principalNamespace;
    ArtifactScope scope;

    // Raises ArtifactFormatException "invalid:principal_namespace" for an empty namespace.
    static ArtifactCacheScope create(BusinessProviderCode provider, QString principalNamespace,
                                     ArtifactScope scope);

    friend bool operator==(const ArtifactCacheScope&, const ArtifactCacheScope&) = default;
};

size_t qHash(const ArtifactCacheScope& scope, size_t seed = 0);

} // namespace vandrel
