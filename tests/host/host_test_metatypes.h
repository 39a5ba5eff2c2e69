#pragma once

// Row types the host's test files share: declared once, since the files of this folder are
// compiled together.

#include "channels/channel_value.h"

#include <QMetaType>

#include <optional>

Q_DECLARE_METATYPE(vandrel::channels::ChannelValue)
