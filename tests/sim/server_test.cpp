// nimbrel-sim as the program meets it: on a pty (the slave's close is DTR
// low, a reopen is served again) and on TCP (a closed connection is DTR low;
// --once ends after the first call). Real processes and descriptors; the
// simulator's clock runs a hundred times fast, and every wait is a poll on a
// descriptor with a generous limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/golden.h"

extern char** environ;

namespace nimbrel::testing {
namespace {

#ifdef NIMBREL_SIM_BIN
constexpr const char* kSimBin = NIMBREL_SIM_BIN;
#else
constexpr const char* kSimBin = nullptr;
#endif

class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> env{"NIMBREL_TIME_SCALE=0.01"};
        for (char** e = environ; *e; ++e)
            if (std::string_view{*e}.rfind("NIMBREL_TIME_SCALE=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> argv{const_cast<char*>(kSimBin)}, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, kSimBin, &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        out_ = out[0];
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    /// The first line on stdout (the pty's path, the port).
    std::string first_line() {
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1) return line;
            line += c;
        }
        line.pop_back();
        return line;
    }
    /// Waits for the process to end (its stdout closes); the exit status or -1.
    int wait_exit(int limit_ms) {
        char buf[256];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, limit_ms) <= 0) return -1;
            if (::read(out_, buf, sizeof buf) <= 0) break;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

/// Reads from fd until the text read ends with marker (or holds it), or the
/// limit passes.
std::string read_until(int fd, std::string_view marker, int limit_ms = 10000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (got.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

void send(int fd, std::string_view text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

int open_slave(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int connect_tcp(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SimServer, ServesAPtyAndTakesItsCloseForDtrLow) {
    if (!kSimBin) GTEST_SKIP() << "built without the path of nimbrel-sim";
    SimProcess sim{{"--options", "rings=1", source_path("examples/forecasts")}};
    const std::string path = sim.first_line();
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;

    int fd = open_slave(path);
    ASSERT_GE(fd, 0);
    send(fd, "ATZ\r");
    EXPECT_EQ(read_until(fd, "OK\r\n"), "ATZ\r\r\nOK\r\n");
    ::close(fd);

    // Reopened: served again, and the modem is the same one.
    fd = open_slave(path);
    ASSERT_GE(fd, 0);
    send(fd, "ATDT5550199\r");
    std::string got = read_until(fd, "continue >");
    EXPECT_NE(got.find("\r\nRINGING\r\n\r\nCONNECT 9600\r\n"), std::string::npos) << got;
    send(fd, "\r");
    EXPECT_TRUE(read_until(fd, "(tm) >").ends_with("\r\n\r\nStratovell (tm) >"));
    send(fd, "WXGET NOWDMX\r");
    got = read_until(fd, "(tm) >");
    EXPECT_TRUE(got.starts_with("WXGET NOWDMX\r\n")) << got;
    EXPECT_NE(got.find("\r\n$$\r\n\r\nFAB\r\nStratovell (tm) product NOWDMX"), std::string::npos);

    // Closed in the middle of an answer: the call is gone when it reopens.
    send(fd, "WXGET CWFLOX\r");
    read_until(fd, "CWFLOX\r\n");
    ::close(fd);
    fd = open_slave(path);    // at once, as the program's hang-up does
    ASSERT_GE(fd, 0);
    send(fd, "AT\r");
    got = read_until(fd, "OK\r\n");
    EXPECT_TRUE(got.ends_with("AT\r\r\nOK\r\n")) << got;
    EXPECT_EQ(got.find("Stratovell"), std::string::npos) << got;
    ::close(fd);

    kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.wait_exit(10000), 0);
}

// Two openers closing at once leave one close event (the kernel merges the
// second into the first): the line is down all the same, the simulator
// sleeps and a stop signal ends it.
TEST(SimServer, TwoOpenersClosingTogetherLeaveTheLineDown) {
    if (!kSimBin) GTEST_SKIP() << "built without the path of nimbrel-sim";
    SimProcess sim{{source_path("examples/forecasts")}};
    const std::string path = sim.first_line();
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;

    const int first = open_slave(path);
    ASSERT_GE(first, 0);
    send(first, "AT\r");
    EXPECT_TRUE(read_until(first, "OK\r\n").ends_with("OK\r\n"));
    const int second = open_slave(path);
    ASSERT_GE(second, 0);
    poll(nullptr, 0, 300);   // the second open is taken as its own event
    ::close(first);
    ::close(second);
    poll(nullptr, 0, 300);

    // Served again on the next open.
    const int again = open_slave(path);
    ASSERT_GE(again, 0);
    send(again, "AT\r");
    EXPECT_TRUE(read_until(again, "OK\r\n").ends_with("AT\r\r\nOK\r\n"));
    ::close(again);
    poll(nullptr, 0, 300);

    kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.wait_exit(5000), 0);
}

TEST(SimServer, ServesTcpConnectionsOneAfterAnotherAndEndsWithOnce) {
    if (!kSimBin) GTEST_SKIP() << "built without the path of nimbrel-sim";
    SimProcess sim{{"--tcp", "0", "--once", "--options", "attempts=busy,connect@0",
                    source_path("examples/forecasts")}};
    const int port = std::stoi("0" + sim.first_line());
    ASSERT_GT(port, 0);

    int fd = connect_tcp(port);
    ASSERT_GE(fd, 0);
    send(fd, "ATDT1\r");
    EXPECT_EQ(read_until(fd, "BUSY\r\n"), "ATDT1\r\r\nBUSY\r\n");
    ::close(fd);   // DTR low; the next connection is DTR high on the same modem

    fd = connect_tcp(port);
    ASSERT_GE(fd, 0);
    send(fd, "ATDT1\r");
    EXPECT_EQ(read_until(fd, "continue >").substr(0, 24), "ATDT1\r\r\nCONNECT 9600\r\n\r\n");
    send(fd, "\r");
    read_until(fd, "(tm) >");
    send(fd, "BYE\r");
    EXPECT_TRUE(read_until(fd, "NO CARRIER\r\n").ends_with("Goodbye!\r\n\r\nNO CARRIER\r\n"));
    ::close(fd);
    EXPECT_EQ(sim.wait_exit(10000), 0);    // --once: the call is over and the line closed
}

}  // namespace
}  // namespace nimbrel::testing
