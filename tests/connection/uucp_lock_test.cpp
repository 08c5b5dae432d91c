// UUCP lock files in a folder of the test's own.
#include "connection/uucp_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "nimbrel-lock-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
};

std::string read(const fs::path& p) {
    std::ifstream in{p, std::ios::binary};
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream out{p, std::ios::binary};
    out << text;
}

std::string pid_text(pid_t pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
    return buf;
}

// The pid of a process that has ended and been reaped.
pid_t dead_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(UucpLock, NameIsTheLastPathComponent) {
    struct Case {
        const char* device;
        const char* name;
    };
    const Case cases[] = {
        {"/dev/ttyS0", "LCK..ttyS0"},
        {"/dev/pts/3", "LCK..3"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "LCK..usb-FTDI_FT232R-if00-port0"},
        {"ttyUSB1", "LCK..ttyUSB1"},
        {"/dev/ttyACM0/", "LCK..ttyACM0"},
    };
    for (const Case& c : cases) EXPECT_EQ(uucp_lock_name(c.device), c.name) << c.device;
}

TEST(UucpLock, PidOfLockText) {
    const int binary = 4321;
    struct Case {
        std::string text;
        pid_t pid;
    };
    const Case cases[] = {
        {"      1234\n", 1234},
        {"1234", 1234},
        {"  77  \n", 77},
        {std::string(reinterpret_cast<const char*>(&binary), 4), 4321},
        {"", 0},
        {"\n", 0},
        {"abc\n", 0},
        {"12ab\n", 0},
        {"-5\n", 0},
        {"99999999999999\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(uucp_lock_pid(c.text), c.pid) << c.text;
}

TEST(UucpLock, TakesAndRemovesItsOwnLock) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS1";
    {
        UucpLock lock;
        EXPECT_EQ(lock.take(dir.str(), "/dev/ttyS1"), 0);
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(lock.path(), file.string());
        EXPECT_EQ(read(file), pid_text(::getpid()));
        EXPECT_EQ(fs::directory_iterator(dir.path)->path(), file);   // no temporary left
        lock.release();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(lock.held());

        EXPECT_EQ(lock.take(dir.str(), "/dev/ttyS1"), 0);
    }
    EXPECT_FALSE(fs::exists(file));   // the destructor removes it too
}

TEST(UucpLock, HonoursALiveHolder) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS0";
    const pid_t holder = ::getppid();
    write(file, pid_text(holder));
    UucpLock lock;
    EXPECT_EQ(lock.take(dir.str(), "/dev/ttyS0"), holder);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(read(file), pid_text(holder));   // untouched
}

TEST(UucpLock, ClearsAStaleOrUnreadableLock) {
    const std::string stale[] = {pid_text(dead_pid()), "", "garbage\n"};
    for (const std::string& text : stale) {
        TempDir dir;
        const fs::path file = dir.path / "LCK..ttyS0";
        write(file, text);
        UucpLock lock;
        EXPECT_EQ(lock.take(dir.str(), "/dev/ttyS0"), 0) << text;
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(read(file), pid_text(::getpid()));
    }
}

TEST(UucpLock, LeavesALockThatIsNoLongerOurs) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS0";
    UucpLock lock;
    ASSERT_EQ(lock.take(dir.str(), "/dev/ttyS0"), 0);
    // Another program cleared ours (thinking it stale) and took the device.
    const std::string other = pid_text(::getppid());
    write(file, other);
    lock.release();
    EXPECT_EQ(read(file), other);
}

TEST(UucpLock, SkipsQuietlyWhereNoLockFileCanBeMade) {
    TempDir dir;
    write(dir.path / "plain-file", "x");
    const std::string places[] = {(dir.path / "missing").string(), (dir.path / "plain-file").string()};
    for (const std::string& place : places) {
        UucpLock lock;
        EXPECT_EQ(lock.take(place, "/dev/ttyS0"), 0) << place;
        EXPECT_FALSE(lock.held());
    }
    if (::geteuid() != 0) {   // root writes anywhere
        fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
        UucpLock lock;
        EXPECT_EQ(lock.take(dir.str(), "/dev/ttyS0"), 0);
        EXPECT_FALSE(lock.held());
        fs::permissions(dir.path, fs::perms::owner_all);
    }
}

TEST(UucpLock, MovesOwnership) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS0";
    UucpLock a;
    ASSERT_EQ(a.take(dir.str(), "/dev/ttyS0"), 0);
    UucpLock b = std::move(a);
    EXPECT_FALSE(a.held());   // NOLINT(bugprone-use-after-move): the moved-from lock holds nothing
    a.release();
    EXPECT_TRUE(fs::exists(file));
    b.release();
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace nimbrel
