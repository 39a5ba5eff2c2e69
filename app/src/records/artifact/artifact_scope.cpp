/*
 * Checks a room or conversation id while the scope is being built, so a broken id raises before
 * the object exists. jsonKey, toJson and qHash then work on the stored kind and id without testing
 * them again.
 */
#include "records/artifact/artifact_scope.h"

#include "records/artifact/artifact_field_rules.h"
#include "records/artifact/artifact_format_exception.h"

#include <QHashFunctions>

namespace vandrel {

ArtifactScope::ArtifactScope(QString id, ArtifactScopeKind kind)
    : m_kind(kind)
    , m_id(std::move(id))
{
    // Reads m_id because id has already been moved from. The count is in UTF-8 bytes, so "é" uses
    // two of them.
    const qsizetype bytes = m_id.toUtf8().size();
    const int limit = kind == ArtifactScopeKind::room ? kMaxRoomIdBytes : kMaxConversationIdBytes;
    if (bytes < 1 || bytes > limit)
        throw ArtifactFormatException::invalid(QStringLiteral("scope_id"));
    if (kind == ArtifactScopeKind::room && !isArtifactIdCharacters(m_id))
        throw ArtifactFormatException::invalid(QStringLiteral("room_id"));
}

const char* ArtifactScope::jsonKey() const
{
    return m_kind == ArtifactScopeKind::room ? "room_id" : "conversation_id";
}

nlohmann::ordered_json ArtifactScope::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[jsonKey()] = m_id.toStdString();
    return object;
}

size_t qHash(const ArtifactScope& scope, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(scope.kind()), scope.id());
}

} // namespace vandrel
