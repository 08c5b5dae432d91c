/*
 * Converts between a Sauce and its fixed 128-byte form. Writing appends the fields in order
 * without offsets, while reading picks them out at fixed offsets, so a changed width or order on
 * one side must be matched on the other. SauceRecord leaves out the kSauceEof byte, and ReadSauce
 * does not look for it.
 */
#include "console/sauce.h"

namespace nimbrel {

namespace {

void put_text(std::string& out, std::string_view text, std::size_t width, char pad) {
    // Cutting first keeps width - text.size() from wrapping below zero.
    text = text.substr(0, width);
    out.append(text);
    out.append(width - text.size(), pad);
}

void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string_view text_at(std::string_view record, std::size_t at, std::size_t width) {
    // Blanks and NULs are both trimmed whatever the field's padding, so a title padded with NULs
    // is written back padded with blanks.
    std::string_view t = record.substr(at, width);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
    return t;
}

// Unsigned, so that a byte such as 0x80 is not sign-extended when widened.
std::uint8_t u8_at(std::string_view record, std::size_t at) { return static_cast<std::uint8_t>(record[at]); }

std::uint16_t u16_at(std::string_view record, std::size_t at) {
    return static_cast<std::uint16_t>(u8_at(record, at) | u8_at(record, at + 1) << 8);
}

std::uint32_t u32_at(std::string_view record, std::size_t at) {
    // The high half is widened before the shift; 0x8000 << 16 would not fit a signed int.
    return u16_at(record, at) | static_cast<std::uint32_t>(u16_at(record, at + 2)) << 16;
}

}   // namespace

std::string SauceRecord(const Sauce& s) {
    std::string out;
    out.reserve(kSauceSize);
    out += "SAUCE";
    // Padded on the right: "1" becomes "10".
    put_text(out, s.version, 2, '0');
    put_text(out, s.title, 35, ' ');
    put_text(out, s.author, 20, ' ');
    put_text(out, s.group, 20, ' ');
    put_text(out, s.date, 8, ' ');
    put_u32(out, s.file_size);
    out += static_cast<char>(s.data_type);
    out += static_cast<char>(s.file_type);
    put_u16(out, s.tinfo1);
    put_u16(out, s.tinfo2);
    put_u16(out, s.tinfo3);
    put_u16(out, s.tinfo4);
    out += static_cast<char>(s.comments);
    out += static_cast<char>(s.flags);
    put_text(out, s.font, 22, '\0');
    return out;
}

std::optional<Sauce> ReadSauce(std::string_view file) {
    if (file.size() < kSauceSize) return std::nullopt;
    // The size check above keeps this subtraction from wrapping, and r is then exactly 128 bytes,
    // so every offset below is in range.
    const std::string_view r = file.substr(file.size() - kSauceSize);
    if (!r.starts_with("SAUCE")) return std::nullopt;
    Sauce s;
    s.version = r.substr(5, 2);
    s.title = text_at(r, 7, 35);
    s.author = text_at(r, 42, 20);
    s.group = text_at(r, 62, 20);
    s.date = text_at(r, 82, 8);
    s.file_size = u32_at(r, 90);
    s.data_type = u8_at(r, 94);
    s.file_type = u8_at(r, 95);
    s.tinfo1 = u16_at(r, 96);
    s.tinfo2 = u16_at(r, 98);
    s.tinfo3 = u16_at(r, 100);
    s.tinfo4 = u16_at(r, 102);
    s.comments = u8_at(r, 104);
    s.flags = u8_at(r, 105);
    s.font = text_at(r, 106, 22);
    return s;
}

}   // namespace nimbrel
