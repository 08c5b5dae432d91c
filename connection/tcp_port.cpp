/*
 * Carries a modem's bytes over a TCP socket whose life follows DTR. connect_tcp resolves the host
 * and tries its addresses in turn, and the port keeps the socket it returns in fd_. Incoming bytes
 * pass through pump into received_, while write_some sends without a buffer of its own. Either
 * direction can find the peer gone; it then sets peer_closed_ and closes the socket, and carrier
 * reports the loss from that flag.
 */
#include "connection/tcp_port.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "console/errors.h"

namespace nimbrel {

namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Closes a socket that is still being connected if the wait ends by an
// exception (a stop signal).
struct SocketGuard {
    int fd = -1;
    ~SocketGuard() {
        if (fd >= 0) ::close(fd);
    }
    // Setting fd to -1 keeps the destructor from closing a socket that the caller now owns.
    int release() { return std::exchange(fd, -1); }
};

}   // namespace

bool is_disconnect(int err) {
    return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ETIMEDOUT || err == EHOSTUNREACH ||
           err == ENETUNREACH || err == ENETDOWN || err == ECONNABORTED;
}

std::string network_port_name(std::string_view scheme, const std::string& host, const std::string& port) {
    // Host names and v4 addresses hold no colon, so one marks a v6 address: "::1" with port 23
    // becomes "tcp:[::1]:23".
    const bool v6 = host.find(':') != std::string::npos;
    return std::string{scheme} + ":" + (v6 ? "[" + host + "]" : host) + ":" + port;
}

int connect_tcp(Waiter& waiter, const std::string& host, const std::string& port, const std::string& name,
                double timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        throw RunError(ErrorCode::DeviceUnavailable, name + ": cannot find the host: " + ::gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, AddrInfoFree> list{found};

    // One deadline covers all the addresses: with 10 seconds, an address that uses up 7 leaves 3
    // for the rest.
    const double deadline = waiter.now() + timeout;
    int last_error = ECONNREFUSED;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        SocketGuard sock{
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol)};
        if (sock.fd < 0) {
            last_error = errno;
            continue;
        }
        int err = 0;
        if (::connect(sock.fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                // Sleep until the connection is made or refused, or the time is up.
                for (;;) {
                    pollfd p{sock.fd, POLLOUT, 0};
                    if (::poll(&p, 1, 0) > 0) {
                        socklen_t len = sizeof err;
                        // A refused connection wakes the poll too, so SO_ERROR has to tell the two
                        // apart; it replaces EINPROGRESS in err with 0 on success.
                        if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                        break;
                    }
                    // Checked after the poll, so a connection completed right at the deadline
                    // still counts.
                    if (waiter.now() >= deadline) {
                        err = ETIMEDOUT;
                        break;
                    }
                    WaitSource out;
                    out.fd = sock.fd;
                    out.events = POLLOUT;
                    waiter.wait(deadline, {&out, 1});
                }
            }
        }
        if (err != 0) {
            last_error = err;
            continue;
        }
        int on = 1;
        ::setsockopt(sock.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);   // a modem echoes each key
        return sock.release();
    }
    throw RunError(ErrorCode::DeviceUnavailable, name + ": cannot connect: " + std::strerror(last_error));
}

TcpPort::TcpPort(Waiter& waiter, std::string host, std::string port, double connect_timeout)
    : waiter_{waiter}, host_{std::move(host)}, port_{std::move(port)}, connect_timeout_{connect_timeout} {
    name_ = network_port_name("tcp", host_, port_);
    connect();
}

TcpPort::~TcpPort() { close(); }

void TcpPort::connect() {
    // If this throws, dtr_high_ is still false, so a later set_dtr(true) tries again.
    fd_ = connect_tcp(waiter_, host_, port_, name_, connect_timeout_);
    peer_closed_ = false;
    received_.clear();
    dtr_high_ = true;
}

void TcpPort::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TcpPort::pump() {
    if (fd_ < 0) return;
    const auto receive = [](int fd, void* buffer, std::size_t count) {
        return ::recv(fd, buffer, count, MSG_DONTWAIT);
    };
    if (drain(receive) == Drain::Ended) {
        // The peer closed the connection (or it broke): the carrier is gone.
        // What it sent before stays readable.
        peer_closed_ = true;
        disconnect();
    }
}

std::size_t TcpPort::available() {
    if (!dtr_high_) return 0;
    if (received_.empty()) pump();
    return received_.size();
}

void TcpPort::flush_input() {
    // Pumping first brings in bytes still waiting in the socket, so they are discarded as well.
    pump();
    received_.clear();
}

std::size_t TcpPort::write_some(std::string_view bytes) {
    if (bytes.empty()) return 0;
    // DTR low (no connection) or the peer gone: the bytes go nowhere.
    if (!dtr_high_ || fd_ < 0) return bytes.size();
    const auto send = [](int fd, const void* data, std::size_t count) {
        // Without MSG_NOSIGNAL a send to a closed connection would raise SIGPIPE, which by default
        // ends the program, instead of just giving EPIPE.
        return ::send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    };
    const std::optional<std::size_t> sent = send_some(bytes, send, is_disconnect, name_ + ": cannot send");
    if (sent) return *sent;
    peer_closed_ = true;
    disconnect();
    return bytes.size();
}

void TcpPort::set_dtr(bool high) {
    // After the peer has closed, dtr_high_ is still true, so raising DTR again does nothing: it
    // must go low before a new connection is made.
    if (high == dtr_high_) return;
    if (high) {
        connect();
    } else {
        // Hanging up: the cable is pulled. Nothing received stays.
        dtr_high_ = false;
        peer_closed_ = false;
        disconnect();
        received_.clear();
    }
}

// With DTR low the carrier counts as present, since a hang-up from this side is no loss.
bool TcpPort::carrier() { return !(dtr_high_ && peer_closed_); }

void TcpPort::close() {
    disconnect();
    received_.clear();
    dtr_high_ = false;
    peer_closed_ = false;
}

}   // namespace nimbrel
