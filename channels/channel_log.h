#pragma once

#include <QLoggingCategory>

namespace vandrel::channels {

// The channel library sits below the application's log facade, so it reports through Qt's
// logging under this category.
Q_DECLARE_LOGGING_CATEGORY(lcChannels)

} // namespace vandrel::channels
