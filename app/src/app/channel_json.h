#pragma once

#include "base/json.h"

namespace vandrel::channels {
class ChannelValue;
}

namespace vandrel {

// A value that came over a method channel, as JSON, so the records' decoders can read it:
// null, booleans, integers, finite reals, texts, lists and maps keep their kind; map entries
// whose key is not a text are left out (a later entry of a repeated key wins); byte arrays and
// reals that JSON cannot hold become null.
Json jsonFromChannelValue(const channels::ChannelValue& value);

} // namespace vandrel
