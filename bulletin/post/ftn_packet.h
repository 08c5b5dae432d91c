#pragma once
/// FidoNet mail packets, as board tossers import them: a Type 2+ packet
/// header (FTS-0001 with the FSC-0039 / FSC-0048 additions), packed messages
/// (FTS-0001), and two zero bytes at the end. Every number is a little-endian
/// 16-bit word.
///
/// Packet header, 58 bytes:
///
///     0 origNode    12 minute    24 product code, low byte   40 capability word, byte-swapped
///     2 destNode    14 second    25 product revision, major  42 product code, high byte
///     4 year        16 baud      26 password (8, NUL-padded) 43 product revision, minor
///     6 month 0-11  18 type 2    34 origZone                 44 capability word (bit 0: Type 2+)
///     8 day         20 origNet   36 destZone                 46 origZone, destZone (again)
///    10 hour        22 destNet   38 auxNet                   50 origPoint, destPoint
///                                                            54 product data (4)
///
/// A point's packet gives origNet as 0xFFFF and its net in auxNet (FSC-0048);
/// a node's gives its net and auxNet 0.
///
/// Packed message: the word 2, origNode, destNode, origNet, destNet,
/// attribute, cost, then four NUL-ended texts: the date (19 characters,
/// "DD MMM YY  HH:MM:SS"), the recipient's and the sender's name (35 at
/// most), the subject (71 at most), and the message text (lines ended by CR).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"

namespace nimbrel {

/// A FidoNet address, zone:net/node.point.
struct FtnAddress {
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
    bool operator==(const FtnAddress&) const = default;
};

/// "zone:net/node" or "zone:net/node.point", each a decimal number up to
/// 65535, the zone at least 1; nothing else (no blanks, no "@domain").
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);
/// "1:234/5", or "1:234/5.6" for a point.
std::string FormatFtnAddress(const FtnAddress& address);
/// "234/5": the net and node, as SEEN-BY and PATH list them.
std::string NetNode(const FtnAddress& address);

/// The date of a packed message: "DD MMM YY  HH:MM:SS" (two blanks), English
/// month abbreviations.
std::string FtsDate(const WallTime& when);

/// No product code was allocated for this program: 0xFE says so.
inline constexpr std::uint16_t kNoProductCode = 0x00FE;
inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kMaxNameBytes = 35;
inline constexpr std::size_t kMaxSubjectBytes = 71;
inline constexpr std::size_t kMaxPasswordBytes = 8;

struct PacketHeader {
    FtnAddress from, to;
    WallTime made;
    std::string password;   // at most 8 bytes
};

/// The 58 bytes of a Type 2+ packet header.
std::string PacketHeaderBytes(const PacketHeader& header);

struct PackedMessage {
    FtnAddress from, to;
    std::uint16_t attribute = 0;
    std::string date;   // FtsDate
    std::string to_name, from_name, subject;
    std::string text;   // lines ended by CR
};

/// One packed message. Texts longer than their field are cut; a NUL inside
/// a text is left out, since it would end the text early.
std::string PackedMessageBytes(const PackedMessage& message);

/// A whole packet: the header, the messages and the closing zero word.
std::string PacketBytes(const PacketHeader& header, const std::vector<PackedMessage>& messages);

}   // namespace nimbrel
