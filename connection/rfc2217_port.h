#pragma once
/// A modem on the serial port of a network serial server that speaks
/// Telnet with the Com Port Control option, RFC 2217 ("rfc2217:HOST:PORT";
/// ser2net's "telnet(rfc2217)" accepter, a terminal server). The line rate,
/// DTR, the flow control and the carrier travel in the Telnet stream, so the
/// port behaves as a local tty does.
///
/// Opening: connect (10 seconds at most, as the TCP port), then offer WILL
/// COM-PORT-OPTION with WILL and DO BINARY. The server's DO is its agreement;
/// DONT, or no DO within 10 seconds, means it does not speak RFC 2217. The
/// server is never asked for WILL COM-PORT-OPTION (a WONT to a DO of the
/// server's own is no refusal). SUPPRESS-GO-AHEAD is
/// accepted, every other option refused. Then, unless the rate is 0 (the
/// server's line settings stay as they are): SET-BAUDRATE, SET-DATASIZE 8,
/// SET-PARITY none, SET-STOPSIZE 1; the flow control (SET-CONTROL 1, or 3 for
/// RTS/CTS); SET-MODEMSTATE-MASK carrier detect; DTR on (SET-CONTROL 8) and,
/// without RTS/CTS, RTS on (11). The answers to the line settings are awaited
/// for 2 seconds at most; a rate or framing the server did not take is one
/// line to the reporter. Answers to SET-CONTROL are never awaited
/// (ser2net gives none on a port without modem lines).
///
/// The carrier is what NOTIFY-MODEMSTATE says of carrier detect. A server
/// that never reports it on (ser2net on a pty) is a port without carrier
/// detect: only a fall from on to off is a loss. The connection ending (the
/// server closed it, it broke) is a carrier loss too; output is discarded
/// from then on.
///
/// DTR is SET-CONTROL 8 and 9, sent when it changes; closing sends nothing
/// of DTR (the serial component drops it first unless the line stays busy).
/// Closing ends our side of the connection and waits (2 seconds at most) for
/// the server to end its own, so that an open right after it finds the server
/// free again; the destructor closes without waiting.
/// flush_input() sends PURGE-DATA for the server's receive buffer. Data is
/// sent with 0xFF doubled; the Telnet commands are taken out of what the
/// server sends (telnet.h).
///
/// A failure to connect or to agree raises "Device unavailable" (68) with
/// one line for the sysop that names the port.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connection/descriptor_port.h"
#include "connection/serial.h"
#include "connection/telnet.h"
#include "console/reporter.h"

namespace nimbrel {

struct Rfc2217Options {
    /// RTS/CTS flow control on the server's port (SET-CONTROL 3); else none (1).
    bool rts_cts = false;
    /// To connect, and again for the server's agreement to the option.
    double connect_timeout = 10.0;
    /// For the answers to the line settings.
    double answer_timeout = 2.0;
    /// For the server to end the connection after the port has ended its side.
    double close_timeout = 2.0;
};

class Rfc2217Port final : public DescriptorPort, private telnet::Handler {
public:
    /// Connects to host (a name or an address) and port (a number) and sets
    /// the server's line up for baud (0: as it is).
    Rfc2217Port(Reporter& reporter, Waiter& waiter, const std::string& host, const std::string& port,
                long baud, const Rfc2217Options& options = {});
    ~Rfc2217Port() override;
    Rfc2217Port(const Rfc2217Port&) = delete;
    Rfc2217Port& operator=(const Rfc2217Port&) = delete;

    WaitSource source() const override;
    void pump() override;
    std::size_t available() override;
    void flush_input() override;
    std::size_t write_some(std::string_view bytes) override;
    void set_dtr(bool high) override;
    bool carrier() override;
    void close() override;

    /// "rfc2217:HOST:PORT", as the sysop's messages name it.
    const std::string& name() const { return name_; }
    bool connected() const { return fd_ >= 0; }

private:
    /// What the server answered to the line settings.
    struct Answers {
        std::optional<std::uint32_t> rate;
        std::optional<unsigned char> data_size, parity, stop_size;
        bool all() const { return rate && data_size && parity && stop_size; }
    };
    /// One side of an option (ours or the server's), as RFC 1143 keeps it.
    struct OptionState {
        bool on = false;
        bool asked = false;   // we asked for it and await the answer
    };

    void negotiate(long baud, const Rfc2217Options& options);
    void check_answers(long baud);
    /// Reports why the server is taken as not speaking RFC 2217 and raises 68.
    [[noreturn]] void not_rfc2217(const std::string& why);
    /// Reports the connection's end while opening (with what the server said) and raises 68.
    [[noreturn]] void closed_while_opening();
    /// Sleeps in the waiter until done() holds, the connection ends or the
    /// deadline passes; true when done() held.
    template <typename Done>
    bool await(double deadline, Done done);

    void take(std::string_view bytes) override;
    bool receiving() const override { return fd_ >= 0; }
    void negotiation(unsigned char verb, unsigned char option) override;
    void subnegotiation(unsigned char option, std::string_view params) override;
    OptionState* ours(unsigned char option);
    OptionState* theirs(unsigned char option);

    /// Queues bytes as they go on the wire, then sends what the socket takes.
    void send(std::string_view wire);
    void send_com_port(unsigned char command, std::string_view params);
    void send_pending();
    void lost();
    /// True once the server has ended the connection (what it sent meanwhile read away).
    bool server_closed();
    /// Closes the socket at once and forgets what was received and queued.
    void release();

    Reporter& reporter_;
    Waiter& waiter_;
    std::string name_;
    telnet::Reader reader_;
    std::string data_;      // one piece's data, reused
    std::string pending_;   // on the way out: what the socket did not take yet
    OptionState us_binary_, us_sga_, us_com_port_, their_binary_, their_sga_;
    bool com_port_refused_ = false;
    Answers answers_;
    bool dtr_high_ = false;
    bool carrier_detect_ = false;        // as the server last reported it
    bool carrier_detect_seen_ = false;   // the server has reported it on
    bool peer_closed_ = false;
    double close_timeout_;
};

}   // namespace nimbrel
