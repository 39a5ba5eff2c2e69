#pragma once

// The JSON value type of the whole application. Objects keep their keys in the order they were
// written (the wire and file formats are compared and re-encoded byte for byte) and still find a
// key in constant time: a reply from outside may carry tens of thousands of keys in one object,
// and nlohmann's own ordered map searches them one by one, which makes decoding such an object
// quadratic in its size.

#include <nlohmann/json.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vandrel {

// The hash of a JSON object key: SipHash-1-3 under a key drawn once per process, so nobody who
// only sends us text can choose keys that all land in one bucket of the index.
std::size_t jsonKeyHash(std::string_view key);

// An insertion-ordered map with the interface nlohmann's basic_json expects of its object type
// (the one of nlohmann::ordered_map: a vector of pairs plus keyed members). Small objects are
// searched in order, as nlohmann does; once an object holds more than kIndexedFrom keys a hash
// index from key to position is kept beside the vector, updated by every member that changes
// the vector. The vector's own mutators are hidden so nothing can change it behind the index.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObjectMap : public std::vector<std::pair<const Key, T>, Allocator> {
public:
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    // Up to this many keys a linear search costs about as much as hashing the key, and most
    // objects we read (a message has about twenty keys) never pay for building an index.
    static constexpr size_type kIndexedFrom = 32;

    // The key types besides key_type that nlohmann hands the keyed members (text views, C
    // strings), chosen exactly as nlohmann's ordered map chooses them.
    template <class KeyType>
    static constexpr bool usableKey =
        nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value;

    JsonObjectMap() noexcept(noexcept(Container()))
        : Container{}
    {
    }
    explicit JsonObjectMap(const Allocator& alloc) noexcept(noexcept(Container(alloc)))
        : Container{alloc}
    {
    }
    template <class It>
    JsonObjectMap(It first, It last, const Allocator& alloc = Allocator())
        : Container{first, last, alloc}
    {
        rebuildIndex();
    }
    JsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : Container{init, alloc}
    {
        rebuildIndex();
    }

    std::pair<iterator, bool> emplace(const key_type& key, T&& t)
    {
        return emplaceKey(key, std::forward<T>(t));
    }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& t)
    {
        return emplaceKey(std::forward<KeyType>(key), std::forward<T>(t));
    }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0>
    T& operator[](KeyType&& key)
    {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }

    const T& operator[](const key_type& key) const { return at(key); }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0>
    const T& operator[](KeyType&& key) const
    {
        return at(std::forward<KeyType>(key));
    }

    T& at(const key_type& key) { return atKey(key); }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0> T& at(KeyType&& key)
    {
        return atKey(key);
    }

    const T& at(const key_type& key) const { return atKey(key); }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0>
    const T& at(KeyType&& key) const
    {
        return atKey(key);
    }

    size_type erase(const key_type& key) { return eraseKey(key); }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0>
    size_type erase(KeyType&& key)
    {
        return eraseKey(key);
    }

    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }

    iterator erase(iterator first, iterator last)
    {
        if (first == last)
            return first;
        const auto removed = std::distance(first, last);
        const auto offset = std::distance(Container::begin(), first);
        // Keys are const, so the survivors are rebuilt in place rather than assigned, as
        // nlohmann's ordered map does.
        for (auto it = first; std::next(it, removed) != Container::end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        Container::resize(this->size() - static_cast<size_type>(removed));
        // Every later position moved: erasing is linear anyway, so is renumbering.
        rebuildIndex();
        return Container::begin() + offset;
    }

    size_type count(const key_type& key) const { return positionOf(key).position == kNone ? 0 : 1; }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0>
    size_type count(KeyType&& key) const
    {
        return positionOf(key).position == kNone ? 0 : 1;
    }

    iterator find(const key_type& key) { return iteratorAt(positionOf(key).position); }

    template <class KeyType, nlohmann::detail::enable_if_t<usableKey<KeyType>, int> = 0>
    iterator find(KeyType&& key)
    {
        return iteratorAt(positionOf(key).position);
    }

    const_iterator find(const key_type& key) const
    {
        const size_type position = positionOf(key).position;
        return position == kNone ? Container::end()
                                 : Container::begin() + static_cast<std::ptrdiff_t>(position);
    }

    std::pair<iterator, bool> insert(value_type&& value)
    {
        return emplace(value.first, std::move(value.second));
    }

    std::pair<iterator, bool> insert(const value_type& value)
    {
        const Probe probe = positionOf(value.first);
        if (probe.position != kNone)
            return {Container::begin() + static_cast<std::ptrdiff_t>(probe.position), false};
        Container::push_back(value);
        noteAppended(probe.hash);
        return {std::prev(Container::end()), true};
    }

    template <typename InputIt>
    using require_input_iter =
        typename std::enable_if<std::is_convertible<typename std::iterator_traits<InputIt>::iterator_category,
                                                    std::input_iterator_tag>::value>::type;

    template <typename InputIt, typename = require_input_iter<InputIt>>
    void insert(InputIt first, InputIt last)
    {
        for (auto it = first; it != last; ++it)
            insert(*it);
    }

    void clear() noexcept
    {
        Container::clear();
        m_slots.clear();
    }

    void swap(JsonObjectMap& other) noexcept
    {
        Container::swap(other);
        m_slots.swap(other.m_slots);
    }
    friend void swap(JsonObjectMap& a, JsonObjectMap& b) noexcept { a.swap(b); }

    // Whether the hash index is in use (for tests and benchmarks).
    bool isIndexed() const { return !m_slots.empty(); }

private:
    // Changing the vector directly would leave the index behind.
    using Container::assign;
    using Container::emplace_back;
    using Container::pop_back;
    using Container::push_back;
    using Container::resize;

    static constexpr size_type kNone = static_cast<size_type>(-1);

    // Where a key is (kNone when absent) and, while the index is in use, the key's hash, so
    // an insertion that follows the search does not hash the key again.
    struct Probe {
        size_type position = kNone;
        std::size_t hash = 0;
    };

    template <class K> static std::string_view viewOf(const K& key) { return std::string_view(key); }

    const Key& keyAt(size_type position) const { return Container::operator[](position).first; }

    iterator iteratorAt(size_type position)
    {
        return position == kNone ? Container::end()
                                 : Container::begin() + static_cast<std::ptrdiff_t>(position);
    }

    template <class K> Probe positionOf(const K& key) const
    {
        if (m_slots.empty()) {
            for (size_type i = 0; i < this->size(); ++i) {
                if (key_compare{}(keyAt(i), key))
                    return {i, 0};
            }
            return {};
        }
        const std::string_view wanted = viewOf(key);
        const std::size_t hash = jsonKeyHash(wanted);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            const size_type position = size_type(m_slots[slot]) - 1;
            if (viewOf(keyAt(position)) == wanted)
                return {position, hash};
        }
        return {kNone, hash};
    }

    template <class K> std::pair<iterator, bool> emplaceKey(K&& key, T&& t)
    {
        const Probe probe = positionOf(key);
        if (probe.position != kNone)
            return {Container::begin() + static_cast<std::ptrdiff_t>(probe.position), false};
        Container::emplace_back(std::forward<K>(key), std::forward<T>(t));
        noteAppended(probe.hash);
        return {std::prev(Container::end()), true};
    }

    template <class K> T& atKey(const K& key) { return const_cast<T&>(std::as_const(*this).atKey(key)); }

    template <class K> const T& atKey(const K& key) const
    {
        const size_type position = positionOf(key).position;
        if (position == kNone)
            throw std::out_of_range("key not found");
        return Container::operator[](position).second;
    }

    template <class K> size_type eraseKey(const K& key)
    {
        const size_type position = positionOf(key).position;
        if (position == kNone)
            return 0;
        erase(Container::begin() + static_cast<std::ptrdiff_t>(position));
        return 1;
    }

    // The last element is new; `hash` is its key's hash when the index was in use before.
    void noteAppended(std::size_t hash)
    {
        if (this->size() <= kIndexedFrom)
            return;
        // Kept at most half full so that probe runs stay short.
        if (m_slots.empty() || 2 * this->size() > m_slots.size()) {
            rebuildIndex();
            return;
        }
        placeSlot(this->size() - 1, hash);
    }

    void placeSlot(size_type position, std::size_t hash)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = Slot(position + 1);
    }

    void rebuildIndex()
    {
        m_slots.clear();
        if (this->size() <= kIndexedFrom)
            return;
        m_slots.assign(std::bit_ceil(4 * this->size()), 0);
        const std::size_t mask = m_slots.size() - 1;
        for (size_type position = 0; position < this->size(); ++position) {
            const std::string_view key = viewOf(keyAt(position));
            std::size_t slot = jsonKeyHash(key) & mask;
            bool seen = false;
            for (; m_slots[slot] != 0 && !seen; slot = (slot + 1) & mask)
                seen = viewOf(keyAt(size_type(m_slots[slot]) - 1)) == key;
            // A list built from a range may repeat a key; the first one is the one found,
            // as with a linear search.
            if (!seen)
                m_slots[slot] = Slot(position + 1);
        }
    }

    // Open addressing with linear probing: each slot holds a position + 1, 0 when empty. The
    // size is a power of two. Positions survive copies and moves of the vector unchanged. 32
    // bits halve the index's memory; no object we could hold in memory has 2^32 keys.
    using Slot = std::uint32_t;
    std::vector<Slot> m_slots;
};

using Json = nlohmann::basic_json<JsonObjectMap>;

} // namespace vandrel

// The JSON type is compiled once, in json.cpp: instantiating the whole of it again in every
// file that uses it was most of what those files cost to compile.
extern template class nlohmann::basic_json<vandrel::JsonObjectMap>;
