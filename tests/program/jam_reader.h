#pragma once
/// Reads a JAM message area (base.jhr headers, base.jdx index, base.jdt
/// texts), as a tosser leaves it: every message that is not deleted, with its
/// header's subfields and its text. All numbers are little-endian.
///
/// base.jhr: a 1024-byte header ("JAM\0", created, changes, active
/// messages, password CRC, base message number), then per message 76 bytes
/// ("JAM\0", revision, reserved, subfield length, times read, MSGID and
/// REPLY CRCs, reply links, written, received, processed, number, attribute,
/// attribute 2, text offset and length, password CRC, cost) and its
/// subfields (id, reserved word, length, the bytes). base.jdx: 8 bytes per
/// message (receiver CRC, header offset; 0xFFFFFFFF when deleted).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nimbrel::testing {

/// Subfield ids.
enum JamField : std::uint16_t {
    kJamOAddress = 0,
    kJamDAddress = 1,
    kJamSender = 2,
    kJamReceiver = 3,
    kJamMsgId = 4,
    kJamSubject = 6,
    kJamKludge = 2000,   // any other kludge line, without its ^A
    kJamSeenBy = 2001,
    kJamPath = 2002,
};

struct JamMessage {
    std::uint32_t number = 0;
    std::uint32_t attribute = 0;
    std::uint32_t written = 0;   // seconds since 1970, local time as the tosser took it
    std::multimap<std::uint16_t, std::string> fields;
    std::string text;   // lines ended by CR

    /// The first subfield of an id, or "".
    std::string field(std::uint16_t id) const;
    std::vector<std::string> all(std::uint16_t id) const;
};

/// The area's messages in index order; fails the current test (and returns
/// what it read) when a file is short or a signature is wrong.
std::vector<JamMessage> ReadJamArea(const std::string& base);

}  // namespace nimbrel::testing
