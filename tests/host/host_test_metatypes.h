#pragma once

// Row types the host's test files share: declared once, since the files of this folder are
// compiled together.

#include "channels/channel_value.h"

#include <QMetaType>
#include <QRect>

#include <optional>
#include <vector>

Q_DECLARE_METATYPE(vandrel::channels::ChannelValue)
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(std::vector<QRect>)
