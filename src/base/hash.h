// FNV-1a, 64 bits: the state hashes that guard determinism. Feed it values one by one,
// never whole structs, so padding bytes never reach it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct StateHash {
    uint64_t value = 14695981039346656037ull;

    void bytes(const void* data, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    template <typename T>
    void add(T v) {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "hash values, not structs");
        bytes(&v, sizeof v);
    }
    // Arrays of one arithmetic type have no padding between their elements.
    template <typename T, size_t N>
    void add(const T (&a)[N]) {
        if constexpr (std::is_array_v<T>) {
            for (const auto& row : a) add(row);
        } else {
            static_assert(std::is_arithmetic_v<T>, "hash values, not structs");
            bytes(a, sizeof a);
        }
    }
};
