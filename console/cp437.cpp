/*
 * Converts run-time text between CP437 bytes and UTF-8 with the header's tables. Both outward
 * conversions go through append_utf8 and differ only below 0x80, where one draws glyphs and the
 * other keeps the byte. from_utf8 undoes to_utf8_text for every byte.
 */
#include "console/cp437.h"

namespace nimbrel::cp437 {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Six bits go into each trailing byte: U+2550 becomes E2 95 90.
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
    // Every code point in kToUnicode is below 0x10000, so three bytes a character is the most
    // needed and out never grows again.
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

std::string from_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        const std::size_t n = decode_utf8(s, i, c);
        // Advancing by just one byte lets decoding resume right behind a bad one. C3 A9 decodes to
        // U+00E9 and gives byte 0x82, while a lone E9 stays E9.
        if (n <= 1) {   // ASCII, or a byte that is not UTF-8: the CP437 byte it is
            out += s[i];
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
