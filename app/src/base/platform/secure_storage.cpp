#include "base/platform/secure_storage.h"

namespace vandrel {

// Out of line so the interface's vtable lives in one place.
SecureStorage::~SecureStorage() = default;

} // namespace vandrel
