#include "connection/rfc2217_port.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "connection/tcp_port.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

using namespace telnet;

// RFC 2217 commands, client to server; the server answers with 100 more.
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kNotifyModemState = 7;
constexpr unsigned char kSetModemStateMask = 11;
constexpr unsigned char kPurgeData = 12;
constexpr unsigned char kAnswer = 100;

// SET-CONTROL values.
constexpr unsigned char kNoFlowControl = 1;
constexpr unsigned char kHardwareFlowControl = 3;
constexpr unsigned char kDtrOn = 8;
constexpr unsigned char kDtrOff = 9;
constexpr unsigned char kRtsOn = 11;

constexpr unsigned char kDataBits = 8;
constexpr unsigned char kParityNone = 1;
constexpr unsigned char kOneStopBit = 1;
constexpr unsigned char kCarrierDetect = 0x80;     // of the modem state
constexpr unsigned char kPurgeReceiveBuffer = 1;   // what the server received from the line

// How much data one write_some takes: its escaped form waits in pending_.
constexpr std::size_t kMaxWriteChunk = 4096;
// Data is taken only when nothing waits to go out, so pending_ holds at most
// one escaped chunk and our own few commands. Answers to the server's
// requests are dropped beyond this bound: a server that floods us with
// requests while it reads nothing cannot make the queue grow.
constexpr std::size_t kMaxPending = 4 * kMaxWriteChunk;

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The rate as SET-BAUDRATE carries it: 32 bits, and 0 would ask for the current rate.
std::uint32_t wire_rate(long baud) { return static_cast<std::uint32_t>(std::clamp(baud, 1L, 0xFFFFFFFFL)); }

std::string byte_text(unsigned char b) { return std::string(1, static_cast<char>(b)); }

std::string framing_text(unsigned char data_size, unsigned char parity, unsigned char stop_size) {
    constexpr char kParity[] = "?NOEMS";
    std::string text = std::to_string(data_size);
    text += parity < sizeof kParity - 1 ? kParity[parity] : '?';
    text += stop_size == 1 ? "1" : stop_size == 2 ? "2" : stop_size == 3 ? "1.5" : "?";
    return text;
}

// What a server said before it closed the connection, fit for one line.
std::string said(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= ' ' && c <= '~')
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
        if (out.size() >= 120) break;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}   // namespace

Rfc2217Port::Rfc2217Port(Reporter& reporter, Waiter& waiter, const std::string& host, const std::string& port,
                         long baud, const Rfc2217Options& options)
    : reporter_{reporter},
      waiter_{waiter},
      name_{network_port_name("rfc2217", host, port)},
      close_timeout_{options.close_timeout} {
    fd_ = connect_tcp(waiter_, host, port, name_, options.connect_timeout);
    try {
        negotiate(baud, options);
    } catch (...) {
        release();
        throw;
    }
}

Rfc2217Port::~Rfc2217Port() { release(); }

void Rfc2217Port::negotiate(long baud, const Rfc2217Options& options) {
    us_com_port_.asked = us_binary_.asked = their_binary_.asked = true;
    send(telnet::negotiation(kWill, kComPort) + telnet::negotiation(kWill, kBinary) +
         telnet::negotiation(kDo, kBinary));
    const bool agreed =
        await(waiter_.now() + options.connect_timeout, [&] { return us_com_port_.on || com_port_refused_; });
    if (fd_ < 0) closed_while_opening();
    if (com_port_refused_) not_rfc2217("the server refused the COM-PORT-OPTION");
    if (!agreed)
        not_rfc2217("no answer to the COM-PORT-OPTION within " + seconds_text(options.connect_timeout) +
                    " seconds");

    if (baud != 0) {
        const std::uint32_t rate = wire_rate(baud);
        const char bytes[] = {static_cast<char>(rate >> 24), static_cast<char>(rate >> 16),
                              static_cast<char>(rate >> 8), static_cast<char>(rate)};
        send_com_port(kSetBaudRate, {bytes, sizeof bytes});
        send_com_port(kSetDataSize, byte_text(kDataBits));
        send_com_port(kSetParity, byte_text(kParityNone));
        send_com_port(kSetStopSize, byte_text(kOneStopBit));
    }
    send_com_port(kSetControl, byte_text(options.rts_cts ? kHardwareFlowControl : kNoFlowControl));
    send_com_port(kSetModemStateMask, byte_text(kCarrierDetect));
    send_com_port(kSetControl, byte_text(kDtrOn));
    if (!options.rts_cts) send_com_port(kSetControl, byte_text(kRtsOn));   // RTS/CTS keeps RTS itself
    dtr_high_ = true;
    if (baud == 0) return;
    await(waiter_.now() + options.answer_timeout, [&] { return answers_.all(); });
    if (fd_ < 0) closed_while_opening();
    check_answers(baud);
}

