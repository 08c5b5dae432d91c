#include "console/cp437.h"

namespace nimbrel::cp437 {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_glyph(std::string& out, unsigned char b) { append_utf8(out, b == 0 ? U' ' : kToUnicode[b]); }

std::string to_utf8_glyphs(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char b : text) append_glyph(out, b);
    return out;
}

std::string to_utf8_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char b : text) {
        if (b < 0x80)
            out += static_cast<char>(b);
        else
            append_utf8(out, kToUnicode[b]);
    }
    return out;
}

namespace {
// Length of a valid UTF-8 sequence starting at s[i], or 0.
std::size_t sequence_length(std::string_view s, std::size_t i, char32_t& c) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    return n;
}
}   // namespace

std::string from_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c = 0;
        std::size_t n = b < 0x80 ? 0 : sequence_length(s, i, c);
        if (n == 0) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        int code = from_unicode(c);
        out += code < 0 ? '?' : static_cast<char>(code);
        i += n;
    }
    return out;
}

}   // namespace nimbrel::cp437
