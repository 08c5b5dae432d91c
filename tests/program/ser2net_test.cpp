// The RFC 2217 port against the real network serial server, ser2net, started
// here with a configuration of its own on a free port of 127.0.0.1 (never
// the system's service). In front of one side of a socat pty pair, the port
// is driven from here and the other side shows what reached the line; in
// front of nimbrel-sim's pty, the real program runs its whole job through it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "connection/rfc2217_port.h"
#include "console/errors.h"
#include "tests/program/config_file.h"
#include "tests/program/process.h"
#include "tests/support/golden.h"
#include "tests/support/real_console.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// A program of the system's, looked for where Debian puts it.
std::string find_program(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        std::string path = std::string{dir} + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Sleeps in steps of a few milliseconds until done() holds; false after `seconds`.
template <typename Done>
bool poll_until(Done done, double seconds = 5.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The TCP port process pid listens on, from its sockets in /proc.
std::string listening_port(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = ::opendir(fd_dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            char target[256];
            const ssize_t n = ::readlink((fd_dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string link{target, static_cast<std::size_t>(n)};
            if (link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
        }
        ::closedir(d);
    }
    std::ifstream tcp{"/proc/net/tcp"};
    std::string line;
    std::getline(tcp, line);   // the heading
    while (std::getline(tcp, line)) {
        std::istringstream fields{line};
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (state == "0A" && inodes.count(inode) != 0)
            return std::to_string(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return {};
}

// ser2net serving device on an accepter of its own on 127.0.0.1, any free
// port, with its log in dir/ser2net.log. Stopped when this goes.
class Ser2net {
public:
    Ser2net(const std::string& dir, const std::string& device,
            const std::string& accepter = "telnet(rfc2217)", const std::string& line = "9600n81") {
        const std::string program = find_program("ser2net");
        if (program.empty()) {
            ADD_FAILURE() << "ser2net is not installed (scripts/ensure-deps.sh installs it)";
            return;
        }
        // A serial port as a modem needs it: no "local" (carrier detect
        // counts), no "hangup-when-done" (DTR stays up after the close).
        const std::string yaml = dir + "/ser2net.yaml";
        testing::write_file(yaml, "%YAML 1.1\n---\nconnection: &modem\n  accepter: " + accepter +
                                      ",tcp,127.0.0.1,0\n  connector: serialdev," + device + "," + line +
                                      "\n");
        const std::string pid_file = dir + "/ser2net.pid";
        // No UUCP lock (-u): the tests share /var/lock with the program's own lock tests.
        process_.emplace("/bin/sh", std::vector<std::string>{
                                        "-c", "exec " + program + " -n -u -c " + quoted(yaml) + " -P " +
                                                  quoted(pid_file) + " 2>>" + quoted(dir + "/ser2net.log")});
        poll_until([&] {
            std::ifstream in{pid_file};
            pid_t pid = 0;
            if (in >> pid) port_ = listening_port(pid);
            return !port_.empty();
        });
        EXPECT_FALSE(port_.empty()) << "ser2net did not come up; see " << dir << "/ser2net.log";
    }
    const std::string& port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + port_; }

private:
    std::optional<testing::BackgroundProcess> process_;
    std::string port_;
};

// ---- the port against ser2net, in front of a socat pty pair -------------------------------

// Two ptys joined by socat: ser2net serves line(), the test is at far().
class PtyPair {
public:
    explicit PtyPair(const std::string& dir) : line_{dir + "/line"}, far_{dir + "/far"} {
        const std::string socat = find_program("socat");
        if (socat.empty()) {
            ADD_FAILURE() << "socat is not installed (scripts/ensure-deps.sh installs it)";
            return;
        }
        process_.emplace(
            socat, std::vector<std::string>{"pty,raw,echo=0,link=" + line_, "pty,raw,echo=0,link=" + far_});
        EXPECT_TRUE(poll_until([&] { return fs::exists(line_) && fs::exists(far_); }));
        far_fd_ = ::open(far_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        line_fd_ = ::open(line_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(far_fd_, 0);
        EXPECT_GE(line_fd_, 0);
    }
    ~PtyPair() {
        if (far_fd_ >= 0) ::close(far_fd_);
        if (line_fd_ >= 0) ::close(line_fd_);
    }
    const std::string& line() const { return line_; }
    /// The line's settings, as ser2net left them (a descriptor held throughout).
    termios settings() const {
        termios t{};
        ::tcgetattr(line_fd_, &t);
        return t;
    }
    /// What arrived at the far side: count bytes, or what came within 5 seconds.
    std::string receive(std::size_t count) const {
        std::string got;
        char buf[4096];
        poll_until([&] {
            const ssize_t n = ::read(far_fd_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            return got.size() >= count;
        });
        return got;
    }
    void send(std::string_view bytes) const {
        EXPECT_EQ(::write(far_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    std::string line_, far_;
    std::optional<testing::BackgroundProcess> process_;
    int far_fd_ = -1, line_fd_ = -1;
};

class Ser2netPort : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing::make_temp_dir("ser2net"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::unique_ptr<Rfc2217Port> open(const Ser2net& server, long baud, Rfc2217Options options = {}) {
        return std::make_unique<Rfc2217Port>(rc.con, rc.con, "127.0.0.1", server.port(), baud, options);
    }
    std::string dir_;
    testing::RealConsole rc;
};

TEST_F(Ser2netPort, SetsTheLineAsAsked) {
    struct Case {
        long baud;
        bool rts_cts;
        speed_t speed;
    };
    const Case cases[] = {
        {300, false, B300}, {2400, false, B2400}, {19200, true, B19200}, {115200, false, B115200}};
    PtyPair pair{dir_};
    // ser2net opens the line at 7E2 4800: the port makes it 8N1 at the rate.
    Ser2net server{dir_, pair.line(), "telnet(rfc2217)", "4800e72"};
    ASSERT_FALSE(server.port().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        Rfc2217Options options;
        options.rts_cts = c.rts_cts;
        auto port = open(server, c.baud, options);
        // ser2net applies the settings one after another: wait for the last.
        poll_until([&] {
            const termios t = pair.settings();
            return cfgetospeed(&t) == c.speed && ((t.c_cflag & CRTSCTS) != 0) == c.rts_cts;
        });
        const termios t = pair.settings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rts_cts);
        EXPECT_EQ(t.c_cflag & CLOCAL, 0u) << "carrier detect counts";
        EXPECT_TRUE(rc.con.diagnostics().empty()) << rc.con.diagnostics().front();
        port->close();
    }
}

TEST_F(Ser2netPort, Carries255BothWays) {
    PtyPair pair{dir_};
    Ser2net server{dir_, pair.line()};
    ASSERT_FALSE(server.port().empty());
    auto port = open(server, 9600);
    std::string all;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::size_t sent = 0;
    while (sent < all.size()) sent += port->write_some(std::string_view{all}.substr(sent));
    EXPECT_EQ(pair.receive(all.size()), all);

    pair.send(all);
    std::string got;
    rc.con.add_pump(*port);
    EXPECT_TRUE(rc.wait_until([&] {
        while (port->available() > 0) got += static_cast<char>(port->read_byte());
        return got.size() >= all.size();
    }));
    rc.con.remove_pump(*port);
    EXPECT_EQ(got, all);
    EXPECT_TRUE(port->carrier());   // ser2net on a pty never reports carrier detect on
}

// The hang-up closes the port and opens it again at once. ser2net serves one
// connection at a time and refuses the next ("Port already in use") while it
// still tears the last one down; the close waits until it has.
TEST_F(Ser2netPort, AnOpenRightAfterACloseFindsTheServerFree) {
    PtyPair pair{dir_};
    Ser2net server{dir_, pair.line()};
    ASSERT_FALSE(server.port().empty());
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        auto port = open(server, 9600);
        port->flush_input();
        port->set_dtr(false);
        port->close();
        ASSERT_TRUE(rc.con.diagnostics().empty()) << rc.con.diagnostics().front();
    }
}

TEST_F(Ser2netPort, AServerWithoutTheOptionIsRefusedWithOneLine) {
    PtyPair pair{dir_};
    Ser2net server{dir_, pair.line(), "telnet"};
    ASSERT_FALSE(server.port().empty());
    try {
        auto port = open(server, 9600);
        ADD_FAILURE() << "opened";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        EXPECT_EQ(std::string{e.what()}, "rfc2217:" + server.address() +
                                             ": the server refused the COM-PORT-OPTION; the server does not "
                                             "speak RFC 2217 (use tcp:" +
                                             server.address() + " for a raw TCP port)");
    }
    EXPECT_TRUE(rc.con.diagnostics().empty());
}

// ---- the whole program through ser2net, in front of nimbrel-sim ----------------------------

class Ser2netRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("ser2net-run");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        testing::write_file(dir_ + "/W.CMD",
                            "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
                            "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // nimbrel-sim on a new pty with its log (--verbose) in dir/sim.log.
    std::unique_ptr<testing::BackgroundProcess> start_sim(const std::string& options,
                                                          const std::string& scale) {
        std::string command = "exec " + quoted(NIMBREL_SIM_BIN) + " --verbose";
        if (!options.empty()) command += " --options " + quoted(options);
        command += " " + quoted(dir_ + "/forecasts") + " 2>" + quoted(dir_ + "/sim.log");
        auto sim = std::make_unique<testing::BackgroundProcess>(
            "/bin/sh", std::vector<std::string>{"-c", command},
            std::map<std::string, std::string>{{"NIMBREL_TIME_SCALE", scale}});
        pty_ = sim->first_line();
        EXPECT_EQ(pty_.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty_;
        return sim;
    }
    testing::ProcessResult run(const std::string& device, const std::string& baud = "9600",
                               const std::string& scale = "0.02", std::vector<std::string> args = {},
                               const std::string& extra_settings = "") {
        testing::write_test_config(dir_ + "/Q.INI", device, baud);
        if (!extra_settings.empty())
            testing::write_file(dir_ + "/Q.INI", testing::read_file(dir_ + "/Q.INI") + extra_settings);
        args.push_back("INI=Q.INI");
        return testing::run_process(
            NIMBREL_BIN, args, dir_,
            {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", scale}, {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt"}},
            120);
    }
    void expect_golden_bulletins() {
        for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
            EXPECT_TRUE(
                testing::matches_golden(std::string{"run/"} + name, testing::read_file(dir_ + "/" + name)))
                << name;
        EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
    }

    std::string dir_;
    std::string pty_;
};

// The same bulletins as the run on a local pty (WholeRun.SimulatorOnAPseudoTerminal),
// and the same session as the modem sees it: each open of the port is a
// connection and each connection an open of the pty, which the modem takes
// for DTR, so its log of commands and DTR changes is that of a local pty.
TEST_F(Ser2netRun, AWholeRunIsThatOfALocalPty) {
    std::string local_log;
    {
        auto sim = start_sim("", "0.02");
        auto r = run(pty_);
        ASSERT_EQ(r.exit_code, 0);
        sim.reset();
        local_log = testing::read_file(dir_ + "/sim.log");
    }
    auto sim = start_sim("", "0.02");
    Ser2net server{dir_, pty_};
    ASSERT_FALSE(server.port().empty());
    auto r = run("rfc2217:" + server.address());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_golden_bulletins();
    sim.reset();
    const std::string log = testing::read_file(dir_ + "/sim.log");
    EXPECT_NE(log.find("command WXGET CWFAFG"), std::string::npos) << log;
    EXPECT_EQ(log, local_log);
}

TEST_F(Ser2netRun, WeatherBaudAndFlowAreTheLineOnThePty) {
    auto sim = start_sim("", "0.02");
    // ser2net opens the pty at 9600 without flow control; the run asks for
    // 19200 with RTS/CTS. The line is looked at through one descriptor held
    // from before the run to after it: the simulator takes each open and
    // close of the pty for DTR.
    const int watcher = ::open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    Ser2net server{dir_, pty_};
    ASSERT_FALSE(server.port().empty());
    std::set<speed_t> seen;
    bool rts_cts_seen = false;
    std::atomic<bool> done{false};
    testing::ProcessResult r;
    std::thread runner{[&] {
        r = run("rfc2217:" + server.address(), "19200", "0.02", {}, "comport2 flow=rtscts\r\n");
        done = true;
    }};
    while (!done) {
        termios t{};
        if (::tcgetattr(watcher, &t) == 0) {
            seen.insert(cfgetospeed(&t));
            rts_cts_seen = rts_cts_seen || (t.c_cflag & CRTSCTS) != 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    ::close(watcher);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(seen.count(B19200), 1u);
    EXPECT_TRUE(rts_cts_seen) << "comport2 flow=rtscts reached the line";
    EXPECT_TRUE(fs::exists(dir_ + "/LOXCWF.ANS"));
}

// The service drops the call in the first capture. A pty has no carrier
// line: on a local pty the call is known lost when the modem's side of the
// pty goes (nimbrel-sim is stopped as soon as it has dropped the call);
// through ser2net, when the connection goes (ser2net is stopped then). Both
// end the call through the carrier watch, the same way. (ser2net itself
// closes the connection when the pty's other side goes, but not always at
// once when the machine is busy, so the test does not rely on it.)
TEST_F(Ser2netRun, ACarrierDropInTheCaptureEndsTheCallAsOnALocalPty) {
    struct Outcome {
        int exit_code;
        std::string err, panel, work;
    };
    // The session screen's panel and the error box over it: the rows above
    // the capture window, whose last lines depend on how much came in.
    const auto panel = [](const std::string& dump) {
        std::size_t end = 0;
        for (int row = 0; row < 16 && end != std::string::npos; ++row) end = dump.find('\n', end + 1);
        return dump.substr(0, end);
    };
    // The modem's "NO CARRIER" after the dropped call may or may not be read
    // before the line goes.
    const auto without_no_carrier = [](std::string work) {
        if (const std::size_t at = work.rfind("\r\nNO CARRIER\r\n"); at != std::string::npos) work.resize(at);
        return work;
    };
    const auto drop = [&](bool through_ser2net) {
        fs::remove(dir_ + "/LOXCWF.TMP");
        fs::remove(dir_ + "/ERROR.LOG");
        auto sim = start_sim("drop=1", "0.05");
        std::optional<Ser2net> server;
        std::string device = pty_;
        if (through_ser2net) {
            server.emplace(dir_, pty_);
            device = "rfc2217:" + server->address();
        }
        std::thread stopper{[&] {
            poll_until(
                [&] {
                    std::ifstream log{dir_ + "/sim.log"};
                    std::stringstream text;
                    text << log.rdbuf();
                    return text.str().find("carrier lost") != std::string::npos;
                },
                60);
            // What came before the drop is read before the line goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (through_ser2net)
                server.reset();
            else
                sim.reset();
        }};
        auto r = run(device, "9600", "0.05", {"--exit-status"});
        stopper.join();
        const std::string work =
            fs::exists(dir_ + "/LOXCWF.TMP") ? testing::read_file(dir_ + "/LOXCWF.TMP") : "";
        return Outcome{r.exit_code, r.err, panel(testing::read_file(dir_ + "/screen.txt")),
                       without_no_carrier(work)};
    };
    const Outcome local = drop(false);
    const Outcome remote = drop(true);
    EXPECT_EQ(local.exit_code, 1);
    EXPECT_EQ(remote.exit_code, 1);
    // The carrier-loss handler hangs up, and opening the port again fails
    // as the line is gone: the same ending, each naming its own port.
    const std::string ending = "nimbrel: error 68 (Device unavailable) in done";
    EXPECT_EQ(local.err.rfind(ending, 0), 0u) << local.err;
    EXPECT_EQ(remote.err.rfind(ending, 0), 0u) << remote.err;
    EXPECT_NE(remote.err.find("rfc2217:"), std::string::npos) << remote.err;
    EXPECT_EQ(remote.panel, local.panel);
    EXPECT_NE(remote.panel.find("Receiving Los Angeles Coastal Waters"), std::string::npos) << remote.panel;
    EXPECT_EQ(remote.work, local.work);
    EXPECT_EQ(remote.work.rfind("WXGET CWFLOX\r\n", 0), 0u);
    EXPECT_EQ(remote.work.find("Session: "), std::string::npos) << "a part of the capture, not all of it";
    EXPECT_GT(remote.work.size(), 1000u);
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
}

}   // namespace
}   // namespace nimbrel