void Rfc2217Port::check_answers(long baud) {
    const std::uint32_t asked = wire_rate(baud);
    if (answers_.rate && *answers_.rate != asked)
        reporter_.report(name_ + ": the server set the line rate to " + std::to_string(*answers_.rate) +
                         " bit/s, not " + std::to_string(asked) + " as asked");
    const unsigned char data_size = answers_.data_size.value_or(kDataBits);
    const unsigned char parity = answers_.parity.value_or(kParityNone);
    const unsigned char stop_size = answers_.stop_size.value_or(kOneStopBit);
    if (data_size != kDataBits || parity != kParityNone || stop_size != kOneStopBit)
        reporter_.report(name_ + ": the server set the framing to " +
                         framing_text(data_size, parity, stop_size) + ", not 8N1 as asked");
}

void Rfc2217Port::not_rfc2217(const std::string& why) {
    // name_ is "rfc2217:" and the address: the same address as a raw port.
    throw RunError(ErrorCode::DeviceUnavailable,
                   name_ + ": " + why + "; the server does not speak RFC 2217 (use tcp:" + name_.substr(8) +
                       " for a raw TCP port)");
}

void Rfc2217Port::closed_while_opening() {
    // A server that cannot open its serial port says why before it closes.
    std::string text;
    while (text.size() < 256 && !received_.empty()) text += static_cast<char>(received_.take());
    text = said(text);
    std::string line = name_ + ": the server closed the connection";
    if (!text.empty()) line += " (\"" + text + "\")";
    throw RunError(ErrorCode::DeviceUnavailable, line);
}

template <typename Done>
bool Rfc2217Port::await(double deadline, Done done) {
    for (;;) {
        pump();
        if (done()) return true;
        if (fd_ < 0 || waiter_.now() >= deadline) return false;
        const WaitSource s = source();
        waiter_.wait(deadline, {&s, 1});
    }
}

WaitSource Rfc2217Port::source() const {
    WaitSource s = DescriptorPort::source();
    // Wake, too, when the socket takes what waits to go out.
    if (fd_ >= 0 && !pending_.empty()) {
        s.events = static_cast<short>((s.fd >= 0 ? POLLIN : 0) | POLLOUT);
        s.fd = fd_;
    }
    return s;
}

void Rfc2217Port::take(std::string_view bytes) {
    data_.clear();
    reader_.feed(bytes, data_, *this);
    received_.append(data_);
}

void Rfc2217Port::pump() {
    if (fd_ < 0) return;
    const auto receive = [](int fd, void* buffer, std::size_t count) {
        return ::recv(fd, buffer, count, MSG_DONTWAIT);
    };
    if (drain(receive) == Drain::Ended) {
        lost();
        return;
    }
    send_pending();
}

std::size_t Rfc2217Port::available() {
    if (received_.empty()) pump();
    return received_.size();
}

void Rfc2217Port::flush_input() {
    pump();
    received_.clear();
    if (fd_ >= 0) send_com_port(kPurgeData, byte_text(kPurgeReceiveBuffer));
}

std::size_t Rfc2217Port::write_some(std::string_view bytes) {
    if (bytes.empty()) return 0;
    if (fd_ >= 0) send_pending();
    // The connection gone: the bytes go nowhere.
    if (fd_ < 0) return bytes.size();
    if (!pending_.empty()) return 0;   // the socket takes nothing now
    const std::size_t n = std::min(bytes.size(), kMaxWriteChunk);
    append_escaped(pending_, bytes.substr(0, n));
    send_pending();
    return n;
}

void Rfc2217Port::set_dtr(bool high) {
    if (high == dtr_high_) return;
    dtr_high_ = high;
    if (fd_ >= 0) send_com_port(kSetControl, byte_text(high ? kDtrOn : kDtrOff));
}

bool Rfc2217Port::carrier() {
    pump();
    if (peer_closed_) return false;
    return !(carrier_detect_seen_ && !carrier_detect_);
}

