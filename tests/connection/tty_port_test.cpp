// TtyPort on the slave of a pseudo-terminal; the test drives the master.
// These tests wait on real descriptors, so they use the real clock, with
// short bounded waits.
#include "connection/tty_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "console/errors.h"
#include "console/real_clock.h"
#include "tests/support/real_console.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

using testing::RealConsole;

// Runs TtyPort, and in one test Serial on top of it, against a real pseudo-terminal: Pty holds the
// master and plays the modem, while the port opens the slave by name. The fixture adds a console
// to wait with and a fresh lock folder for each test. Several tests open a second descriptor on
// the slave, because line settings belong to the terminal, not to a descriptor, and can be read
// there beside the port or after it closed. Where opening must fail, the tests catch the RunError
// and check its text. The last two tests need no device.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            char name[128];
            if (::ptsname_r(master, name, sizeof name) == 0) slave = name;
        }
    }
    ~Pty() { close_master(); }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    // Writes until all bytes are out, since one write may take only a part. The master is a
    // blocking descriptor, so with a full line this waits until the port has read some. The ASSERT
    // ends this function only, not the test that called it.
    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t n = ::write(master, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // What the port sent, read until count bytes came or a second passed.
    std::string receive(std::size_t count) const {
        std::string got;
        char buf[4096];
        while (got.size() < count) {
            // The second is counted anew for each piece, so it bounds the silence, not the whole
            // wait. A read takes whatever is there, so the result can be longer than count; on a
            // timeout, an error or the end it is shorter.
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) break;
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
};

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the name it chose over the XXXXXX, so it needs a buffer of our own that
        // can be changed, not a literal.
        std::string pattern = (fs::temp_directory_path() / "nimbrel-tty-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The text of a lock file: the pid right-aligned in ten columns and a newline. Pid 1234 gives six
// spaces, 1234 and the newline, 11 bytes.
std::string lock_text(pid_t pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
    return buf;
}

struct TtyPortTest : ::testing::Test {
    RealConsole rc;
    Pty pty;
    TempDir locks;
    // Must stay below locks: members are initialised in the order they are declared, and this one
    // reads the folder's path.
    TtyOptions options{locks.path.string()};

    // The slave's name stays empty if any step of making the pair failed. A fatal failure in SetUp
    // keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(pty.slave.empty()) << "no pseudo-terminal"; }
    // The lock is named after the last part of the device's path, so /dev/pts/3 gives LCK..3.
    fs::path lock_file() const { return locks.path / uucp_lock_name(pty.slave); }
    // Takes what the port holds now and does not wait for more, so callers add up the pieces
    // inside wait_until.
    std::string read_all(TtyPort& port) {
        std::string got;
        while (port.available() > 0) got += static_cast<char>(port.read_byte());
        return got;
    }
};

std::string all_byte_values() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

TEST_F(TtyPortTest, CarriesEveryByteValueBothWaysUnchanged) {
    TtyPort port{pty.slave, 9600, options};
    EXPECT_FALSE(port.has_modem_lines());   // a pty: no DTR, no DCD
    EXPECT_TRUE(port.carrier());

    // After the 256 values come those a terminal in its usual mode would act on: CR and LF, which
    // it may translate, ^C and ^Z, which raise signals, ^Q and ^S, which start and stop output,
    // and DEL, which erases.
    const std::string bytes = all_byte_values() + "\r\n\r\x03\x11\x13\x1a\x7f";
    pty.send(bytes);
    std::string got;
    ASSERT_TRUE(rc.wait_until([&] {
        got += read_all(port);
        return got.size() >= bytes.size();
    }));
    EXPECT_EQ(got, bytes);

    // write_some may take less than it is given, so each round goes on from the first byte not yet
    // sent.
    std::size_t sent = 0;
    while (sent < bytes.size()) sent += port.write_some(std::string_view{bytes}.substr(sent));
    EXPECT_EQ(pty.receive(bytes.size()), bytes);
}

TEST_F(TtyPortTest, MakesTheLineRawAndLocksIt) {
    TtyPort port{pty.slave, 19200, options};
    const int watcher = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(watcher, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // CSIZE is a field of several bits, so the whole mask is compared with CS8: equality means
    // eight data bits, no parity, one stop bit and no RTS/CTS all at once.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | HUPCL), static_cast<tcflag_t>(CLOCAL | CREAD | HUPCL));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    int exclusive = 0;
    ASSERT_EQ(::ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ::close(watcher);

    EXPECT_TRUE(port.lock().held());
    std::ifstream in{lock_file()};
    std::string text{std::istreambuf_iterator<char>{in}, {}};
    EXPECT_EQ(text, lock_text(::getpid()));
}

// "comportN flow=rtscts" sets the RTS/CTS handshake, at a given rate and
// with the device's own (rate 0); without it the handshake is off, even
// when the device had it on before.
TEST_F(TtyPortTest, FlowRtsCtsSetsTheHandshake) {
    // Opened before any port: a line set exclusive refuses further opens to a process without
    // privilege, but a descriptor already open goes on working. It also keeps the slave open
    // between the ports of the loop.
    const int watcher = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    auto handshake = [&] {
        termios t{};
        EXPECT_EQ(::tcgetattr(watcher, &t), 0);
        return (t.c_cflag & CRTSCTS) != 0;
    };
    struct Case {
        long baud;
        Flow flow;
    };
    for (const Case c : {Case{115200, Flow::RtsCts}, Case{0, Flow::RtsCts}, Case{115200, Flow::None}}) {
        SCOPED_TRACE(std::to_string(c.baud) + (c.flow == Flow::RtsCts ? " rtscts" : " none"));
        termios before{};
        ASSERT_EQ(::tcgetattr(watcher, &before), 0);
        // The handshake is switched on before each port. So with Flow::None it is the port that
        // turned it off, and after the close its presence shows that the old settings came back.
        before.c_cflag |= CRTSCTS;
        ASSERT_EQ(::tcsetattr(watcher, TCSANOW, &before), 0);
        TtyOptions with = options;
        with.flow = c.flow;
        TtyPort port{pty.slave, c.baud, with};
        EXPECT_EQ(handshake(), c.flow == Flow::RtsCts);
        port.close();
        EXPECT_TRUE(handshake());   // the device's settings given back
    }
    ::close(watcher);
}

TEST_F(TtyPortTest, CloseGivesTheLineBackAndAllowsAReopen) {
    const int watcher = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(watcher, &before), 0);
    // Set on purpose: were HUPCL off from the start, the comparison below could not tell whether
    // the close had cleared it.
    before.c_cflag |= HUPCL;
    ASSERT_EQ(::tcsetattr(watcher, TCSANOW, &before), 0);
    {
        TtyPort port{pty.slave, 2400, options};
        port.close();
        EXPECT_FALSE(fs::exists(lock_file()));
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag & ~HUPCL);   // the close keeps DTR up
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    // Starts at the value that would fail, so only an answer written by the ioctl can pass the
    // check.
    int exclusive = 1;
    ASSERT_EQ(::ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);   // TIOCNXCL before the close
    ::close(watcher);

    // A second open succeeds only if the first port let go of everything that keeps others out:
    // the lock file, the exclusive mode and the lock on the device.
    TtyPort again{pty.slave, 2400, options};
    pty.send("OK");
    std::string got;
    ASSERT_TRUE(rc.wait_until([&] {
        got += read_all(again);
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, "OK");
}

TEST_F(TtyPortTest, RateZeroKeepsTheLineSettings) {
    const int watcher = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(watcher, &t), 0);
    // Two stop bits and 1200 baud are settings an open at a given rate would replace, so finding
    // them afterwards shows that rate 0 left them alone.
    t.c_cflag |= CSTOPB;   // a pty keeps CS8 without parity whatever it is told
    cfsetospeed(&t, B1200);
    cfsetispeed(&t, B1200);
    ASSERT_EQ(::tcsetattr(watcher, TCSANOW, &t), 0);

    TtyPort port{pty.slave, 0, options};
    termios now{};
    ASSERT_EQ(::tcgetattr(watcher, &now), 0);
    EXPECT_NE(now.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B1200));
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);   // raw all the same
    ::close(watcher);
}

TEST_F(TtyPortTest, LosesNothingOfA64KiBBurst) {
    TtyPort port{pty.slave, 115200, options};
    // Registers the port with the console, so that the console's waits move bytes from the line
    // into the port's own buffer.
    rc.con.add_pump(port);
    std::string burst(64 * 1024, '\0');
    // Each block of 256 holds every byte value once, and each block starts one higher than the one
    // before: i = 0 gives 0, i = 1 gives 7, i = 256 gives 1793 & 0xFF = 1. No two blocks are
    // alike, so a lost, doubled or swapped one shows.
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    // The master writes it all in one blocking write while the port drains in
    // its waits.
    std::thread writer{[&] { pty.send(burst); }};
    // Waits without reading, as during a long Delay: the pump drains the line.
    const double until = rc.clock.now() + 0.3;
    while (rc.clock.now() < until) rc.con.wait(until);
    EXPECT_GT(port.available(), 8192u);
    std::string got;
    // The result is kept, not asserted here: a failed ASSERT returns at once, and destroying a
    // thread that was not joined ends the whole program. The port must leave the console's pumps
    // before it goes out of scope, too.
    const bool all = rc.wait_until([&] {
        got += read_all(port);
        return got.size() >= burst.size();
    });
    writer.join();
    rc.con.remove_pump(port);
    ASSERT_TRUE(all) << got.size() << " of " << burst.size();
    // Compared as a bool, so a failure does not print two strings of 64 KiB.
    EXPECT_TRUE(got == burst);
}

TEST_F(TtyPortTest, TheOtherSideClosingIsACarrierLoss) {
    TtyPort port{pty.slave, 9600, options};
    pty.send("last words");
    // All ten bytes must be in the port's buffer before the master closes, since a hangup may
    // discard what is still in the line.
    ASSERT_TRUE(rc.wait_until([&] { return port.available() >= 10; }));
    pty.close_master();
    rc.con.add_pump(port);
    EXPECT_TRUE(rc.wait_until([&] {
        port.pump();
        return !port.carrier();
    }));
    rc.con.remove_pump(port);
    EXPECT_TRUE(port.hung_up());
    EXPECT_EQ(port.source().fd, -1);   // a hung-up line must not wake every wait
    // The full length of "ATH1\r" is reported as written, so a caller that loops until all is sent
    // comes to an end.
    EXPECT_EQ(port.write_some("ATH1\r"), 5u);   // output goes nowhere, without an error
    std::string got;
    while (port.available() > 0) got += static_cast<char>(port.read_byte());
    EXPECT_EQ(got, "last words");
}

TEST_F(TtyPortTest, SerialRecordsTheCarrierLossOnlyWithWatchTwo) {
    for (bool watch : {false, true}) {
        SCOPED_TRACE(watch);
        // Each round needs a pair of its own, because it closes the master. Declared before
        // serial, it also outlives the factory that refers to it.
        Pty line;
        Serial serial{rc.con, [&](long baud) { return std::make_unique<TtyPort>(line.slave, baud, options); }};
        serial.ComOpen({9600, false});
        serial.ComSetCarrierWatch(watch);
        line.send("x");
        ASSERT_TRUE(rc.wait_until([&] { return serial.ComCharsWaiting() == 1; }));
        EXPECT_EQ(serial.ComReadByte(), 'x');
        line.close_master();
        // The result is not used, as the next line asserts the state itself. The cast holds
        // because the factory above makes nothing but TtyPorts.
        rc.wait_until([&] { return static_cast<TtyPort*>(serial.port())->hung_up(); });
        ASSERT_TRUE(static_cast<TtyPort*>(serial.port())->hung_up());
        EXPECT_EQ(serial.ComCharsWaiting(), 0);
        serial.ComSendText("ATH0\r");   // returns: stopped or discarded
        EXPECT_EQ(serial.notification(), watch);
        serial.ComClose();
        // ComClose must take the port off the console's list, or later waits would still pump a
        // closed port.
        EXPECT_TRUE(rc.con.pumps().empty());
    }
}

TEST_F(TtyPortTest, ALiveLockHolderRefusesThePort) {
    // The parent serves as holder: it is alive while the test runs, and it is not this process,
    // whose own pid in a lock would count as stale. The braces around the ofstream below close the
    // file, so the text is written before the port looks.
    const pid_t holder = ::getppid();
    { std::ofstream{lock_file()} << lock_text(holder); }
    try {
        TtyPort port{pty.slave, 9600, options};
        FAIL() << "opened a locked port";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        const std::string line = e.what();
        EXPECT_NE(line.find(pty.slave), std::string::npos) << line;
        EXPECT_NE(line.find("process " + std::to_string(holder)), std::string::npos) << line;
    }
    EXPECT_TRUE(rc.con.diagnostics().empty());   // the error's catcher says it
    std::ifstream in{lock_file()};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), lock_text(holder));   // left alone
}

