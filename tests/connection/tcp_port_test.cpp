// TcpPort against a listening socket of the test's own on 127.0.0.1. These
// tests wait on real descriptors, so they use the real clock, with short
// bounded waits.
#include "connection/tcp_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "console/errors.h"
#include "console/real_clock.h"
#include "tests/support/real_console.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::RealConsole;

// A listening socket on an ephemeral port of 127.0.0.1.
struct Listener {
    int fd = -1;
    // Stays empty when any step of the constructor fails, which SetUp turns into a failed test.
    std::string port;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays zero, so bind picks a free port and getsockname reads back which; that
        // lets tests run side by side.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = std::to_string(ntohs(a.sin_port));
    }
    ~Listener() { ::close(fd); }
    // The next connection, or -1 when none comes within a second.
    int accept() const {
        // Polls first, so that a port that does not connect fails the test with -1 instead of
        // blocking it in accept4. The caller owns the descriptor that comes back and must close
        // it.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    bool pending() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
};

// Reads from a peer socket until count bytes came, it closed, or a second passed.
std::string receive(int fd, std::size_t count) {
    // May return more than count, as one read takes up to 4096 bytes, and less when the peer
    // closes or goes quiet. Callers compare the whole text, so either shows.
    std::string got;
    char buf[4096];
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

bool peer_sees_eof(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    char c;
    // Only a read of 0 is an end of file; a byte still waiting would give 1 and count as not
    // closed.
    return ::read(fd, &c, 1) == 0;
}

struct TcpPortTest : ::testing::Test {
    RealConsole rc;
    Listener listener;
    void SetUp() override { ASSERT_FALSE(listener.port.empty()); }
    std::string read_all(SerialPort& port) {
        // Takes what is there now without waiting for more, so callers that expect more repeat it
        // inside wait_until.
        std::string got;
        while (port.available() > 0) got += static_cast<char>(port.read_byte());
        return got;
    }
};

TEST_F(TcpPortTest, CarriesBytesBothWays) {
    TcpPort port{rc.con, "127.0.0.1", listener.port};
    EXPECT_EQ(port.name(), "tcp:127.0.0.1:" + listener.port);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), 256);
    std::string got;
    ASSERT_TRUE(rc.wait_until([&] {
        got += read_all(port);
        return got.size() >= bytes.size();
    }));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(port.write_some(bytes), bytes.size());
    EXPECT_EQ(receive(peer, bytes.size()), bytes);
    EXPECT_TRUE(port.carrier());
    ::close(peer);
}

TEST_F(TcpPortTest, DtrLowHangsUpAndDiscardsDtrHighConnectsAgain) {
    TcpPort port{rc.con, "127.0.0.1", listener.port};
    const int first = listener.accept();
    ASSERT_GE(first, 0);
    ASSERT_EQ(::write(first, "RING", 4), 4);
    ASSERT_TRUE(rc.wait_until([&] { return port.available() == 4; }));

    port.set_dtr(false);
    EXPECT_TRUE(peer_sees_eof(first));
    EXPECT_FALSE(port.connected());
    EXPECT_EQ(port.available(), 0u);             // what was received went with the line
    EXPECT_EQ(port.write_some("ATH0\r"), 5u);    // discarded, no error
    EXPECT_TRUE(port.carrier());                 // our own hang-up is no carrier loss
    EXPECT_EQ(port.source().fd, -1);
    EXPECT_FALSE(listener.pending());            // nothing reconnected behind our back
    ::close(first);

    port.set_dtr(true);
    const int second = listener.accept();
    ASSERT_GE(second, 0);
    EXPECT_EQ(port.write_some("AT\r"), 3u);
    EXPECT_EQ(receive(second, 3), "AT\r");       // the discarded text never arrives
    ::close(second);
}

TEST_F(TcpPortTest, ThePeerClosingIsACarrierLoss) {
    TcpPort port{rc.con, "127.0.0.1", listener.port};
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::write(peer, "BYE", 3), 3);
    ::close(peer);
    rc.con.add_pump(port);
    EXPECT_TRUE(rc.wait_until([&] {
        port.pump();
        return !port.carrier();
    }));
    rc.con.remove_pump(port);
    EXPECT_EQ(read_all(port), "BYE");            // what came before the close stays readable
    EXPECT_EQ(port.write_some("x"), 1u);
    EXPECT_EQ(port.source().fd, -1);
}

TEST_F(TcpPortTest, SerialRecordsThePeerClosingOnlyWithWatchTwo) {
    for (bool watch : {false, true}) {
        SCOPED_TRACE(watch);
        Serial serial{rc.con, [&](long) { return std::make_unique<TcpPort>(rc.con, "127.0.0.1", listener.port); }};
        serial.ComOpen({9600, false});
        serial.ComSetCarrierWatch(watch);
        const int peer = listener.accept();
        ASSERT_GE(peer, 0);

        // Our own DTR drop is never a carrier loss.
        serial.ComSetDtr(0);
        EXPECT_EQ(serial.ComCharsWaiting(), 0);
        serial.ComSendText("ATH0\r");
        EXPECT_FALSE(serial.notification());
        ::close(peer);
        serial.ComSetDtr(1);
        const int again = listener.accept();
        ASSERT_GE(again, 0);

        ::close(again);
        rc.wait_until([&] { return !serial.port()->carrier(); }, 2.0);
        EXPECT_EQ(serial.ComCharsWaiting(), 0);
        serial.ComSendText("AT\r");
        EXPECT_EQ(serial.notification(), watch);
        serial.ComClose();
    }
}

TEST_F(TcpPortTest, ARefusedConnectionIsOneClearLine) {
    std::string closed_port;
    {
        Listener gone;
        closed_port = gone.port;
    }   // nobody listens there now
    try {
        TcpPort port{rc.con, "127.0.0.1", closed_port};
        FAIL() << "connected to nobody";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        EXPECT_STREQ(e.what(), ("tcp:127.0.0.1:" + closed_port + ": cannot connect: Connection refused").c_str());
    }
    EXPECT_TRUE(rc.con.diagnostics().empty());   // the error's catcher says it
}

TEST_F(TcpPortTest, AConnectionThatIsNeverAnsweredTimesOut) {
    // A listener whose queue is full drops further connection requests.
    Listener full;
    ASSERT_EQ(::listen(full.fd, 0), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(full.port)));
    int fillers[3];
    for (int& f : fillers) {
        f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Non-blocking: each connect fills the backlog in the background.
        (void)::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    const double start = rc.clock.now();
    try {
        TcpPort port{rc.con, "127.0.0.1", full.port, 0.3};
        ADD_FAILURE() << "connected to a full queue";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        const double took = rc.clock.now() - start;
        EXPECT_GE(took, 0.3);
        EXPECT_LT(took, 2.0);
        EXPECT_STREQ(e.what(), ("tcp:127.0.0.1:" + full.port + ": cannot connect: Connection timed out").c_str());
    }
    for (int f : fillers) ::close(f);
}

}  // namespace
}  // namespace nimbrel
