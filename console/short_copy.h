#pragma once
/// memcpy for the short pieces text lines are made of (a colour, a word, a
/// line of a forecast): a piece of up to 32 bytes is copied in place as two
/// overlapping moves of its first and its last 4, 8 or 16 bytes, without a
/// call; anything longer goes to memcpy. Up to 32 bytes every byte is read
/// before any is written, so such a piece may also overlap where it goes,
/// as memmove allows.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nimbrel {

inline void CopyShort(char* to, const char* from, std::size_t n) {
    auto move = [&](auto word) {   // the first and the last sizeof word bytes
        std::memcpy(&word, from, sizeof word);
        decltype(word) last;
        std::memcpy(&last, from + n - sizeof word, sizeof word);
        std::memcpy(to, &word, sizeof word);
        std::memcpy(to + n - sizeof word, &last, sizeof word);
    };
    struct Sixteen {
        std::uint64_t low, high;
    };
    if (n > 32)
        std::memcpy(to, from, n);
    else if (n > 16)
        move(Sixteen{});
    else if (n >= 8)
        move(std::uint64_t{});
    else if (n >= 4)
        move(std::uint32_t{});
    else if (n != 0) {   // 1 to 3 bytes: the first, the middle and the last (some of them one)
        const char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

}   // namespace nimbrel
