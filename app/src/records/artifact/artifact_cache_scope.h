#pragma once

#include "records/artifact/artifact_scope.h"
#include "records/provider/business_provider.h"

#include <QString>

namespace vandrel {

// The key of one scope of the managed artifact cache: whose cache (provider and signed-in
// identity's namespace) and which conversation or room.
class ArtifactCacheScope {
public:
    // Raises ArtifactFormatException "invalid:principal_namespace" for an empty namespace.
    ArtifactCacheScope(BusinessProviderCode provider, QString principalNamespace, ArtifactScope scope);

    BusinessProviderCode provider() const { return m_provider; }
    const QString& principalNamespace() const { return m_principalNamespace; }
    const ArtifactScope& scope() const { return m_scope; }

    friend bool operator==(const ArtifactCacheScope&, const ArtifactCacheScope&) = default;

private:
    BusinessProviderCode m_provider;
    QString m_principalNamespace;
    ArtifactScope m_scope;
};

size_t qHash(const ArtifactCacheScope& scope, size_t seed = 0);

} // namespace vandrel
