#pragma once

#include "records/identity/service_token.h"

#include <QString>

#include <QCoroTask>

namespace vandrel {

// Where a service token cache gets new tokens from: one exchange per call. Implementations
// must not touch themselves after their first suspension unless they keep themselves alive;
// the cache keeps the fetcher alive while an exchange runs.
class ServiceTokenFetcher {
public:
    virtual ~ServiceTokenFetcher() = default;
    virtual QCoro::Task<ServiceToken> fetch(QString audience) = 0;
};

} // namespace vandrel
