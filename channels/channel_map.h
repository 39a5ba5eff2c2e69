#pragma once

#include <QtGlobal>

#include <cstddef>

#include <initializer_list>
#include <utility>
#include <vector>

namespace vandrel::channels {

class ChannelValue;

// The map of the standard codec. Keys are values (almost always strings). Entries keep the
// order in which their key was first inserted: the codec writes them in that order and the
// peer reads them back in that order. Inserting an existing key replaces its value in place.
class ChannelMap {
public:
    using Entry = std::pair<ChannelValue, ChannelValue>;
    using Entries = std::vector<Entry>;
    using const_iterator = Entries::const_iterator;

    ChannelMap();
    ChannelMap(std::initializer_list<Entry> entries);
    // Later duplicates of a key replace the earlier value and keep the earlier position.
    explicit ChannelMap(Entries entries);
    ChannelMap(const ChannelMap& other);
    ChannelMap(ChannelMap&& other) noexcept;
    ChannelMap& operator=(const ChannelMap& other);
    ChannelMap& operator=(ChannelMap&& other) noexcept;
    ~ChannelMap();

    // Defined where ChannelValue is complete: counting entries needs their size.
    qsizetype size() const noexcept;
    bool isEmpty() const noexcept;
    const Entries& entries() const noexcept { return m_entries; }
    const_iterator begin() const noexcept { return m_entries.begin(); }
    const_iterator end() const noexcept { return m_entries.end(); }

    // nullptr when the key is absent.
    const ChannelValue* find(const ChannelValue& key) const;
    bool contains(const ChannelValue& key) const { return find(key) != nullptr; }
    // The null value when the key is absent.
    const ChannelValue& value(const ChannelValue& key) const;

    void insert(ChannelValue key, ChannelValue value);
    // Returns whether the key was present.
    bool remove(const ChannelValue& key);

    // The hash under which a map built from many entries indexes its keys: seeded once per
    // process at every level of the key.
    static std::size_t keyHash(const ChannelValue& key) noexcept;

    // Order matters: two maps with the same entries in another order encode differently.
    friend bool operator==(const ChannelMap& a, const ChannelMap& b);

private:
    Entries m_entries;
};

} // namespace vandrel::channels
