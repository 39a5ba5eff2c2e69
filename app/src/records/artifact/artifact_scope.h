#pragma once

#include "records/artifact/artifact_enums.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace vandrel {

// The conversation or room an artifact request belongs to.
class ArtifactScope {
public:
    static constexpr int kMaxRoomIdBytes = 64;
    static constexpr int kMaxConversationIdBytes = 191;

    // Raises ArtifactFormatException: "invalid:scope_id" for an empty or too long id,
    // "invalid:room_id" for a room id with other characters than [A-Za-z0-9_-].
    ArtifactScope(QString id, ArtifactScopeKind kind);

    static ArtifactScope room(const QString& roomId) { return ArtifactScope(roomId, ArtifactScopeKind::room); }
    static ArtifactScope conversation(const QString& conversationId)
    {
        return ArtifactScope(conversationId, ArtifactScopeKind::conversation);
    }

    ArtifactScopeKind kind() const { return m_kind; }
    const QString& id() const { return m_id; }

    // "room_id" or "conversation_id"; artifact requests begin with this key.
    const char* jsonKey() const;
    // {"room_id": id} or {"conversation_id": id}.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const ArtifactScope&, const ArtifactScope&) = default;

private:
    ArtifactScopeKind m_kind;
    QString m_id;
};

size_t qHash(const ArtifactScope& scope, size_t seed = 0);

} // namespace vandrel
