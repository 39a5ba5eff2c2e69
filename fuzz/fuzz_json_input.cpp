#include "fuzz_support.h"
#include "records/json_input.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using vandrel::Json;
using vandrel::kMaxOutsideJsonNesting;
using vandrel::parseOutsideJson;

namespace {

// The level of the deepest value below `root` (the root is level 0), without recursing: the
// plain parser below may hand us values nested far deeper than the stack allows.
int deepestLevel(const Json& root)
{
    int deepest = 0;
    std::vector<std::pair<const Json*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [value, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (value->is_structured()) {
            for (const Json& child : *value)
                pending.emplace_back(&child, level + 1);
        }
    }
    return deepest;
}

} // namespace

// Any bytes parse or are refused, never crash. Bytes holding a NUL are refused. What is
// accepted lies no deeper than the limit, encodes to text that parses back to the same value,
// and is what nlohmann's own parser makes of the bytes whenever that parser accepts them; what
// only nlohmann accepts nests too deep or holds a NUL (where nlohmann stops reading).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes = fuzz::bytes(data, size);
    const std::optional<Json> parsed = parseOutsideJson(bytes);

    if (bytes.contains('\0')) {
        if (parsed)
            __builtin_trap();
        return 0;
    }
    Json plain = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (!plain.is_discarded()) {
        if (!parsed && deepestLevel(plain) <= kMaxOutsideJsonNesting)
            __builtin_trap();
        if (parsed && !(*parsed == plain))
            __builtin_trap();
    }
    // Destroying a deep value is iterative in nlohmann; comparing or encoding it is not.
    plain = Json();

    if (!parsed)
        return 0;
    if (deepestLevel(*parsed) > kMaxOutsideJsonNesting)
        __builtin_trap();
    const std::string text = parsed->dump();
    const std::optional<Json> again = parseOutsideJson(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!again || !(*again == *parsed) || again->dump() != text)
        __builtin_trap();
    return 0;
}
