// UUCP lock files in a folder of the test's own.
#include "connection/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
        {"abc 12\n", 0},
        {"-5\n", 0},
        {"99999999999999\n", 0},
        // Whatever follows the first number is the other program's own.
        {"  1234 minicom root\n", 1234},
        {"      4321 uucp\n", 4321},
        {"12ab\n", 12},
        {"\n  88\n", 88},
    };
    for (const Case& c : cases) EXPECT_EQ(uucp_lock_pid(c.text), c.pid) << c.text;
}

TEST(UucpLock, TakesAndRemovesItsOwnLock) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS1";
    {
        UucpLock lock;
        EXPECT_FALSE(lock.take(dir.str(), "/dev/ttyS1"));
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(lock.path(), file.string());
        EXPECT_EQ(read(file), pid_text(::getpid()));
        EXPECT_EQ(fs::directory_iterator(dir.path)->path(), file);   // no temporary left
        lock.release();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(lock.held());

        EXPECT_FALSE(lock.take(dir.str(), "/dev/ttyS1"));
    }
    EXPECT_FALSE(fs::exists(file));   // the destructor removes it too
}

// Set a file's modification time seconds into the past.
void age(const fs::path& p, int seconds) {
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(UucpLock, HonoursALiveHolderWhateverFollowsItsPid) {
    const pid_t holder = ::getppid();
    const std::string texts[] = {
        pid_text(holder),
        "  " + std::to_string(holder) + " minicom root\n",
        std::to_string(holder),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TempDir dir;
        const fs::path file = dir.path / "LCK..ttyS0";
        write(file, text);
        UucpLock lock;
        const std::optional<LockRefusal> refused = lock.take(dir.str(), "/dev/ttyS0");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->holder, holder);
        EXPECT_EQ(refused->reason, "in use by process " + std::to_string(holder) + " (lock file " + file.string() + ")");
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(read(file), text);   // untouched
    }
}

// An empty lock file is another program between creating it and writing its
// pid, for a few seconds; after that it is left over and stale.
TEST(UucpLock, AnEmptyLockIsBusyWhileNew) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS0";
    write(file, "");
    UucpLock lock;
    const std::optional<LockRefusal> refused = lock.take(dir.str(), "/dev/ttyS0");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->holder, 0);
    EXPECT_NE(refused->reason.find(file.string() + " is empty and new"), std::string::npos) << refused->reason;
    EXPECT_EQ(read(file), "");
    EXPECT_FALSE(lock.held());

    age(file, kFreshLockSeconds + 1);
    EXPECT_FALSE(lock.take(dir.str(), "/dev/ttyS0"));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(read(file), pid_text(::getpid()));
}

TEST(UucpLock, ClearsAStaleLock) {
    const pid_t dead = dead_pid();
    const std::string stale[] = {pid_text(dead), "  " + std::to_string(dead) + " minicom root\n", "garbage\n", ""};
    for (const std::string& text : stale) {
        SCOPED_TRACE(text);
        TempDir dir;
        const fs::path file = dir.path / "LCK..ttyS0";
        write(file, text);
        age(file, kFreshLockSeconds + 1);
        UucpLock lock;
        EXPECT_FALSE(lock.take(dir.str(), "/dev/ttyS0"));
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(read(file), pid_text(::getpid()));
    }
}

// A lock left by an earlier process that had our pid (reused pids in a
// container) is no lock of a live program.
TEST(UucpLock, ALockNamingOurOwnPidIsStale) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS0";
    write(file, pid_text(::getpid()));
    UucpLock lock;
    EXPECT_FALSE(lock.take(dir.str(), "/dev/ttyS0"));
    EXPECT_TRUE(lock.held());
    lock.release();
    EXPECT_FALSE(fs::exists(file));
}

