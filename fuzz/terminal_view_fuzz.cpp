// nimbrel-view's terminal output on any file: no byte outside the allowed
// sequences reaches the terminal. The output is checked by a scan of its own:
// every ESC starts a CSI of digits and ';' ending in one of A B C D H f J K m
// s u; the only control bytes are BS, TAB, LF, CR; the rest is well-formed
// UTF-8 without C1 controls (U+0080 to U+009F) or DEL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal_view.h"
#include "fuzz/fuzz_checks.h"

namespace {

using nimbrel::fuzz::check;

/// The length of the allowed CSI sequence at out[i] (an ESC).
std::size_t allowed_sequence(std::string_view out, std::size_t i) {
    check(i + 1 < out.size() && out[i + 1] == '[', "ESC starts a CSI");
    std::size_t k = i + 2;
    while (k < out.size() && ((out[k] >= '0' && out[k] <= '9') || out[k] == ';')) ++k;
    check(k < out.size(), "CSI has a final byte");
    check(std::string_view{"ABCDHfJKmsu"}.find(out[k]) != std::string_view::npos, "CSI final byte allowed");
    return k + 1 - i;
}

/// The length of the UTF-8 character at out[i] (a byte of 128 or more).
std::size_t utf8_character(std::string_view out, std::size_t i) {
    const auto b = static_cast<unsigned char>(out[i]);
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    check(n != 0 && i + n <= out.size(), "UTF-8 lead byte with its continuation");
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(out[i + k]);
        check((t & 0xC0) == 0x80, "UTF-8 continuation byte");
        c = (c << 6) | (t & 0x3F);
    }
    check(c >= 0xA0, "no C1 control, no overlong form");
    return n;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string out = nimbrel::ForTerminal({reinterpret_cast<const char*>(data), size});
    check(out.size() >= 4 && out.compare(out.size() - 4, 4, "\x1b[0m") == 0, "ends with the colour reset");
    for (std::size_t i = 0; i < out.size();) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b == 27) {
            i += allowed_sequence(out, i);
        } else if (b >= 128) {
            i += utf8_character(out, i);
        } else {
            check(b >= 32 ? b != 127 : (b == 8 || b == 9 || b == 10 || b == 13), "only the line controls");
            ++i;
        }
    }
    return 0;
}
