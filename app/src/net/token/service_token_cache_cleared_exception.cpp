/*
 * Hands std::runtime_error a fixed text, so what() reads the same as toString().
 */
#include "net/token/service_token_cache_cleared_exception.h"

namespace vandrel {

ServiceTokenCacheClearedException::ServiceTokenCacheClearedException()
    : std::runtime_error("ServiceTokenCacheClearedException()")
{
}

} // namespace vandrel
