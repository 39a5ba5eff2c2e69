#include "channels/channel_map.h"

#include "channels/channel_value.h"

#include <QHashFunctions>

#include <unordered_map>

namespace vandrel::channels {

namespace {

// Up to this many entries a linear scan beats hashing; past it, building a map from decoded
// entries must stay linear so that a large message cannot make the decoder quadratic.
constexpr std::size_t kLinearScanLimit = 16;

// Under a known seed a peer could pick keys that all land in one bucket. The process's random
// seed goes into every level of a key's hash, so neither plain keys nor lists and maps used as
// keys can be steered into one.
struct ValueHash {
    std::size_t operator()(const ChannelValue& value) const noexcept { return ChannelMap::keyHash(value); }
};

} // namespace

std::size_t ChannelMap::keyHash(const ChannelValue& key) noexcept
{
    return key.hash(QHashSeed::globalSeed());
}

ChannelMap::ChannelMap() = default;
ChannelMap::ChannelMap(const ChannelMap& other) = default;
ChannelMap::ChannelMap(ChannelMap&& other) noexcept = default;
ChannelMap& ChannelMap::operator=(const ChannelMap& other) = default;
ChannelMap& ChannelMap::operator=(ChannelMap&& other) noexcept = default;
ChannelMap::~ChannelMap() = default;

qsizetype ChannelMap::size() const noexcept { return qsizetype(m_entries.size()); }

bool ChannelMap::isEmpty() const noexcept { return m_entries.empty(); }

ChannelMap::ChannelMap(std::initializer_list<Entry> entries)
    : ChannelMap(Entries(entries))
{
}

ChannelMap::ChannelMap(Entries entries)
{
    if (entries.size() <= kLinearScanLimit) {
        m_entries.reserve(entries.size());
        for (Entry& entry : entries)
            insert(std::move(entry.first), std::move(entry.second));
        return;
    }
    std::unordered_map<ChannelValue, std::size_t, ValueHash> positions;
    positions.reserve(entries.size());
    m_entries.reserve(entries.size());
    for (Entry& entry : entries) {
        const auto [it, added] = positions.try_emplace(entry.first, m_entries.size());
        if (added)
            m_entries.push_back(std::move(entry));
        else
            m_entries[it->second].second = std::move(entry.second);
    }
}

const ChannelValue* ChannelMap::find(const ChannelValue& key) const
{
    for (const Entry& entry : m_entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

const ChannelValue& ChannelMap::value(const ChannelValue& key) const
{
    const ChannelValue* found = find(key);
    return found ? *found : ChannelValue::nullValue();
}

void ChannelMap::insert(ChannelValue key, ChannelValue value)
{
    for (Entry& entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

bool ChannelMap::remove(const ChannelValue& key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

bool operator==(const ChannelMap& a, const ChannelMap& b) { return a.m_entries == b.m_entries; }

} // namespace vandrel::channels
