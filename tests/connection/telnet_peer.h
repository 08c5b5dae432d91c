#pragma once
/// A Telnet server with the Com Port Control option, of the tests' own: it
/// listens on 127.0.0.1, takes one connection after another on a thread of
/// its own, answers as it is told, and records every byte each connection
/// sent it. Also the helpers that write Telnet bytes and read them back as
/// text ("WILL 44", "SB 44 1 0 0 37 128") for the tests to compare.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "connection/telnet.h"

namespace nimbrel::testing {

/// Bytes from a list of numbers.
std::string wire(std::initializer_list<int> bytes);

/// Reads Telnet bytes: the data, and each command as text.
struct Commands final : telnet::Handler {
    std::string data;
    std::vector<std::string> commands;
    void feed(std::string_view bytes) { reader.feed(bytes, data, *this); }
    void negotiation(unsigned char verb, unsigned char option) override;
    void subnegotiation(unsigned char option, std::string_view params) override;
    /// The COM-PORT-OPTION subnegotiations alone.
    std::vector<std::string> com_port() const;
    telnet::Reader reader;
};
Commands read_commands(std::string_view bytes);

/// What ser2net sends when a connection comes in: its offers of
/// SUPPRESS-GO-AHEAD, ECHO and BINARY, and DO COM-PORT-OPTION.
std::string ser2net_greeting();

class TelnetPeer {
public:
    struct Behaviour {
        std::string greeting = ser2net_greeting();                         // sent as a connection comes in
        enum class Offer { Agree, Refuse, Silent } offer = Offer::Agree;   // the answer to WILL 44
        bool answer_settings = true;                                       // answer the line settings
        std::optional<std::uint32_t> rate_given;   // answer this rate, not the one asked
        std::optional<unsigned char> data_size_given;
        /// Once the client's first bytes are in, send this and close.
        std::optional<std::string> close_with;
    };
    explicit TelnetPeer(Behaviour behaviour);
    TelnetPeer() : TelnetPeer(Behaviour{}) {}
    ~TelnetPeer();
    TelnetPeer(const TelnetPeer&) = delete;
    TelnetPeer& operator=(const TelnetPeer&) = delete;

    const std::string& port() const { return port_; }
    /// Sends bytes as they are to the newest connection.
    void send(std::string bytes);
    /// Ends the newest connection from this side (what was sent before still
    /// arrives).
    void close_connection();
    /// What each connection sent so far, oldest first.
    std::vector<std::string> received() const;
    /// Waits (at most `seconds`) until done(received()) holds.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                  double seconds = 5.0) const;
    /// Waits until the newest connection has sent at least n bytes.
    bool wait_for_bytes(std::size_t n, double seconds = 5.0) const;

private:
    struct Connection;
    void run();
    void answer(Connection& c, std::string_view bytes);

    Behaviour behaviour_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::string port_;
    mutable std::mutex mutex_;
    std::vector<Connection*> connections_;   // owned; guarded by mutex_
    std::vector<std::string> outbox_;        // for the newest connection
    bool close_newest_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}   // namespace nimbrel::testing
