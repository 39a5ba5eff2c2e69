/*
 * Hashes JSON object keys with SipHash under a random key that is drawn once per process.
 * jsonKeyHash feeds the text to SipState in eight-byte words, then adds a last word with the
 * leftover bytes and the length. Hash values differ between runs, so they must not be stored or
 * compared across processes.
 */
#include "base/json.h"

#include <cstdint>
#include <random>

namespace vandrel {

namespace {

struct JsonHashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Drawn once, on first use: the index order of keys differs from run to run, which nothing
// observes because iteration follows the vector, never the index.
const JsonHashKey& jsonHashKey()
{
    static const JsonHashKey key = [] {
        std::random_device device;
        // random_device yields 32 bits a call, so two calls fill one half of the key.
        const auto draw = [&device] { return (std::uint64_t(device()) << 32) | std::uint64_t(device()); };
        return JsonHashKey{draw(), draw()};
    }();
    return key;
}

// Valid for 1 to 63 bits; 0 would shift by 64, which is undefined.
constexpr std::uint64_t rotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// The four words of the running hash; the order of the steps in round is part of the algorithm.
struct SipState {
    std::uint64_t v0;
    std::uint64_t v1;
    std::uint64_t v2;
    std::uint64_t v3;

    void round()
    {
        v0 += v1;
        v1 = rotateLeft(v1, 13);
        v1 ^= v0;
        v0 = rotateLeft(v0, 32);
        v2 += v3;
        v3 = rotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotateLeft(v1, 17);
        v1 ^= v2;
        v2 = rotateLeft(v2, 32);
    }

    void absorb(std::uint64_t word)
    {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

// Reads byte by byte, so alignment and the machine's byte order do not matter: bytes 01 02 give
// 0x0201. The count must not exceed 8, and 0 gives 0.
std::uint64_t littleEndianWord(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= std::uint64_t(bytes[i]) << (8 * i);
    return word;
}

} // namespace

std::size_t jsonKeyHash(std::string_view key)
{
    // SipHash-1-3: one compression round per word, three to finish.
    const JsonHashKey& secret = jsonHashKey();
    SipState state{secret.k0 ^ 0x736f6d6570736575ULL, secret.k1 ^ 0x646f72616e646f6dULL,
                   secret.k0 ^ 0x6c7967656e657261ULL, secret.k1 ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    // A key of 11 bytes has whole = 8, which leaves 3 bytes for the last word.
    const std::size_t whole = key.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8)
        state.absorb(littleEndianWord(bytes + at, 8));
    // At most 7 bytes are left over, so the top byte is free for the length modulo 256. This word
    // is absorbed even when nothing is left over, the empty key included.
    state.absorb(littleEndianWord(bytes + whole, key.size() - whole) | (std::uint64_t(key.size()) << 56));
    state.v2 ^= 0xff;
    state.round();
    state.round();
    state.round();
    return static_cast<std::size_t>(state.v0 ^ state.v1 ^ state.v2 ^ state.v3);
}

} // namespace vandrel

// Explicit instantiation: compiles the members of this JSON type here.
template class nlohmann::basic_json<vandrel::JsonObjectMap>;
