#pragma once
/// Loops over bytes that take 16 at a time where the processor has SSE2
/// (the search for a stop byte, the spreading of glyphs into cells), each
/// beside its plain twin. The twins are always compiled: the portable build
/// (NIMBREL_PORTABLE) uses them alone, and the tests hold each fast loop to
/// its twin.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) && !defined(NIMBREL_PORTABLE)
#define NIMBREL_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define NIMBREL_SCAN_SSE2 0
#endif

namespace nimbrel::scan {

/// The first byte in [p, end) that is one of `stops`, or end.
template <unsigned char... stops, class Byte>
const Byte* first_of_plain(const Byte* p, const Byte* end) {
    while (p < end && ((static_cast<unsigned char>(*p) != stops) && ...)) ++p;
    return p;
}

template <unsigned char... stops, class Byte>
const Byte* first_of(const Byte* p, const Byte* end) {
    static_assert(sizeof(Byte) == 1);
#if NIMBREL_SCAN_SSE2
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(stops))))), ...);
        if (const int bits = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    return first_of_plain<stops...>(p, end);
}

/// Writes the n bytes at `from` to every other byte from `to` on, with
/// `between` after each: 2n bytes (glyphs and their attribute, as cells).
inline void interleave_plain(unsigned char* to, const unsigned char* from, std::size_t n,
                             unsigned char between) {
    for (std::size_t i = 0; i < n; ++i) {
        to[2 * i] = from[i];
        to[2 * i + 1] = between;
    }
}

inline void interleave(unsigned char* to, const unsigned char* from, std::size_t n, unsigned char between) {
#if NIMBREL_SCAN_SSE2
    // Pieces of 4, 8 or 16 bytes, the last overlapping the one before it,
    // so that no length needs a loop of single bytes.
    if (n >= 4) {
        const __m128i second = _mm_set1_epi8(static_cast<char>(between));
        const auto four = [&](std::size_t at) {
            int bytes;
            std::memcpy(&bytes, from + at, sizeof bytes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 2 * at),
                             _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), second));
        };
        const auto eight = [&](std::size_t at) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * at), _mm_unpacklo_epi8(v, second));
        };
        const auto sixteen = [&](std::size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * at), _mm_unpacklo_epi8(v, second));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * at + 16), _mm_unpackhi_epi8(v, second));
        };
        if (n < 8) {
            four(0);
            return four(n - 4);
        }
        if (n < 16) {
            eight(0);
            return eight(n - 8);
        }
        for (std::size_t at = 0; at + 16 < n; at += 16) sixteen(at);
        return sixteen(n - 16);
    }
    if (n == 0) return;
    const auto one = [&](std::size_t at) {
        to[2 * at] = from[at];
        to[2 * at + 1] = between;
    };
    one(0);   // 1 to 3: the first, the middle and the last (some of them one)
    one(n / 2);
    one(n - 1);
#else
    interleave_plain(to, from, n, between);
#endif
}

}   // namespace nimbrel::scan
