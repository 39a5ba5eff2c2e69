/*
 * Stores the text as UTF-8, which message() turns back into QString.
 */
#include "records/im/im_format_error.h"

namespace vandrel {

ImFormatError::ImFormatError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

} // namespace vandrel
