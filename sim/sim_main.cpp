// nimbrel-sim: the simulated Hayes modem and weather service on a new
// pseudo-terminal or on a TCP port of 127.0.0.1, for runs of the real program
// against a line that behaves like a modem.
//
//   nimbrel-sim [--tcp PORT] [--options OPTS] [--once] [--verbose] DIR[?OPTS]
//   nimbrel-sim [...] URL[?OPTS]          (forecasts from the web API at URL)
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
#include <sys/inotify.h>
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
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "console/real_clock.h"
#include "console/reporter.h"
#include "sim/modem.h"
#include "sim/options.h"
#include "sim/trace.h"

namespace {

using namespace nimbrel;

constexpr double kHupPollReal = 0.05;   // real seconds between looks at a closed pty
constexpr double kOnceLinger = 2.0;     // program seconds closed before --once ends
// Bytes taken from the modem and not yet written to the line: a reader that
// falls behind leaves the rest of a forecast on the modem's line, unread.
constexpr std::size_t kMostUnwritten = std::size_t{1} << 20;

struct Args {
    bool tcp = false;
    int port = 0;
    bool once = false;
    bool verbose = false;
    std::string spec;
    std::string options;
};

constexpr const char* kUsage =
    "usage: nimbrel-sim [--tcp PORT] [--options OPTS] [--once] [--verbose]\n"
    "                   DIR[?OPTS] | URL[?OPTS]\n"
    "       nimbrel-sim -h | --help | -V | --version\n";

void usage() { std::fputs(kUsage, stderr); }

void help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "\n"
        "Serves the simulated Hayes modem and weather service, answering with the\n"
        "forecast files in DIR (or today's products of the web API at URL, such as\n"
        "https://api.weather.gov, each fetched when the script asks for it), on a new\n"
        "pseudo-terminal (its path is printed: put it in \"comportN device=\") or, with\n"
        "--tcp, on 127.0.0.1:PORT (0: any free port, printed; use tcp:127.0.0.1:PORT).\n"
        "  --tcp PORT      serve on TCP instead of a pty\n"
        "  --options OPTS  scenario options, as after the ? of DIR?OPTS\n"
        "                  (attempts=busy,connect rings=N drop=K silent=K ...)\n"
        "  --once          end after the first session\n"
        "  --verbose       trace the line on stderr\n"
        "Run it with the same NIMBREL_TIME_SCALE as nimbrel: both clocks must agree.\n"
        "man nimbrel-sim lists every option.\n",
        stdout);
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
        } else if ((arg.empty() || arg[0] != '-') && a.spec.empty()) {
            a.spec = arg;
        } else {
            return false;   // an unknown option, or a second folder
        }
    }
    return !a.spec.empty();
}

short poll_now(int fd, short events) {
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    return p.revents;
}

/// The line the modem is served on: a pty master or, over TCP, the current
/// connection (with the listening socket).
class Link {
public:
    virtual ~Link() = default;
    /// The program's opens and closes since the last call, in order: true
    /// for up (DTR high), false for down.
    virtual std::vector<bool> changes() = 0;
    virtual int fd() const = 0;
    /// Takes input; false when the line went down.
    virtual bool read_into(std::string& in) = 0;
    /// Writes what the line takes; false when the line went down.
    virtual bool write_from(std::string& out) = 0;
    /// What to wait on for changes.
    virtual WaitSource change_source(double now, double scale) const = 0;
    /// The modem lost the call: tells the program where the line can (a TCP
    /// connection is closed; a pty has no carrier line to drop).
    virtual void carrier_lost() {}
};

class PtyLink final : public Link {
public:
    PtyLink() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
        // The slave's opens and closes, each one seen even when the program
        // closes and reopens at once (done() does). Without inotify the
        // master's hang-up state is looked at instead.
        notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notify_ >= 0 &&
            inotify_add_watch(notify_, path_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            ::close(notify_);
            notify_ = -1;
        }
    }
    ~PtyLink() override {
        if (notify_ >= 0) ::close(notify_);
        ::close(master_);
    }
    const std::string& path() const { return path_; }

    std::vector<bool> changes() override {
        std::vector<bool> out;
        if (notify_ < 0) {
            const bool up = (poll_now(master_, POLLIN) & POLLHUP) == 0;
            if (up != (opens_ > 0)) {
                opens_ = up ? 1 : 0;
                out.push_back(up);
            }
            return out;
        }
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = ::read(notify_, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->mask & IN_OPEN) {
                    if (opens_++ == 0) out.push_back(true);
                } else if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                    if (opens_ > 0 && --opens_ == 0) out.push_back(false);
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        // The kernel merges an event into the one before it while that is
        // unread and the same (two opens, or two closes, one after the
        // other), so the count can be off by the merged ones. A line counted
        // open while the master is hung up (no slave is open at all) is
        // down: counted open, its wait would wake at once for good. The
        // other way is left alone: a slave open while the count says none
        // is most often a reopen whose event is still to come, and
        // counting it now would count it twice.
        if (opens_ > 0 && (poll_now(master_, POLLIN) & POLLHUP) != 0) {
            opens_ = 0;
            out.push_back(false);
        }
        return out;
    }
    int fd() const override { return master_; }
    bool read_into(std::string& in) override {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                in.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            // EIO: no slave open; the change is reported by changes().
            return n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO);
        }
    }
    bool write_from(std::string& out) override {
        while (!out.empty()) {
            ssize_t n = ::write(master_, out.data(), out.size());
            if (n > 0) {
                out.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO);
        }
        return true;
    }
    WaitSource change_source(double now, double scale) const override {
        if (notify_ >= 0) return WaitSource{notify_};
        // A master without a slave reports POLLHUP at once, so it cannot be
        // waited on: look again a little later.
        WaitSource s;
        s.ready_at = now + kHupPollReal / scale;
        return s;
    }

