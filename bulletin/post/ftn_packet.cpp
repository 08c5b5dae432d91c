/*
 * Writes FidoNet packets as byte strings and converts addresses to and from text. PacketBytes puts
 * the header first, then each message, then the closing word. No offsets are stored anywhere: a
 * field's place follows only from the order and width of the writes before it, so adding, dropping
 * or moving one shifts everything behind it. Addresses are parsed by helpers that consume the
 * front of a shared view, and a parse succeeds only when nothing is left.
 */
#include "bulletin/post/ftn_packet.h"

#include <cstdio>

namespace nimbrel {

namespace {

constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kMessageType = 2;
constexpr std::uint16_t kCapabilityType2Plus = 0x0001;
constexpr std::uint16_t kPointNet = 0xFFFF;

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void put_word(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

/// text without NULs, cut to at most `most` bytes, then its NUL.
void put_text(std::string& out, std::string_view text, std::size_t most) {
    std::size_t taken = 0;
    for (char c : text) {
        // Skipped before the count, so a NUL uses up none of the field's room.
        if (c == '\0') continue;
        if (taken++ == most) break;
        out += c;
    }
    out += '\0';
}

/// The decimal number at the front of text, at most 65535; advances text.
std::optional<std::uint16_t> take_number(std::string_view& text) {
    std::size_t i = 0;
    unsigned value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Tested at each digit, so value never exceeds 655359 before the return and a long run of
        // digits cannot wrap round to a valid number.
        if (value > 0xFFFF) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    text.remove_prefix(i);
    return static_cast<std::uint16_t>(value);
}

bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

}   // namespace

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
    FtnAddress a;
    auto zone = take_number(text);
    // The tests run left to right: the colon is consumed only after a zone of at least 1 was read.
    if (!zone || *zone == 0 || !take_char(text, ':')) return std::nullopt;
    auto net = take_number(text);
    if (!net || !take_char(text, '/')) return std::nullopt;
    auto node = take_number(text);
    if (!node) return std::nullopt;
    a.zone = *zone, a.net = *net, a.node = *node;
    // A dot must be followed by a number, so "1:234/5." is refused, while "1:234/5.0" gives the
    // same address as "1:234/5".
    if (take_char(text, '.')) {
        auto point = take_number(text);
        if (!point) return std::nullopt;
        a.point = *point;
    }
    if (!text.empty()) return std::nullopt;
    return a;
}

std::string FormatFtnAddress(const FtnAddress& a) {
    std::string out = std::to_string(a.zone) + ":" + NetNode(a);
    if (a.point != 0) out += "." + std::to_string(a.point);
    return out;
}

std::string NetNode(const FtnAddress& a) { return std::to_string(a.net) + "/" + std::to_string(a.node); }

std::string FtsDate(const WallTime& t) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 1 to 12 is written as Jan, which keeps the index below inside the table.
    const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.day % 100, kMonths[month - 1],
                  t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return text;
}

std::string PacketHeaderBytes(const PacketHeader& h) {
    // With a sender of 1:234/5.6 the origNet word is 0xFFFF, auxNet is 234 and origPoint is 6;
    // without the point they are 234, 0 and 0.
    const bool point = h.from.point != 0;
    std::string out;
    out.reserve(kPacketHeaderSize);
    put_word(out, h.from.node);
    put_word(out, h.to.node);
    put_word(out, static_cast<std::uint16_t>(h.made.year));
    put_word(out, static_cast<std::uint16_t>(h.made.month - 1));   // 0 is January
    put_word(out, static_cast<std::uint16_t>(h.made.day));
    put_word(out, static_cast<std::uint16_t>(h.made.hour));
    put_word(out, static_cast<std::uint16_t>(h.made.minute));
    put_word(out, static_cast<std::uint16_t>(h.made.second));
    put_word(out, 0);   // baud: not used
    put_word(out, kPacketType);
    put_word(out, point ? kPointNet : h.from.net);
    put_word(out, h.to.net);
    out += static_cast<char>(kNoProductCode & 0xFF);
    out += '\0';   // revision, major
    // Cut, then padded, so the field takes exactly eight bytes and the words behind it keep their
    // offsets.
    std::string password = h.password.substr(0, kMaxPasswordBytes);
    password.resize(kMaxPasswordBytes, '\0');
    out += password;
    put_word(out, h.from.zone);
    put_word(out, h.to.zone);
    put_word(out, point ? h.from.net : 0);   // auxNet
    // The swap turns 0x0001 into 0x0100, sent as 00 01; the plain word further down is sent as 01
    // 00.
    put_word(out, static_cast<std::uint16_t>(kCapabilityType2Plus << 8 | kCapabilityType2Plus >> 8));
    out += static_cast<char>(kNoProductCode >> 8);
    out += '\0';   // revision, minor
    put_word(out, kCapabilityType2Plus);
    put_word(out, h.from.zone);
    put_word(out, h.to.zone);
    put_word(out, h.from.point);
    put_word(out, h.to.point);
    out.append(4, '\0');   // product data
    return out;
}

std::string PackedMessageBytes(const PackedMessage& m) {
    std::string out;
    out.reserve(34 + 20 + 2 * 36 + 72 + m.text.size() + 1);
    put_word(out, kMessageType);
    put_word(out, m.from.node);
    put_word(out, m.to.node);
    put_word(out, m.from.net);
    put_word(out, m.to.net);
    put_word(out, m.attribute);
    put_word(out, 0);   // cost
    // The 19 characters and the NUL make the 20 bytes of the date field.
    put_text(out, m.date, 19);
    put_text(out, m.to_name, kMaxNameBytes);
    put_text(out, m.from_name, kMaxNameBytes);
    put_text(out, m.subject, kMaxSubjectBytes);
    put_text(out, m.text, std::string_view::npos);
    return out;
}

std::string PacketBytes(const PacketHeader& header, const std::vector<PackedMessage>& messages) {
    std::string out = PacketHeaderBytes(header);
    for (const PackedMessage& m : messages) out += PackedMessageBytes(m);
    // A reader finds this zero word where the next message's type word of 2 would stand.
    out.append(2, '\0');   // the end of the packet
    return out;
}

}   // namespace nimbrel
