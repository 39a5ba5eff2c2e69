/*
 * Builds and hashes the cache key, refusing one without a namespace.
 */
#include "records/artifact/artifact_cache_scope.h"

#include "records/artifact/artifact_format_exception.h"

#include <QHashFunctions>

namespace vandrel {

ArtifactCacheScope::ArtifactCacheScope(BusinessProviderCode provider, QString principalNamespace, ArtifactScope scope)
    : m_provider(provider)
    , m_principalNamespace(std::move(principalNamespace))
    , m_scope(std::move(scope))
{
    // Checks the member, because the parameter has already been moved from.
    if (m_principalNamespace.isEmpty())
        throw ArtifactFormatException::invalid(QStringLiteral("principal_namespace"));
}

// Mixes the same three fields that operator== compares, so equal keys get equal hashes.
size_t qHash(const ArtifactCacheScope& scope, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(scope.provider()), scope.principalNamespace(), qHash(scope.scope()));
}

} // namespace vandrel
