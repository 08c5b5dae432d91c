#pragma once
/// A modem reached over raw TCP ("tcp:HOST:PORT"), for example a serial port
/// shared by a network serial server. The connection carries the bytes and
/// nothing else: there is no in-band modem-line signalling, so the line rate
/// is not passed on and DCD cannot be read (rfc2217_port.h carries them).
///
/// The connection stands for the cable: DTR low closes it, DTR high (and the
/// open) connects again. While DTR is low, output is discarded and nothing is
/// received, without an error. Only the peer closing the connection while
/// DTR is high counts as a carrier loss; output after that is discarded.
///
/// Connecting is bounded (kConnectTimeout seconds of program time) and sleeps
/// in the waiter it is given (the console's wait, which keeps the screen and
/// the keys served); a refused or unanswered connection raises "Device
/// unavailable" (68) with one line for the sysop that names the port.
#include <string>
#include <string_view>

#include "connection/descriptor_port.h"
#include "connection/serial.h"
#include "console/reporter.h"

namespace nimbrel {

/// "scheme:HOST:PORT", a v6 address in brackets: how the sysop's lines name
/// a port on the network.
std::string network_port_name(std::string_view scheme, const std::string& host, const std::string& port);

/// Connects a non-blocking TCP socket (TCP_NODELAY on) to host and port,
/// trying each address, within timeout seconds of program time, sleeping in
/// waiter. On failure raises "Device unavailable" (68) with one line naming
/// the port by name ("cannot find the host: ...", "cannot connect: ...").
int connect_tcp(Waiter& waiter, const std::string& host, const std::string& port, const std::string& name,
                double timeout);

/// True when a send's errno means the connection is gone.
bool is_disconnect(int err);

class TcpPort final : public DescriptorPort {
public:
    static constexpr double kConnectTimeout = 10.0;

    /// Connects to host (a name or an address) and port (a number).
    TcpPort(Waiter& waiter, std::string host, std::string port, double connect_timeout = kConnectTimeout);
    ~TcpPort() override;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    void pump() override;
    std::size_t available() override;
    void flush_input() override;
    std::size_t write_some(std::string_view bytes) override;
    void set_dtr(bool high) override;
    bool carrier() override;
    void close() override;

    /// "tcp:HOST:PORT", as the sysop's messages name it.
    const std::string& name() const { return name_; }
    bool connected() const { return fd_ >= 0; }

private:
    void connect();
    void disconnect();

    Waiter& waiter_;
    std::string host_;
    std::string port_;
    std::string name_;
    double connect_timeout_;
    bool dtr_high_ = false;
    bool peer_closed_ = false;
};

}   // namespace nimbrel
