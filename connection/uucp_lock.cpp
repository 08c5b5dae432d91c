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
#include <utility>

#include "console/crash.h"
#include "console/fd_io.h"

namespace nimbrel {

namespace {

enum class Read { Done, Missing, Failed };

Read read_small_file(const std::string& path, std::string& text) {
    text.clear();
    // Without blocking: a FIFO planted at the name must not hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? Read::Missing : Read::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read::Failed;   // no lock file of any program
    }
    char buf[64];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() >= sizeof buf) break;
    }
    ::close(fd);
    return Read::Done;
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
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    long pid = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        pid = pid * 10 + (text[i] - '0');
        if (pid > 0x7FFFFFFF) return 0;
    }
    if (digits == 0) return 0;
    // After the digits only a line end or blanks may follow.
    for (; i < text.size(); ++i)
        if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ') return 0;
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

pid_t UucpLock::take(std::string_view dir, std::string_view device) {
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
            return 0;
        }
        if (err != EEXIST) return 0;   // the folder takes no lock files: skipped

        std::string text;
        const Read read = read_small_file(path, text);
        if (read == Read::Missing) continue;   // gone meanwhile: try again
        if (read == Read::Failed) return 0;    // cannot tell whose it is: skipped
        const pid_t holder = uucp_lock_pid(text);
        // A lock naming our own pid is left from an earlier process that had
        // it (pids are reused, soon in a container): we hold no lock here.
        if (holder != self && process_alive(holder)) return holder;
        // Stale: its owner is gone, or it names nobody, or us.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return 0;
    }
    return 0;
}

void UucpLock::release() noexcept {
    if (path_.empty()) return;
    forget_crash_file(path_);
    std::string text;
    if (read_small_file(path_, text) == Read::Done && uucp_lock_pid(text) == pid_) ::unlink(path_.c_str());
    path_.clear();
    pid_ = 0;
}

}   // namespace nimbrel
