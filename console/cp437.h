#pragma once
/// Code page 437: the one table from bytes to Unicode, its reverse, and a
/// compile-time conversion of UTF-8 literals so that program texts stay
/// readable in the source while being CP437 bytes in memory and in files.
///
///     constexpr auto kRule = u8"═══ ░▒▓ ═══"_cp437;   // 11 CP437 bytes
///     std::string s{kRule};                            // or kRule.view()
///
/// A glyph that code page 437 lacks fails the build.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel::cp437 {

/// Byte -> Unicode. 0 maps to U+0000 (shown as a blank); 1-31 and 127 are the
/// PC glyphs, 128-254 the standard mapping, 255 U+00A0.
// clang-format off
inline constexpr std::array<char32_t, 256> kToUnicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

namespace detail {
struct Reverse {
    char32_t code;
    std::uint8_t byte;
};
// Unicode -> byte for every byte whose glyph is not ASCII (1-31, 127-255),
// sorted by code point; made at compile time from kToUnicode.
inline constexpr auto kFromUnicode = [] {
    std::array<Reverse, 31 + 129> t{};
    std::size_t n = 0;
    for (std::size_t b = 1; b < 256; ++b)
        if (kToUnicode[b] >= 0x80) t[n++] = {kToUnicode[b], static_cast<std::uint8_t>(b)};
    std::sort(t.begin(), t.end(), [](const Reverse& x, const Reverse& y) { return x.code < y.code; });
    return t;
}();
static_assert(std::adjacent_find(kFromUnicode.begin(), kFromUnicode.end(),
                                 [](const Reverse& x, const Reverse& y) { return x.code == y.code; }) ==
                  kFromUnicode.end(),
              "every glyph stands for one byte");
}   // namespace detail

/// Unicode -> byte; -1 when code page 437 has no such character. ASCII
/// (0-127, controls included) maps to itself, so "\x1b" and "\r" stay bytes.
constexpr int from_unicode(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    const auto& t = detail::kFromUnicode;
    const auto* it = std::lower_bound(t.begin(), t.end(), c,
                                      [](const detail::Reverse& r, char32_t x) { return r.code < x; });
    return it != t.end() && it->code == c ? it->byte : -1;
}

/// How many bytes the UTF-8 character that starts with byte b has: 1 for
/// ASCII, 2 to 4 for a lead byte, 0 for a byte that starts no character (a
/// continuation byte, C0 and C1 which would be overlong, F5 to FF).
constexpr std::size_t utf8_length(unsigned char b) {
    return b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
}

/// The UTF-8 character at s[i]: its code point in c and its length, or 0
/// when the bytes there are not a whole character (a bad lead byte, a
/// missing or wrong continuation byte, the text ends first, an overlong form).
template <typename Char>
constexpr std::size_t decode_utf8(std::basic_string_view<Char> s, std::size_t i, char32_t& c) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t n = utf8_length(lead);
    if (n == 0 || i + n > s.size()) return 0;
    c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // An overlong form, a surrogate or a code point past U+10FFFF is no character.
    constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return n;
}

/// Appends the UTF-8 form of code point c.
void append_utf8(std::string& out, char32_t c);
/// The glyph of byte b as UTF-8, as the screen shows it (byte 0 as a blank).
void append_glyph(std::string& out, unsigned char b);
/// All bytes of a CP437 text as glyphs (no byte is a control).
std::string to_utf8_glyphs(std::string_view cp437);
/// A CP437 text as UTF-8, keeping the ASCII controls (CR, LF, BEL, ESC, ...)
/// as they are: for line output to a terminal or a file a person reads.
std::string to_utf8_text(std::string_view cp437);
/// UTF-8 -> CP437; a character without a CP437 code becomes '?', a byte that
/// is not valid UTF-8 is taken as the CP437 byte it is.
std::string from_utf8(std::string_view utf8);

// ---- compile-time literals -------------------------------------------------

template <std::size_t N>
struct U8Literal {
    char8_t text[N]{};
    consteval U8Literal(const char8_t (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

/// A fixed CP437 text made at compile time; converts to std::string_view.
template <std::size_t N>
struct Text {
    std::array<char, N> bytes{};
    constexpr std::string_view view() const { return {bytes.data(), N}; }
    constexpr operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }
    /// The bytes as a std::string. (clang 14 crashes on std::string{text}
    /// and std::string(text); text.str() and plain conversions are fine.)
    std::string str() const { return std::string(bytes.data(), N); }
    constexpr std::size_t size() const { return N; }
};

namespace detail {
// Decodes the UTF-8 character at s[i] of a literal; advances i.
constexpr char32_t decode(const char8_t* s, std::size_t n, std::size_t& i) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(std::u8string_view{s, n}, i, c);
    if (length == 0) throw "invalid UTF-8 in a _cp437 literal";
    i += length;
    return c;
}
template <U8Literal L>
consteval std::size_t length() {
    constexpr std::size_t n = sizeof(L.text) - 1;   // without the terminating NUL
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++count) decode(L.text, n, i);
    return count;
}
}   // namespace detail

}   // namespace nimbrel::cp437

namespace nimbrel {
/// u8"…"_cp437: the CP437 bytes of a UTF-8 literal, checked at compile time.
template <cp437::U8Literal L>
consteval auto operator""_cp437() {
    constexpr std::size_t n = sizeof(L.text) - 1;
    cp437::Text<cp437::detail::length<L>()> out{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < n;) {
        int b = cp437::from_unicode(cp437::detail::decode(L.text, n, i));
        if (b < 0) throw "character not in code page 437";
        out.bytes[k++] = static_cast<char>(b);
    }
    return out;
}
}   // namespace nimbrel
