#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// The cache was cleared for good (sign-out, provider switch, identity change): no token of
// that identity will be handed out again.
class ServiceTokenCacheClearedException : public std::runtime_error {
public:
    ServiceTokenCacheClearedException();
    QString toString() const { return QStringLiteral("ServiceTokenCacheClearedException()"); }
};

} // namespace vandrel
