/*
 * Keeps the message as UTF-8 in the standard exception, from which message() decodes it again.
 */
#include "auth/state_error.h"

namespace vandrel {

StateError::StateError(const QString& message) : std::logic_error(message.toStdString()) {}

} // namespace vandrel
