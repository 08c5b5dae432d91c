#pragma once
/// A bulletin as FidoNet messages. The text of each, lines ended by CR:
///
///     AREA:WEATHER                      echomail only
///     ^AINTL 1:234/1 1:234/5            netmail only (and ^AFMPT, ^ATOPT for points)
///     ^AMSGID: 1:234/5 6b3b0799         the board's address and a serial
///     ^ACHRS: CP437 2
///     ^ATID: Nimbrel 0.1.0
///     the bulletin's lines
///     --- Nimbrel 0.1.0                 the tear line
///      * Origin: The Weather Board (1:234/5)
///     SEEN-BY: 234/5                    echomail only
///     ^APATH: 234/5                     echomail only
///
/// A bulletin of more than kMaxPartBytes of text is posted as several
/// messages, split between lines, "(1/3)" ... behind their subjects.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/post/ftn_packet.h"

namespace nimbrel {

/// The most bulletin text one message carries.
inline constexpr std::size_t kMaxPartBytes = 60 * 1024;
/// The longest origin line ("  * Origin: text (address)" and all).
inline constexpr std::size_t kMaxOriginLine = 79;

/// What every message of a run shares.
struct MessageForm {
    std::string area;   // the echo area's tag; NETMAIL for netmail
    FtnAddress address, uplink;
    std::string from, to, origin;
    std::string program;   // "Nimbrel 0.1.0": the TID and the tear line
    std::string date;      // FtsDate of the run
};

/// Whether the form's area is netmail (the tag NETMAIL, in any case).
bool IsNetmail(const MessageForm& form);

/// The messages of one bulletin: title its subject, lines its text (without
/// line ends). next_serial gives each message's MSGID serial.
std::vector<PackedMessage> ComposeMessages(const MessageForm& form, std::string_view title,
                                           const std::vector<std::string>& lines,
                                           const std::function<std::uint32_t()>& next_serial);

}   // namespace nimbrel
