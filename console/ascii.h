#pragma once
/// ASCII letter and digit tests and case changes, the only ones the program
/// makes: A-Z and a-z change case, every other byte (the CP437 letters of 128
/// and above among them) stays as it is.
#include <string>
#include <string_view>

namespace nimbrel::ascii {

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
/// (One compare: the case bit set, a letter is a-z.)
constexpr bool is_letter(char c) {
    return static_cast<unsigned>((static_cast<unsigned char>(c) | 0x20) - 'a') < 26;
}
constexpr bool is_digit(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') < 10; }
constexpr bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

/// text with a-z made A-Z.
inline std::string upper(std::string_view text) {
    std::string out{text};
    for (char& c : out) c = to_upper(c);
    return out;
}
/// text with A-Z made a-z.
inline std::string lower(std::string_view text) {
    std::string out{text};
    for (char& c : out) c = to_lower(c);
    return out;
}

/// Whether a and b are the same but for the case of their letters.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_upper(a[i]) != to_upper(b[i])) return false;
    return true;
}

}   // namespace nimbrel::ascii