private:
    int master_ = -1;
    int notify_ = -1;
    int opens_ = 0;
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

    std::vector<bool> changes() override {
        std::vector<bool> out;
        if (dropped_) {
            dropped_ = false;
            out.push_back(false);
        }
        if (conn_ < 0) {
            conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (conn_ >= 0) out.push_back(true);
        }
        return out;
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
    WaitSource change_source(double, double) const override {
        return conn_ < 0 ? WaitSource{listen_} : WaitSource{};
    }
    // Over raw TCP the connection is the cable, so a lost call closes it.
    void carrier_lost() override {
        if (conn_ >= 0) drop();
    }

private:
    void drop() {
        ::close(conn_);
        conn_ = -1;
        dropped_ = true;
    }
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    bool dropped_ = false;
};

class StderrReporter final : public Reporter {
public:
    void report(std::string line) override { std::fprintf(stderr, "nimbrel-sim: %s\n", line.c_str()); }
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
    bool was_online = false;
    bool lost_call = false;
    double down_since = clock.now();
    std::string in, out;
    while (stop_signal() == 0) {
        const double now = clock.now();
        // Opens and closes first: what a reopened line sends belongs to the
        // new open (a close and reopen with bytes right before the close is
        // rare; the program waits a second around its hang-ups). Again after
        // the reading and writing, which find a closed connection.
        auto apply_changes = [&] {
            for (bool change : link.changes()) {
                up = change;
                modem.set_dtr(now, up);
                if (!up) {
                    down_since = now;
                    out.clear();
                }
            }
        };
        apply_changes();
        if (up) {
            in.clear();
            link.read_into(in);
            if (!in.empty()) modem.receive(now, in);
            if (out.size() < kMostUnwritten) out += modem.take(now);
            link.write_from(out);
            apply_changes();
        }
        if (!up) modem.take(now);   // nobody listens: the bytes are lost
        const bool online = modem.state() == sim::Modem::State::Online;
        if (online) had_call = true;
        if (was_online && !online && up) lost_call = true;
        if (lost_call && (!up || (out.empty() && modem.next_event() == kNever))) {   // its last words first
            if (up) link.carrier_lost();
            lost_call = false;
            apply_changes();
        }
        was_online = online && up;
        log_trace(trace, args.verbose);
        // While the line is full, only its taking more (POLLOUT) wakes us.
        double until = out.size() < kMostUnwritten || !up ? modem.next_event() : kNever;
        if (args.once && had_call && !up) {
            if (now >= down_since + kOnceLinger) break;
            until = std::min(until, down_since + kOnceLinger);
        }
        std::vector<WaitSource> sources{link.change_source(now, clock.scale())};
        if (modem.wait_fd() >= 0) sources.push_back(WaitSource{modem.wait_fd()});
        if (up) {
            sources.push_back(WaitSource{link.fd()});
            if (!out.empty()) sources.push_back(WaitSource{link.fd(), POLLOUT});
        }
        clock.wait(until, sources);
    }
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            help();
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            std::puts("nimbrel-sim (Nimbrel build " NIMBREL_VERSION ")");
            return 0;
        }
    }
    if (const char* scale = std::getenv("NIMBREL_TIME_SCALE"); scale && *scale && !valid_time_scale(scale)) {
        std::fprintf(stderr, "nimbrel-sim: NIMBREL_TIME_SCALE=%s is not a plain number from 0.001 to 1000\n",
                     scale);
        return 2;
    }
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
    // No configuration here: the contact comes from the options or
    // NIMBREL_NWS_CONTACT, and the service's diagnostics go to stderr.
    StderrReporter to_stderr;
    sim::HostSettings host;
    host.reporter = &to_stderr;
    sim::apply_host(host, options);
    std::error_code ec;
    if (options.url.empty() && !std::filesystem::is_directory(options.dir, ec)) {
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
