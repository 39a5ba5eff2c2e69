#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// The exchange a caller waited for was dropped because every token was invalidated meanwhile
// (the identity is being refreshed); asking again starts a new exchange.
class ServiceTokenCacheInvalidatedException : public std::runtime_error {
public:
    ServiceTokenCacheInvalidatedException();
    QString toString() const { return QStringLiteral("ServiceTokenCacheInvalidatedException()"); }
};

} // namespace vandrel
