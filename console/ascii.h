#pragma once
/// ASCII letter and digit tests and case changes, the only ones the program
/// makes: A-Z and a-z change case, every other byte (the CP437 letters of 128
/// and above among them) stays as it is. The int forms take key codes (1 to
/// 255, 256 and above for the extended keys, which are no letters).
#include <algorithm>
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

constexpr bool is_upper(int key) { return key >= 'A' && key <= 'Z'; }
constexpr bool is_lower(int key) { return key >= 'a' && key <= 'z'; }
constexpr int to_upper(int key) { return is_lower(key) ? key - 'a' + 'A' : key; }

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

/// Whether a and b are the same byte but for the case of a letter.
constexpr bool same_ignoring_case(char a, char b) { return to_upper(a) == to_upper(b); }

/// Whether a and b are the same but for the case of their letters.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_ignoring_case(a[i], b[i])) return false;
    return true;
}

/// Whether text starts with start but for the case of their letters.
constexpr bool starts_ignoring_case(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && equal_ignoring_case(text.substr(0, start.size()), start);
}

/// Where part first stands in text but for the case of their letters, or
/// npos (an empty part stands at 0).
constexpr std::size_t find_ignoring_case(std::string_view text, std::string_view part) {
    const auto at = std::search(text.begin(), text.end(), part.begin(), part.end(), same_ignoring_case);
    return at == text.end() && !part.empty() ? std::string_view::npos
                                             : static_cast<std::size_t>(at - text.begin());
}

}   // namespace nimbrel::ascii
