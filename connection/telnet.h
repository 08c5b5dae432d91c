#pragma once
/// Telnet (RFC 854) as a serial server speaks it: the byte codes, a reader
/// that takes the commands out of what the server sends, and the writing of
/// data and commands. The reader is a state machine over single bytes, so a
/// command may arrive split anywhere; it never allocates per byte and holds
/// at most kMaxSubnegotiation bytes of a subnegotiation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel::telnet {

inline constexpr unsigned char kSe = 240;   // end of subnegotiation
inline constexpr unsigned char kSb = 250;   // start of subnegotiation
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kIac = 255;   // "interpret as command"; doubled, a data byte 255

inline constexpr unsigned char kBinary = 0;            // RFC 856
inline constexpr unsigned char kSuppressGoAhead = 3;   // RFC 858
inline constexpr unsigned char kComPort = 44;          // RFC 2217

/// What the reader found besides data: option negotiations and whole
/// subnegotiations. Called only for commands, never per data byte.
class Handler {
public:
    virtual ~Handler() = default;
    /// verb is kWill, kWont, kDo or kDont.
    virtual void negotiation(unsigned char verb, unsigned char option) = 0;
    /// IAC SB option params IAC SE, with IAC IAC in params read as one 255.
    virtual void subnegotiation(unsigned char option, std::string_view params) = 0;
};

class Reader {
public:
    /// A longer subnegotiation is dropped whole (nothing of it is reported);
    /// RFC 2217's longest answer is a few bytes.
    static constexpr std::size_t kMaxSubnegotiation = 64;

    /// Reads bytes from the server: appends the data to data (IAC IAC as one
    /// 255) and reports the commands to handler. Other commands (NOP, GA,
    /// ...) are dropped. An IAC inside a subnegotiation that is neither IAC
    /// nor SE ends it unreported and is read as the start of a command.
    void feed(std::string_view bytes, std::string& data, Handler& handler);

private:
    enum class State : std::uint8_t {
        Data,         // plain bytes
        Command,      // after IAC
        Option,       // after IAC WILL/WONT/DO/DONT: the option byte
        SubOption,    // after IAC SB: the option byte
        Sub,          // inside a subnegotiation
        SubCommand,   // after IAC inside a subnegotiation
    };
    void sub_byte(unsigned char b);

    State state_ = State::Data;
    unsigned char verb_ = 0;
    unsigned char sub_option_ = 0;
    std::array<char, kMaxSubnegotiation> sub_{};
    std::size_t sub_size_ = 0;
    bool sub_overflow_ = false;
};

/// Appends bytes to out with every 255 doubled, as Telnet data and
/// subnegotiation parameters are sent.
void append_escaped(std::string& out, std::string_view bytes);
/// IAC verb option.
std::string negotiation(unsigned char verb, unsigned char option);
/// IAC SB option params IAC SE, params escaped.
std::string subnegotiation(unsigned char option, std::string_view params);

}   // namespace nimbrel::telnet
