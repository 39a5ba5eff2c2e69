#pragma once

#include "channels/channel_map.h"
#include "channels/channel_value.h"

#include <QString>

#include <optional>

// The cleaning of a notification's payload before the library sees it: only the five keys that
// name a room message pass, each as text in one canonical form.
namespace vandrel::push_intent {

// A text that is not blank, trimmed of white space and line breaks; a number is no text.
std::optional<QString> nonEmptyString(const channels::ChannelValue& value);

// A positive whole number in its plain decimal form. A number counts as its usual decimal text
// (a fraction keeps its point and so fails); a text is trimmed and read as an optional sign and
// digits within 64 bits. Anything else, 0 or less, gives none.
std::optional<QString> positiveIntegerString(const channels::ChannelValue& value);

// The intent map {"event_id", "room_id", "message_id", "room_seq", "event_type"} of a payload
// map, its keys read in that order and the first failure giving none. No other key passes.
std::optional<channels::ChannelMap> safeIntent(const channels::ChannelValue& payload);

} // namespace vandrel::push_intent
