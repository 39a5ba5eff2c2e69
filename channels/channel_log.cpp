/*
 * Defines the logging category that the channel library's warnings are written under.
 */
#include "channels/channel_log.h"

namespace vandrel::channels {

Q_LOGGING_CATEGORY(lcChannels, "vandrel.channels")

} // namespace vandrel::channels