TEST_F(TtyPortTest, AStaleLockIsClearedAndOursRemovedOnClose) {
    // Once reaped by waitpid the child's pid names no process; unreaped, it would still seem to
    // exist. _exit leaves without running the exit handlers or flushing the buffers copied from
    // the parent.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    { std::ofstream{lock_file()} << lock_text(child); }
    {
        TtyPort port{pty.slave, 9600, options};
        std::ifstream in{lock_file()};
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), lock_text(::getpid()));
    }   // the destructor closes
    EXPECT_FALSE(fs::exists(lock_file()));
    EXPECT_TRUE(rc.con.diagnostics().empty());
}

// A link to the device locks the device's own name, so a second program
// reaching it by its own name finds it locked, and the reverse.
TEST_F(TtyPortTest, ALinkLocksTheDeviceItNames) {
    const fs::path link = locks.path / "modem";
    fs::create_symlink(pty.slave, link);
    const pid_t holder = ::getppid();
    {
        TtyPort port{link.string(), 9600, options};
        // The path is compared with the lock of the slave itself: the port followed the link
        // before it chose the name, so no LCK..modem appears.
        EXPECT_EQ(port.lock().path(), lock_file().string());
        std::ifstream in{lock_file()};
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), lock_text(::getpid()));
        EXPECT_FALSE(fs::exists(locks.path / "LCK..modem"));
    }
    EXPECT_FALSE(fs::exists(lock_file()));

    { std::ofstream{lock_file()} << lock_text(holder); }   // another program has the device
    try {
        TtyPort port{link.string(), 9600, options};
        FAIL() << "opened a locked port through a link";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        EXPECT_NE(std::string{e.what()}.find(lock_file().string()), std::string::npos) << e.what();
    }
}

