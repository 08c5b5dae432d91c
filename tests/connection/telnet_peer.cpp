/*
 * Runs a small TCP server on its own thread that plays the far end of a telnet line for tests. The
 * test's thread queues bytes or a close request under the mutex and wakes the server through a
 * pipe; the server polls that pipe, the listening socket and the open connections in one loop.
 * What arrives is logged as raw bytes and then answered as the chosen behaviour says. Connections
 * stay in the list after they close, so their logs remain readable until the peer is destroyed.
 * Helpers turn telnet bytes into readable strings for comparison.
 */
#include "tests/connection/telnet_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace nimbrel::testing {

using telnet::kIac;

// Taking int lets callers list values such as 255 without a narrowing error; each is cut to one
// byte.
std::string wire(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

void Commands::negotiation(unsigned char verb, unsigned char option) {
    // Any verb other than the first three is reported as DONT.
    const char* name = verb == telnet::kWill   ? "WILL"
                       : verb == telnet::kWont ? "WONT"
                       : verb == telnet::kDo   ? "DO"
                                               : "DONT";
    commands.push_back(std::string{name} + " " + std::to_string(option));
}

void Commands::subnegotiation(unsigned char option, std::string_view params) {
    std::string text = "SB " + std::to_string(option);
    // The cast keeps bytes above 127 positive: parameters 1, 0, 0, 37, 128 for option 44 give "SB
    // 44 1 0 0 37 128".
    for (char c : params) text += " " + std::to_string(static_cast<unsigned char>(c));
    commands.push_back(text);
}

std::vector<std::string> Commands::com_port() const {
    std::vector<std::string> out;
    // An option is one byte, at most 255, so this prefix cannot match a longer option number.
    for (const std::string& c : commands)
        if (c.rfind("SB 44", 0) == 0) out.push_back(c);
    return out;
}

Commands read_commands(std::string_view bytes) {
    Commands c;
    c.feed(bytes);
    return c;
}

std::string ser2net_greeting() {
    return wire({kIac, telnet::kWill, 3, kIac, telnet::kDo, 3, kIac, telnet::kWill, 1,
                 kIac, telnet::kDont, 1, kIac, telnet::kDo, 0, kIac, telnet::kWill, 0,
                 kIac, telnet::kDo,   44});
}

// The reader is kept per connection because a telnet command may be split over two reads. A
// descriptor of -1 marks a connection that has closed and is no longer polled.
struct TelnetPeer::Connection {
    int fd = -1;
    std::string received;   // guarded by the peer's mutex
    telnet::Reader reader;
    bool closed_with = false;
};

namespace {

/// Wakes the server's thread through its pipe (a full pipe is awake already).
void wake(int fd) { [[maybe_unused]] const ssize_t written = ::write(fd, "x", 1); }

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a signal that would end the test program; the
        // rest is then dropped.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// What the peer answers to what a connection sent.
struct Answers final : telnet::Handler {
    const TelnetPeer::Behaviour& behaviour;
    std::string reply;
    explicit Answers(const TelnetPeer::Behaviour& b) : behaviour{b} {}
    void negotiation(unsigned char verb, unsigned char option) override {
        // Only the client's offer of the com port option is answered. With an offer setting other
        // than Agree or Refuse the reply stays empty, so the client hears nothing.
        if (verb != telnet::kWill || option != telnet::kComPort) return;
        using Offer = TelnetPeer::Behaviour::Offer;
        if (behaviour.offer == Offer::Agree) reply += telnet::negotiation(telnet::kDo, option);
        if (behaviour.offer == Offer::Refuse) reply += telnet::negotiation(telnet::kDont, option);
    }
    void subnegotiation(unsigned char option, std::string_view params) override {
        // The check for empty parameters must come before the first one is read as the command.
        if (option != telnet::kComPort || params.empty() || !behaviour.answer_settings) return;
        const auto command = static_cast<unsigned char>(params[0]);
        if (command < 1 || command > 4) return;   // only the line settings are answered
        // An answer carries the command's number plus 100, so command 1 is answered as 101.
        std::string answer{static_cast<char>(command + 100)};
        if (command == 1 && behaviour.rate_given) {
            const std::uint32_t r = *behaviour.rate_given;
            // The rate goes out highest byte first: 9600 is 0x2580 and is sent as 0, 0, 0x25,
            // 0x80.
            answer += wire({static_cast<int>(r >> 24 & 0xFF), static_cast<int>(r >> 16 & 0xFF),
                            static_cast<int>(r >> 8 & 0xFF), static_cast<int>(r & 0xFF)});
        } else if (command == 2 && behaviour.data_size_given) {
            answer += static_cast<char>(*behaviour.data_size_given);
        } else {
            // Without a fixed value to report, the client's own value is sent back, as if the
            // setting had been accepted.
            answer += params.substr(1);
        }
        reply += telnet::subnegotiation(option, answer);
    }
};

}   // namespace

TelnetPeer::TelnetPeer(Behaviour behaviour) : behaviour_{std::move(behaviour)} {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address names no port, so the system picks a free one and getsockname reads it back. If
    // a step fails, port_ stays empty.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_fd_, 4) == 0 &&
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = std::to_string(ntohs(a.sin_port));
    if (::pipe2(wake_, O_CLOEXEC) != 0) port_.clear();
    // Started last, since the loop uses the listening socket and the pipe from its first turn.
    thread_ = std::thread{[this] { run(); }};
}

TelnetPeer::~TelnetPeer() {
    {
        std::lock_guard lock{mutex_};
        stop_ = true;
    }
    wake(wake_[1]);
    // After the join no other thread touches the connections, so they can be closed and deleted
    // without the lock.
    thread_.join();
    for (Connection* c : connections_) {
        if (c->fd >= 0) ::close(c->fd);
        delete c;
    }
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TelnetPeer::send(std::string bytes) {
    {
        std::lock_guard lock{mutex_};
        // The bytes go to the newest connection when the server wakes. If that one is closed, or
        // there is none yet, they are dropped and not kept for a later client.
        outbox_.push_back(std::move(bytes));
    }
    wake(wake_[1]);
}

void TelnetPeer::close_connection() {
    {
        std::lock_guard lock{mutex_};
        // Bytes queued earlier still go out first, because the server empties the outbox before it
        // ends its side.
        close_newest_ = true;
    }
    wake(wake_[1]);
}

std::vector<std::string> TelnetPeer::received() const {
    std::lock_guard lock{mutex_};
    std::vector<std::string> out;
    for (const Connection* c : connections_) out.push_back(c->received);
    return out;
}

bool TelnetPeer::wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                          double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested on a copy of the logs, outside the lock, and at least once even when
    // the time allowed is 0.
    while (!done(received())) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool TelnetPeer::wait_for_bytes(std::size_t n, double seconds) const {
    // Counts raw bytes of the newest connection only, telnet commands included.
    return wait_for([n](const auto& r) { return !r.empty() && r.back().size() >= n; }, seconds);
}

void TelnetPeer::run() {
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        std::vector<Connection*> open;
        {
            std::lock_guard lock{mutex_};
            // Descriptors and connections are collected in the same order, so open[i] belongs to
            // fds[i + 2], after the pipe and the listener. The pointers stay valid without the
            // lock, as connections are deleted only after this thread has ended.
            for (Connection* c : connections_)
                if (c->fd >= 0) {
                    fds.push_back({c->fd, POLLIN, 0});
                    open.push_back(c);
                }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) {
            char sink[64];
            [[maybe_unused]] const ssize_t drained = ::read(wake_[0], sink, sizeof sink);
            std::lock_guard lock{mutex_};
            // Stopping comes before the outbox, so bytes still queued at destruction are not sent.
            if (stop_) return;
            Connection* newest = connections_.empty() ? nullptr : connections_.back();
            if (newest != nullptr && newest->fd >= 0) {
                for (const std::string& bytes : outbox_) write_all(newest->fd, bytes);
                // Our side ends; the descriptor is read until the client
                // closes too (a close with bytes unread would reset the
                // connection and could take what was sent before with it).
                if (close_newest_) ::shutdown(newest->fd, SHUT_WR);
            }
            outbox_.clear();
            close_newest_ = false;
            continue;   // the descriptors may have changed
        }
        if (fds[1].revents != 0) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Known before the greeting: the client may act on it at once.
                {
                    std::lock_guard lock{mutex_};
                    connections_.push_back(new Connection{fd, {}, {}, false});
                }
                write_all(fd, behaviour_.greeting);
            }
        }
        for (std::size_t i = 0; i < open.size(); ++i) {
            // A connection accepted in this same turn is not in open yet; it is read from the next
            // turn on.
            if (fds[i + 2].revents == 0) continue;
            Connection& c = *open[i];
            char buf[4096];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            std::lock_guard lock{mutex_};
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            c.received.append(buf, static_cast<std::size_t>(n));
            // Called with the mutex held, so answer must not lock it again.
            answer(c, {buf, static_cast<std::size_t>(n)});
        }
    }
}

void TelnetPeer::answer(Connection& c, std::string_view bytes) {
    if (behaviour_.close_with) {
        // Our side ends after the text; the descriptor stays open (and is
        // read) until the client closes too, as a close with bytes unread
        // would reset the connection and could take the text with it.
        if (!c.closed_with) {
            write_all(c.fd, *behaviour_.close_with);
            ::shutdown(c.fd, SHUT_WR);
        }
        c.closed_with = true;
        return;
    }
    Answers answers{behaviour_};
    std::string data;
    // The decoded data is not used here: only the commands matter for the reply, and an empty
    // reply sends nothing.
    c.reader.feed(bytes, data, answers);
    write_all(c.fd, answers.reply);
}

}   // namespace nimbrel::testing
