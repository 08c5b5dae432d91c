#include "connection/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "console/crash.h"
#include "console/fd_io.h"

namespace nimbrel {

namespace {

/// What stands at a lock file's name.
struct LockFile {
    enum class State { Missing, Text, NotAFile, Unreadable } state = State::Missing;
    std::string text;        // Text: its first bytes
    double age = 0;          // Text: seconds since it was last written
    std::string_view kind;   // NotAFile: "a symbolic link", "a FIFO", ...
    int err = 0;             // Unreadable: why
};

std::string_view kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

double seconds_since(const timespec& then) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec - then.tv_sec) +
           static_cast<double>(now.tv_nsec - then.tv_nsec) / 1e9;
}

LockFile look_at(const std::string& path) {
    LockFile file;
    struct stat st {};
    // Looked at before it is opened: a device planted at the name must not be
    // opened (that raises its modem lines), nor a FIFO waited on.
    if (::lstat(path.c_str(), &st) != 0) {
        file.state = errno == ENOENT ? LockFile::State::Missing : LockFile::State::Unreadable;
        file.err = errno;
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.state = LockFile::State::NotAFile;
        file.kind = kind_of(st.st_mode);
        return file;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Replaced meanwhile (ELOOP: by a link), or not ours to read.
        file.state = errno == ENOENT ? LockFile::State::Missing : LockFile::State::Unreadable;
        file.err = errno;
        if (file.err == ELOOP) {
            file.state = LockFile::State::NotAFile;
            file.kind = kind_of(S_IFLNK);
        }
        return file;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        file.state = LockFile::State::NotAFile;
        file.kind = kind_of(st.st_mode);
        return file;
    }
    file.state = LockFile::State::Text;
    file.age = seconds_since(st.st_mtim);
    char buf[64];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        file.text.append(buf, static_cast<std::size_t>(n));
        if (file.text.size() >= sizeof buf) break;
    }
    ::close(fd);
    return file;
}

std::string lock_text(pid_t pid) {
    char text[32];
    std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
    return text;
}

// Writes a lock file at path without ever showing another program a file
// without its pid: the text goes into a file of its own name first, which is
// then linked into place (link fails when the lock exists). Where the folder's
// file system has no hard links, an exclusive create is the fallback.
// Returns 0 on success, else the errno of the failure.
//
// The lock folder is writable by everyone, so the temporary file's name is
// one nobody can know beforehand, and it is made where nothing is (mkostemp
// creates exclusively): a file, a symlink or a FIFO planted at a name we
// might use is never opened.
int create_lock_file(const std::string& dir, const std::string& path, pid_t pid) {
    const std::string text = lock_text(pid);
    std::string temp = dir + "/LTMP." + std::to_string(pid) + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // Readable by all, as lock files are: other programs read the pid.
    const bool written = ::fchmod(fd, 0644) == 0 && write_all(fd, text);
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return EIO;
    }
    int err = 0;
    if (::link(temp.c_str(), path.c_str()) != 0) err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST || err == 0) return err;

    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return errno;
    const bool ok = write_all(fd, text);
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return EIO;
    }
    return 0;
}

}   // namespace

std::string uucp_lock_name(std::string_view device) {
    while (device.size() > 1 && device.back() == '/') device.remove_suffix(1);
    if (std::size_t slash = device.rfind('/'); slash != std::string_view::npos)
        device.remove_prefix(slash + 1);
    return "LCK.." + std::string{device};
}

std::string uucp_lock_device(const std::string& device) {
    char* real = ::realpath(device.c_str(), nullptr);
    if (!real) return device;
    std::string out{real};
    std::free(real);
    return out;
}

pid_t uucp_lock_pid(std::string_view text) {
    if (text.size() == 4 && (text[3] == '\0' || text[0] == '\0')) {
        // The old binary form: a native int (pids stay below 2^22, so its high byte is 0).
        int pid = 0;
        std::memcpy(&pid, text.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    long pid = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        pid = pid * 10 + (text[i] - '0');
        if (pid > 0x7FFFFFFF) return 0;
    }
    // Whatever follows the number is the other program's own (its name, its user).
    return static_cast<pid_t>(pid);
}

bool process_alive(pid_t pid) {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_{std::exchange(other.path_, {})}, pid_{std::exchange(other.pid_, 0)} {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

std::optional<LockRefusal> UucpLock::take(std::string_view dir, std::string_view device) {
    release();
    const std::string folder{dir};
    const std::string path = folder + "/" + uucp_lock_name(device);
    const pid_t self = ::getpid();
    // A few rounds: a stale lock cleared here may be taken by another program
    // before we create ours.
    for (int round = 0; round < 3; ++round) {
        const int err = create_lock_file(folder, path, self);
        if (err == 0) {
            path_ = path;
            pid_ = self;
            crash_removes_file(path_);
            return std::nullopt;
        }
        if (err != EEXIST) return std::nullopt;   // the folder takes no lock files: skipped

        const LockFile file = look_at(path);
        switch (file.state) {
        case LockFile::State::Missing: continue;   // gone meanwhile: try again
        case LockFile::State::NotAFile:
            return LockRefusal{0, "not locked: " + path + " is " + std::string{file.kind} +
                                      ", not a lock file (remove it if no program uses the device)"};
        case LockFile::State::Unreadable:
            return LockRefusal{0, "lock file " + path + " cannot be read (" + std::strerror(file.err) +
                                      "): whose lock it is cannot be told"};
        case LockFile::State::Text: break;
        }
        // Created and not yet written: another program is taking the device now.
        if (file.text.empty() && file.age < kFreshLockSeconds && file.age > -kFreshLockSeconds)
            return LockRefusal{0,
                               "being locked by another program (lock file " + path + " is empty and new)"};
        const pid_t holder = uucp_lock_pid(file.text);
        // A lock naming our own pid is left from an earlier process that had
        // it (pids are reused, soon in a container): we hold no lock here.
        if (holder != self && process_alive(holder))
            return LockRefusal{holder,
                               "in use by process " + std::to_string(holder) + " (lock file " + path + ")"};
        // Stale: its owner is gone, or it names nobody, or us.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::nullopt;
    }
    return std::nullopt;
}

void UucpLock::release() noexcept {
    if (path_.empty()) return;
    forget_crash_file(path_);
    const LockFile file = look_at(path_);
    if (file.state == LockFile::State::Text && uucp_lock_pid(file.text) == pid_) ::unlink(path_.c_str());
    path_.clear();
    pid_ = 0;
}

}   // namespace nimbrel