TEST_F(TtyPortTest, AnUnwritableLockFolderIsSkipped) {
    TtyOptions nowhere{(locks.path / "missing").string()};
    TtyPort port{pty.slave, 9600, nowhere};
    EXPECT_FALSE(port.lock().held());
    EXPECT_TRUE(rc.con.diagnostics().empty());
}

TEST_F(TtyPortTest, FlockRefusesASecondOpen) {
    // The folder is missing, so no lock file can refuse the second open. An flock belongs to one
    // opening of the file, not to the process, and so two opens conflict even within this test.
    TtyOptions no_lock_file{(locks.path / "missing").string()};
    TtyPort first{pty.slave, 9600, no_lock_file};
    try {
        TtyPort second{pty.slave, 9600, no_lock_file};
        FAIL() << "opened twice";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        EXPECT_NE(std::string{e.what()}.find("in use by another program"), std::string::npos) << e.what();
    }
    // The first one still works.
    pty.send("A");
    EXPECT_TRUE(rc.wait_until([&] { return first.available() == 1; }));
}

// The failure is told once, by the error the port raises: the port itself
// reports nothing.
TEST_F(TtyPortTest, AMissingDeviceIsOneClearLine) {
    const std::string path = (locks.path / "ttyNone").string();
    try {
        TtyPort port{path, 9600, options};
        FAIL() << "opened a missing device";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 68);
        // rfind with position 0 looks only at the start, so this asks whether the line begins with
        // the text; the rest of the hint is left open.
        EXPECT_EQ(std::string{e.what()}.rfind(path + ": cannot open: No such file or directory (is the modem plugged in?", 0), 0u)
            << e.what();
    }
    EXPECT_TRUE(rc.con.diagnostics().empty());
    EXPECT_FALSE(fs::exists(locks.path / "LCK..ttyNone"));   // removed on this way out too
}

