#pragma once
/// SAUCE, the record that art and board software read at the end of an ANSI
/// file: a Ctrl-Z (end of the displayed text), then 128 bytes that name the
/// file's title, author, group and date and say how to show it (data and
/// file type, width and lines, flags, font). All numbers are little-endian;
/// the texts are CP437, padded with blanks (the font name with NULs).
///
///     offset  size  field
///       0       5   "SAUCE"             94   1  data type (1 character)
///       5       2   version "00"        95   1  file type (1 ANSi)
///       7      35   title               96   2  TInfo1 (width in columns)
///      42      20   author              98   2  TInfo2 (number of lines)
///      62      20   group              100   4  TInfo3, TInfo4
///      82       8   date CCYYMMDD      104   1  comment lines
///      90       4   file size          105   1  flags (bit 0: iCE colour)
///                                      106  22  font name (TInfoS)
///
/// The writer of the bulletins and nimbrel-view (--info) share this one
/// description of the record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::size_t kSauceSize = 128;
/// The end of the displayed text, written before the record.
inline constexpr char kSauceEof = '\x1a';

inline constexpr std::uint8_t kSauceCharacter = 1;   // data type: character stream
inline constexpr std::uint8_t kSauceAnsi = 1;        // file type of a character stream: ANSi
/// Flags bit 0: iCE colour, the attribute's blink bit as a bright background.
inline constexpr std::uint8_t kSauceIceColour = 0x01;

struct Sauce {
    std::string version = "00";
    std::string title;    // at most 35 bytes
    std::string author;   // at most 20
    std::string group;    // at most 20
    std::string date;     // CCYYMMDD
    std::uint32_t file_size = 0;
    std::uint8_t data_type = kSauceCharacter;
    std::uint8_t file_type = kSauceAnsi;
    std::uint16_t tinfo1 = 0, tinfo2 = 0, tinfo3 = 0, tinfo4 = 0;
    std::uint8_t comments = 0;
    std::uint8_t flags = 0;
    std::string font;   // TInfoS: at most 22 bytes
    bool operator==(const Sauce&) const = default;
};

/// The 128 bytes of the record. Texts longer than their field are cut.
std::string SauceRecord(const Sauce& sauce);

/// The record at the end of file, when its last 128 bytes are one (they
/// begin "SAUCE"); the texts without their padding (trailing blanks and NULs).
std::optional<Sauce> ReadSauce(std::string_view file);

}   // namespace nimbrel