void Rfc2217Port::close() {
    if (fd_ >= 0) send_pending();   // DTR low just before the close must reach the server
    if (fd_ >= 0) {
        // End our side and wait for the server to end its own: a server that
        // serves one connection at a time (ser2net) and is still tearing this
        // one down refuses the next ("Port already in use"), which the
        // hang-up opens at once.
        ::shutdown(fd_, SHUT_WR);
        try {
            const double deadline = waiter_.now() + close_timeout_;
            while (!server_closed() && waiter_.now() < deadline) {
                WaitSource s;
                s.fd = fd_;
                waiter_.wait(deadline, {&s, 1});
            }
        } catch (...) {
            release();
            throw;
        }
    }
    release();
}

bool Rfc2217Port::server_closed() {
    // What the server sends meanwhile is read away: closing with it unread
    // would be a reset, which can throw away what we sent last. A server that
    // keeps sending is read a piece at a time, so the deadline still holds.
    char sink[4096];
    for (int pieces = 0; pieces < 16; ++pieces) {
        const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    return false;
}

void Rfc2217Port::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    received_.clear();
    pending_.clear();
    dtr_high_ = false;
}

void Rfc2217Port::lost() {
    peer_closed_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

void Rfc2217Port::send(std::string_view wire) {
    pending_.append(wire);
    send_pending();
}

void Rfc2217Port::send_com_port(unsigned char command, std::string_view params) {
    send(telnet::subnegotiation(kComPort, byte_text(command) + std::string{params}));
}

void Rfc2217Port::send_pending() {
    while (fd_ >= 0 && !pending_.empty()) {
        const auto send_now = [](int fd, const void* data, std::size_t count) {
            return ::send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        };
        const std::optional<std::size_t> sent =
            send_some(pending_, send_now, is_disconnect, name_ + ": cannot send");
        if (!sent) {
            lost();
            return;
        }
        if (*sent == 0) return;   // the rest when the socket takes more
        pending_.erase(0, *sent);
    }
}

Rfc2217Port::OptionState* Rfc2217Port::ours(unsigned char option) {
    switch (option) {
    case kBinary: return &us_binary_;
    case kSuppressGoAhead: return &us_sga_;
    case kComPort: return &us_com_port_;
    default: return nullptr;
    }
}

Rfc2217Port::OptionState* Rfc2217Port::theirs(unsigned char option) {
    switch (option) {
    case kBinary: return &their_binary_;
    case kSuppressGoAhead: return &their_sga_;
    default: return nullptr;   // never the COM-PORT-OPTION: the server is not asked for it
    }
}

void Rfc2217Port::negotiation(unsigned char verb, unsigned char option) {
    const bool about_us = verb == kDo || verb == kDont;
    const bool enable = verb == kDo || verb == kWill;
    if (about_us && option == kComPort && !enable) com_port_refused_ = true;
    const auto reply = [&](unsigned char answer) {
        if (pending_.size() < kMaxPending) pending_ += telnet::negotiation(answer, option);
    };
    OptionState* state = about_us ? ours(option) : theirs(option);
    if (state == nullptr) {
        // One we do not do: refused when the server turns it on; off it is already.
        if (enable) reply(about_us ? kWont : kDont);
        return;
    }
    // RFC 1143: answer only a change we did not ask for ourselves.
    if (state->on != enable && !state->asked)
        reply(enable ? (about_us ? kWill : kDo) : (about_us ? kWont : kDont));
    state->on = enable;
    state->asked = false;
}

void Rfc2217Port::subnegotiation(unsigned char option, std::string_view params) {
    if (option != kComPort || params.empty()) return;
    const auto command = static_cast<unsigned char>(params.front());
    params.remove_prefix(1);
    const auto byte = [&]() -> std::optional<unsigned char> {
        if (params.size() != 1) return std::nullopt;
        return static_cast<unsigned char>(params.front());
    };
    switch (command) {
    case kAnswer + kSetBaudRate:
        if (params.size() == 4) {
            std::uint32_t rate = 0;
            for (char c : params) rate = rate << 8 | static_cast<unsigned char>(c);
            answers_.rate = rate;
        }
        break;
    case kAnswer + kSetDataSize: answers_.data_size = byte(); break;
    case kAnswer + kSetParity: answers_.parity = byte(); break;
    case kAnswer + kSetStopSize: answers_.stop_size = byte(); break;
    case kAnswer + kNotifyModemState:
        if (!params.empty()) {
            carrier_detect_ = (static_cast<unsigned char>(params.front()) & kCarrierDetect) != 0;
            carrier_detect_seen_ = carrier_detect_seen_ || carrier_detect_;
        }
        break;
    default: break;   // answers to SET-CONTROL and PURGE-DATA, line states, signatures: nothing to do
    }
}

}   // namespace nimbrel