TEST_F(TtyPortTest, ANonTerminalIsRefused) {
    // A plain file can be opened without trouble, so the refusal has to come from the check that
    // it is a terminal, and the lock must be gone after that as well.
    const std::string path = (locks.path / "plain").string();
    { std::ofstream{path} << "x"; }
    try {
        TtyPort port{path, 9600, options};
        FAIL() << "opened a plain file";
    } catch (const RunError& e) {
        EXPECT_NE(std::string{e.what()}.find(path + ": not a serial line"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(locks.path / "LCK..plain"));
}

TEST(TtyOpenFailure, NamesTheErrorAndAHintThatFitsIt) {
    struct Case {
        int err;
        const char* group;   // the device's group
        int code;
        const char* hint;    // in the line; null: no parenthesised hint at all
    };
    // Refused access gives code 70, the other errors 68. The hint follows the group: for dialout
    // the command that adds the user, for another group its name, and with no group known only
    // that access is missing. EBUSY gets no hint.
    const Case cases[] = {
        {ENOENT, "", 68, "ls /dev/serial/by-id"},
        {EBUSY, "dialout", 68, nullptr},
        {ENXIO, "dialout", 68, "no hardware"},
        {EACCES, "dialout", 70, "sudo usermod -aG dialout alice, then log in again"},
        {EPERM, "dialout", 70, "sudo usermod -aG dialout alice, then log in again"},
        {EACCES, "uucp", 70, "its group is uucp"},
        {EACCES, "", 70, "may not read and write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.err) + " " + c.group);
        const PortFailure f = tty_open_failure("/dev/ttyS0", "cannot open", c.err, c.group, "alice");
        EXPECT_EQ(code_number(f.code), c.code);
        EXPECT_EQ(f.line.rfind(std::string{"/dev/ttyS0: cannot open: "} + std::strerror(c.err), 0), 0u) << f.line;
        if (c.hint)
            EXPECT_NE(f.line.find(c.hint), std::string::npos) << f.line;
        else
            EXPECT_EQ(f.line.find('('), std::string::npos) << f.line;
        // The dialout group is named only for a device that belongs to it.
        EXPECT_EQ(f.line.find("dialout") != std::string::npos, std::string_view{c.hint ? c.hint : ""}.find("dialout") != std::string_view::npos) << f.line;
        EXPECT_EQ(f.line.find('\n'), std::string::npos);
    }
}

TEST(NearestTermiosRate, PicksTheClosestRate) {
    // An exact tie goes to the higher rate: 14400 lies 4800 from both 9600 and 19200 and gives
    // 19200, and 28800 gives 38400 likewise. 12000 is nearer to 9600 (2400 against 7200). Rates
    // beyond either end, negative ones included, give the lowest or highest rate, 50 or 4000000.
    const std::pair<long, long> cases[] = {
        {9600, 9600},     {2400, 2400},       {115200, 115200}, {14400, 19200},  {12000, 9600},
        {28800, 38400},   {33600, 38400},     {300, 300},       {1, 50},         {-5, 50},
        {76800, 57600},   {10'000'000, 4'000'000}, {56000, 57600},
    };
    for (const auto& [baud, rate] : cases) EXPECT_EQ(nearest_termios_rate(baud), rate) << baud;
}

}  // namespace
}  // namespace nimbrel