// Whatever another user plants in the shared lock folder at the name of our
// temporary file (a FIFO, a file of theirs, a symlink to a file of ours) is
// neither opened nor used: the lock is made under another name and is ours.
TEST(UucpLock, PlantedTemporaryFilesAreNeverUsed) {
    enum Plant { Fifo, File, Symlink };
    for (Plant plant : {Fifo, File, Symlink}) {
        SCOPED_TRACE(plant);
        TempDir dir;
        const fs::path victim = dir.path / "victim";
        write(victim, "mine");
        // In a child, whose pid names the temporary file, so that a hang
        // fails the test instead of stopping the suite. Exit codes: 0 the lock
        // is ours and the planted entry untouched, 1 no lock, 2 the planted
        // entry was used, 3 the planting failed.
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(10);
            const std::string temp = (dir.path / ("LTMP." + std::to_string(::getpid()))).string();
            std::error_code ec;
            if (plant == Fifo && ::mkfifo(temp.c_str(), 0666) != 0) ::_exit(3);
            if (plant == File) write(temp, pid_text(::getppid()));
            if (plant == Symlink) fs::create_symlink(victim, temp, ec);
            struct stat planted {};
            if (ec || ::lstat(temp.c_str(), &planted) != 0) ::_exit(3);
            UucpLock lock;
            if (lock.take(dir.str(), "/dev/ttyS0") || !lock.held() ||
                read(dir.path / "LCK..ttyS0") != pid_text(::getpid()))
                ::_exit(1);
            struct stat after {};
            if (::lstat(temp.c_str(), &after) != 0 || after.st_ino != planted.st_ino) ::_exit(2);
            if (plant == File && read(temp) != pid_text(::getppid())) ::_exit(2);
            lock.release();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the lock hung (status " << status << ")";
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_EQ(read(victim), "mine");
        // Nothing of ours is left beside what was planted.
        int entries = 0;
        for (const auto& e : fs::directory_iterator(dir.path)) entries += e.path() != victim ? 1 : 0;
        EXPECT_EQ(entries, 1);
    }
}

// Something at the lock's name that is no regular file is no lock this
// program may clear, nor skip: the device is refused, with a line naming it,
// and the entry is left as it is. Looking at it never blocks (a FIFO) and
// never follows a link.
TEST(UucpLock, AnEntryThatIsNoFileRefusesTheDevice) {
    enum Plant { Fifo, Symlink, DanglingSymlink, Directory };
    struct Case {
        Plant plant;
        const char* kind;
    };
    const Case cases[] = {
        {Fifo, "a FIFO"},
        {Symlink, "a symbolic link"},
        {DanglingSymlink, "a symbolic link"},
        {Directory, "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        const fs::path file = dir.path / "LCK..ttyS0";
        const fs::path target = dir.path / "target";
        const std::string stale = pid_text(dead_pid());   // a stale lock, were the link followed
        write(target, stale);
        switch (c.plant) {
        case Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); break;
        case Symlink: fs::create_symlink(target, file); break;
        case DanglingSymlink: fs::create_symlink(dir.path / "nothing", file); break;
        case Directory: fs::create_directory(file); break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(10);
            UucpLock lock;
            const std::optional<LockRefusal> refused = lock.take(dir.str(), "/dev/ttyS0");
            const std::string want = "not locked: " + file.string() + " is " + c.kind +
                                     ", not a lock file (remove it if no program uses the device)";
            ::_exit(refused && refused->holder == 0 && refused->reason == want && !lock.held() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(read(target), stale);
    }
}

TEST(UucpLock, DeviceIsTheFileALinkNames) {
    TempDir dir;
    write(dir.path / "ttyUSB0", "");
    fs::create_directories(dir.path / "by-id");
    fs::create_symlink("../ttyUSB0", dir.path / "by-id" / "usb-FTDI_FT232R-if00-port0");
    const std::string real = fs::canonical(dir.path / "ttyUSB0").string();
    EXPECT_EQ(uucp_lock_device((dir.path / "by-id" / "usb-FTDI_FT232R-if00-port0").string()), real);
    EXPECT_EQ(uucp_lock_device((dir.path / "ttyUSB0").string()), real);
    EXPECT_EQ(uucp_lock_device("/no/such/ttyS9"), "/no/such/ttyS9");
}

TEST(UucpLock, LeavesALockThatIsNoLongerOurs) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS0";
    UucpLock lock;
    ASSERT_FALSE(lock.take(dir.str(), "/dev/ttyS0"));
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
        EXPECT_FALSE(lock.take(place, "/dev/ttyS0")) << place;
        EXPECT_FALSE(lock.held());
    }
    if (::geteuid() != 0) {   // root writes anywhere
        fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
        UucpLock lock;
        EXPECT_FALSE(lock.take(dir.str(), "/dev/ttyS0"));
        EXPECT_FALSE(lock.held());
        fs::permissions(dir.path, fs::perms::owner_all);
    }
}

TEST(UucpLock, MovesOwnership) {
    TempDir dir;
    const fs::path file = dir.path / "LCK..ttyS0";
    UucpLock a;
    ASSERT_FALSE(a.take(dir.str(), "/dev/ttyS0"));
    UucpLock b = std::move(a);
    EXPECT_FALSE(a.held());   // NOLINT(bugprone-use-after-move): the moved-from lock holds nothing
    a.release();
    EXPECT_TRUE(fs::exists(file));
    b.release();
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace nimbrel
