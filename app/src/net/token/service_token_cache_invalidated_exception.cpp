/*
 * Gives std::runtime_error the same fixed text that toString() returns, so what() matches it.
 */
#include "net/token/service_token_cache_invalidated_exception.h"

namespace vandrel {

ServiceTokenCacheInvalidatedException::ServiceTokenCacheInvalidatedException()
    : std::runtime_error("ServiceTokenCacheInvalidatedException()")
{
}

} // namespace vandrel
