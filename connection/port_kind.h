#pragma once
/// What a COM port number stands for on Linux: the "comportN device=" setting
/// of port N, or /dev/ttyS(N-1) without one. The setting gives
///   tcp:HOST:PORT   a modem reached over raw TCP (HOST may be [v6 address]),
///   rfc2217:HOST:PORT   a modem on a serial server speaking RFC 2217 (the same),
///   sim:REST        the built-in simulator (REST is for the simulator),
///   anything else   a device path.
/// and its "comportN flow=" setting the flow control the line is run with.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nimbrel {

enum class PortKind { Device, Tcp, Rfc2217, Sim };

/// Flow control on the line: none, or RTS/CTS hardware handshake (for a
/// modem run at 38400 bit/s and above, which the computer cannot always keep
/// up with). A port that has the lines honours it: a tty sets CRTSCTS, an
/// RFC 2217 port asks the server for it (SET-CONTROL 3). The raw TCP and the
/// simulated port have no such lines; it does nothing there.
enum class Flow { None, RtsCts };

struct PortSpec {
    PortKind kind = PortKind::Device;
    std::string device;       // Device: the path
    std::string host;         // Tcp, Rfc2217: the host name or address, without brackets
    std::string port;         // Tcp, Rfc2217: the port number, 1 to 65535
    std::string sim;          // Sim: the text after "sim:"
    Flow flow = Flow::None;   // every kind: from "comportN flow="
    bool operator==(const PortSpec&) const = default;
};

/// Reads a "comportN flow=" value: "rtscts" or "none" in any case, blanks
/// around it ignored; empty is none. Nothing for any other text.
std::optional<Flow> parse_flow(std::string_view text);

/// The device of port number without a setting: /dev/ttyS(number-1).
std::string default_device(int number);

/// Reads a "comportN device=" value (surrounding blanks ignored). A "tcp:" or
/// "rfc2217:" value without a host or a port number 1 to 65535 raises "Bad
/// file name or number" (52) with one line for the sysop.
PortSpec parse_port_spec(std::string_view text);

/// What port number (1 to 4) is, from the four "comportN device=" values
/// (index 0 for port 1; an empty one gives the default device). A number
/// outside 1 to 4 raises "Bad file name or number" (52).
PortSpec port_spec_for(int number, std::span<const std::string> devices);

}   // namespace nimbrel
