/*
 * Stores the message as UTF-8, which message() turns back into a QString.
 */
#include "records/hub/hub_config_format_error.h"

namespace vandrel {

HubConfigFormatError::HubConfigFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}

} // namespace vandrel
