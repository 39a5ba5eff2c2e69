#pragma once

#include <nlohmann/json.hpp>

namespace vandrel {

// What an identity may open: messaging (`im`) and the device hub (`lumadeck`).
class Capabilities {
public:
    constexpr Capabilities() = default;
    constexpr Capabilities(bool im, bool lumadeck) : m_im(im), m_lumadeck(lumadeck) {}

    bool im() const { return m_im; }
    bool lumadeck() const { return m_lumadeck; }

    // A flag is set only by the JSON boolean true; anything else reads as false.
    static Capabilities fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const Capabilities&) const = default;

private:
    bool m_im = false;
    bool m_lumadeck = false;
};

} // namespace vandrel
