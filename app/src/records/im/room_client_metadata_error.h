#pragma once

#include <stdexcept>

namespace vandrel {

// Raised when client metadata breaks one of its rules. It names no field on purpose: the
// values come from packaging, and start-up answers any such failure with the fallback.
class RoomClientMetadataError : public std::runtime_error {
public:
    RoomClientMetadataError() : std::runtime_error("invalid Room client metadata") {}
};

} // namespace vandrel
