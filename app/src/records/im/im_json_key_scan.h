#pragma once

#include <string_view>

namespace vandrel {

// Whether the top-level JSON object of `utf8` repeats no key. A JSON parser silently keeps
// one of two equal keys, so content that says "sha256" twice could show one value to this
// client and another to a different reader; such content is refused before decoding.
// Keys are compared after their escapes are resolved. Only the top-level object is judged,
// and nothing past its closing brace; malformed JSON is left to the parser.
bool hasUniqueTopLevelJsonObjectKeys(std::string_view utf8);

} // namespace vandrel
