/*
 * Keeps the message as UTF-8 in its base, where message() reads it.
 */
#include "records/identity/identity_format_error.h"

namespace vandrel {

IdentityFormatError::IdentityFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}

} // namespace vandrel
