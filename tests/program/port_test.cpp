// What the sysop reads and gets from the port settings, through the real
// nimbrel binary: the fail-safe naming the device, a COM port that does not
// exist, the flow control, the dialout hint, and UUCP lock files as other
// programs leave them in the system's lock folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <string>
#include <thread>

#include "tests/program/config_file.h"
#include "tests/program/process.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

/// A pseudo-terminal whose other end nobody answers: a modem that is off.
struct DeadModem {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    std::string slave;
    DeadModem() {
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
    }
    ~DeadModem() {
        if (master >= 0) ::close(master);
    }
};

class Port : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("port");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        testing::write_file(dir_ + "/W.CMD", "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    /// Runs nimbrel on the test's configuration with device on COM port 2
    /// and extra lines after it.
    testing::ProcessResult run(const std::string& device, const std::string& extra = "",
                               std::optional<testing::UserId> as = std::nullopt) {
        testing::write_test_config(dir_ + "/Q.INI", device);
        if (!extra.empty()) testing::write_file(dir_ + "/Q.INI", testing::read_file(dir_ + "/Q.INI") + extra);
        return testing::run_process(NIMBREL_BIN, {"INI=Q.INI"}, dir_,
                                    {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.02"}}, 120, as);
    }
    std::string ini() const { return dir_ + "/Q.INI"; }

    std::string dir_;
};

TEST_F(Port, TheFailsafeNamesTheDeviceThatDidNotAnswer) {
    DeadModem modem;
    ASSERT_FALSE(modem.slave.empty());
    auto r = run(modem.slave);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "nimbrel: stopped: no answer from the modem on " + modem.slave +
                         " (COM port 2, named by \"comport2 device=\" in " + ini() +
                         ") within 60 seconds (fail-safe): is it switched on, and does it take "
                         "\"weather modem init=ATZ\"?\n");
}

TEST_F(Port, AComPortThatDoesNotExistIsNamedWithItsKeyAndFile) {
    auto r = run("sim:forecasts", "weather com port=5\r\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "nimbrel: error 52 (Bad file name or number) in dial, logged to " + dir_ +
                         "/ERROR.LOG: \"weather com port=5\" in " + ini() +
                         ": no such COM port (set it to 1, 2, 3 or 4)\n");
}

// flow=rtscts puts the tty in RTS/CTS handshake while the run has it, and
// gives it back as it was; on the simulator it does nothing and says so; a
// value that is no flow control stops the run at dialing.
TEST_F(Port, FlowControl) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {dir_ + "/forecasts"}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    // One descriptor held throughout (see WholeRun.NegativeBaudLeavesTheLineSettingsAlone).
    const int watcher = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    const auto handshake = [&] {
        termios t{};
        return ::tcgetattr(watcher, &t) == 0 && (t.c_cflag & CRTSCTS) != 0;
    };
    ASSERT_FALSE(handshake());
    testing::ProcessResult r;
    std::atomic<bool> done{false};
    std::thread runner{[&] {
        r = run(pty, "comport2 flow=rtscts\r\n");
        done = true;
    }};
    bool seen = false;
    while (!done) {
        seen = seen || handshake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir_ + "/LOXCWF.ANS"));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(handshake());   // given back
    ::close(watcher);

    auto on_sim = run("sim:forecasts", "comport2 flow=rtscts\r\n");
    EXPECT_EQ(on_sim.err, "nimbrel: \"comport2 flow=rtscts\" in " + ini() +
                              " has no effect on sim:forecasts: the simulated modem has no RTS/CTS lines\n");

    auto bad = run("sim:forecasts", "comport2 flow=hardware\r\n");
    EXPECT_EQ(bad.err, "nimbrel: error 52 (Bad file name or number) in dial, logged to " + dir_ +
                           "/ERROR.LOG: \"comport2 flow=hardware\" in " + ini() +
                           ": no such flow control (write rtscts or none)\n");
}

// A device of the dialout group that the user may not open: the hint names
// the user the program runs as (as root, the test runs it as nobody).
TEST_F(Port, TheDialoutHintNamesTheUser) {
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "no dialout group here";
    std::optional<testing::UserId> as;
    std::string user;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "no user nobody to run as";
        as = testing::UserId{nobody->pw_uid, nobody->pw_gid};
        user = nobody->pw_name;
        fs::permissions(dir_, fs::perms::all);   // its ERROR.LOG goes here
    } else {
        gid_t groups[256];
        const int n = ::getgroups(256, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] == dialout->gr_gid) GTEST_SKIP() << "this user is in the dialout group";
        user = ::getpwuid(::geteuid())->pw_name;
    }
    const std::string device = dir_ + "/modem";
    testing::write_file(device, "");
    if (::chown(device.c_str(), ::geteuid() == 0 ? 0 : ::geteuid(), dialout->gr_gid) != 0)
        GTEST_SKIP() << "cannot give the device to the dialout group";
    fs::permissions(device, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write);
    if (::geteuid() != 0) fs::permissions(device, fs::perms::none);   // our own file: no rights at all
    auto r = run(device, "", as);
    if (r.exit_code == 126) GTEST_SKIP() << "the test's folder cannot be reached as that user";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find(device + ": cannot open: Permission denied (the device belongs to the dialout group: "
                                  "sudo usermod -aG dialout " +
                         user + ", then log in again); named by \"comport2 device=\" in " + ini()),
              std::string::npos)
        << r.err;
}

// Lock files in the system's lock folder as other programs leave them: the
// pid with their own words after it, an empty one being written, and a FIFO
// at the lock's name. Each keeps the run off the device with a line naming
// the lock file; none is touched.
TEST_F(Port, UucpLocksAsOtherProgramsLeaveThem) {
    const std::string lock_dir = "/var/lock";
    if (::access(lock_dir.c_str(), W_OK) != 0) GTEST_SKIP() << lock_dir << " is not writable here";
    DeadModem modem;
    ASSERT_FALSE(modem.slave.empty());
    const std::string lock = lock_dir + "/LCK.." + modem.slave.substr(modem.slave.rfind('/') + 1);
    // A run killed earlier on a pty of this number may have left its lock.
    std::error_code ec;
    fs::remove(lock, ec);
    const std::string held = "  " + std::to_string(::getpid()) + " minicom root\n";
    struct Case {
        const char* name;
        std::string reason;   // after "DEVICE: "
    };
    const Case cases[] = {
        {"pid and name", "in use by process " + std::to_string(::getpid()) + " (lock file " + lock + ")"},
        {"empty", "being locked by another program (lock file " + lock + " is empty and new)"},
        {"fifo", "not locked: " + lock + " is a FIFO, not a lock file (remove it if no program uses the device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view name = c.name;
        if (name == "fifo")
            ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
        else
            testing::write_file(lock, name == "empty" ? "" : held);
        auto r = run(modem.slave);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "nimbrel: error 68 (Device unavailable) in dial, logged to " + dir_ + "/ERROR.LOG: " +
                             modem.slave + ": " + c.reason + "; named by \"comport2 device=\" in " + ini() + "\n");
        if (name == "fifo")
            EXPECT_TRUE(fs::is_fifo(lock));
        else
            EXPECT_EQ(testing::read_file(lock), name == "empty" ? "" : held);
        fs::remove(lock);
    }
}

}  // namespace
}  // namespace nimbrel
