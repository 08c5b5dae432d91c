// nimbrel-sim: the simulated Hayes modem and weather service on a new
// pseudo-terminal or on a TCP port of 127.0.0.1, for runs of the real program
// against a line that behaves like a modem.
//
//   nimbrel-sim [--tcp PORT] [--options OPTS] [--once] [--verbose] DIR[?OPTS]
//
// On a pty the program cannot signal DTR (the modem-line ioctls fail there),
// so the slave being closed counts as DTR low: the modem hangs up, and DTR
// comes back when the slave is opened again. Over TCP the connection is the
// cable: the program closing it is DTR low, the next connection DTR high. The
// modem and its list of dial outcomes live on across reopens and connections.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/real_clock.h"
#include "sim/modem.h"
#include "sim/options.h"
#include "sim/trace.h"

namespace {

using namespace nimbrel;

constexpr double kHupPollReal = 0.05;     // real seconds between looks at a closed pty
constexpr double kOnceLinger = 2.0;       // program seconds closed before --once ends

struct Args {
    bool tcp = false;
    int port = 0;
    bool once = false;
    bool verbose = false;
    std::string spec;
    std::string options;
};

void usage() {
    std::fprintf(stderr,
                 "usage: nimbrel-sim [--tcp PORT] [--options OPTS] [--once] [--verbose] DIR[?OPTS]\n"
                 "  serves the simulated modem on a new pty (prints its path) or on\n"
                 "  127.0.0.1:PORT (0: any free port, printed); see sim/README.md\n");
}

bool parse_args(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--tcp") {
            if (!value(v)) return false;
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || p < 0 || p > 65535) return false;
            a.tcp = true;
            a.port = static_cast<int>(p);
        } else if (arg == "--options") {
            if (!value(a.options)) return false;
        } else if (arg == "--once") {
            a.once = true;
        } else if (arg == "--verbose") {
            a.verbose = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else if (a.spec.empty()) {
            a.spec = arg;
        } else {
            return false;
        }
    }
    return !a.spec.empty();
}


short poll_now(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
}

/// The line the modem is served on: a pty master or, over TCP, the current
/// connection (with the listening socket).
class Link {
public:
    virtual ~Link() = default;
    /// Looks whether the program is there (pty slave open, a connection).
    virtual bool poll_up() = 0;
    virtual int fd() const = 0;
    /// After a wait: takes input; false when the line went down.
    virtual bool read_into(std::string& in) = 0;
    /// Writes what the line takes; false when the line went down.
    virtual bool write_from(std::string& out) = 0;
    /// Source to wait on while the line is down; ready_at for a pty's polling.
    virtual WaitSource down_source(double now, double scale) const = 0;
};

class PtyLink final : public Link {
public:
    PtyLink() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error(std::string{"cannot make a pty: "} + std::strerror(errno));
        // Raw both ways, so that the line discipline changes no byte before
        // the program sets its own line settings.
        termios t{};
        if (tcgetattr(master_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(master_, TCSANOW, &t);
        }
        path_ = ptsname(master_);
    }
    ~PtyLink() override { ::close(master_); }
    const std::string& path() const { return path_; }

    bool poll_up() override { return (poll_now(master_, POLLIN) & POLLHUP) == 0; }
    int fd() const override { return master_; }
    bool read_into(std::string& in) override {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                in.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;   // EIO: the slave was closed
        }
    }
    bool write_from(std::string& out) override {
        while (!out.empty()) {
            ssize_t n = ::write(master_, out.data(), out.size());
            if (n > 0) {
                out.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;
        }
        return true;
    }
    WaitSource down_source(double now, double scale) const override {
        // A master without a slave reports POLLHUP at once, so it cannot be
        // waited on: look again a little later.
        WaitSource s;
        s.ready_at = now + kHupPollReal / scale;
        return s;
    }

private:
    int master_ = -1;
    std::string path_;
};

class TcpLink final : public Link {
public:
    explicit TcpLink(int port) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listen_ < 0) throw std::runtime_error(std::string{"socket: "} + std::strerror(errno));
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 4) != 0)
            throw std::runtime_error("127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~TcpLink() override {
        if (conn_ >= 0) ::close(conn_);
        ::close(listen_);
    }
    int port() const { return port_; }

    bool poll_up() override {
        if (conn_ >= 0) return true;
        conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return conn_ >= 0;
    }
    int fd() const override { return conn_; }
    bool read_into(std::string& in) override {
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
            if (n > 0) {
                in.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            drop();
            return false;
        }
    }
    bool write_from(std::string& out) override {
        while (!out.empty()) {
            ssize_t n = ::send(conn_, out.data(), out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            drop();
            return false;
        }
        return true;
    }
    WaitSource down_source(double, double) const override { return WaitSource{listen_}; }

private:
    void drop() {
        ::close(conn_);
        conn_ = -1;
    }
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

void log_trace(sim::Trace& trace, bool verbose) {
    if (verbose)
        for (const std::string& e : trace.events) std::fprintf(stderr, "nimbrel-sim: %s\n", e.c_str());
    trace.events.clear();
    trace.from_program.clear();
    trace.to_program.clear();
}

int serve(Link& link, sim::Options options, const Args& args) {
    RealClock clock;
    sim::Trace trace;
    sim::Modem modem{std::move(options), 0, &trace};
    modem.set_dtr(clock.now(), false);
    bool up = false;
    bool had_call = false;
    double down_since = clock.now();
    std::string in, out;
    while (stop_signal() == 0) {
        const double now = clock.now();
        if (!up && link.poll_up()) {
            up = true;
            modem.set_dtr(now, true);
        }
        if (up) {
            in.clear();
            bool still = link.read_into(in);
            if (!in.empty()) modem.receive(now, in);
            out += modem.take(now);
            if (still) still = link.write_from(out);
            if (still && poll_now(link.fd(), POLLIN) & POLLHUP) still = false;
            if (!still) {
                up = false;
                down_since = now;
                out.clear();
                modem.set_dtr(now, false);
            }
        } else {
            modem.take(now);   // nobody listens: the bytes are lost
        }
        if (modem.state() == sim::Modem::State::Online) had_call = true;
        log_trace(trace, args.verbose);
        double until = modem.next_event();
        if (args.once && had_call && !up) {
            if (now >= down_since + kOnceLinger) break;
            until = std::min(until, down_since + kOnceLinger);
        }
        std::vector<WaitSource> sources;
        if (up) {
            sources.push_back(WaitSource{link.fd()});
            if (!out.empty()) sources.push_back(WaitSource{link.fd(), POLLOUT});
        } else {
            sources.push_back(link.down_source(now, clock.scale()));
        }
        clock.wait(until, sources);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!parse_args(argc, argv, args)) {
        usage();
        return 2;
    }
    sim::Options options;
    try {
        options = sim::parse_spec(args.spec);
        sim::apply_options(args.options, options);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "nimbrel-sim: %s\n", e.what());
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(options.dir, ec)) {
        std::fprintf(stderr, "nimbrel-sim: %s: not a folder\n", options.dir.c_str());
        return 2;
    }
    install_stop_signals();
    try {
        if (args.tcp) {
            TcpLink link{args.port};
            std::printf("%d\n", link.port());
            std::fflush(stdout);
            return serve(link, std::move(options), args);
        }
        PtyLink link;
        std::printf("%s\n", link.path().c_str());
        std::fflush(stdout);
        return serve(link, std::move(options), args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbrel-sim: %s\n", e.what());
        return 1;
    }
}
