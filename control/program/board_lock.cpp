#include "control/program/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace nimbrel {

namespace {

std::string read_proc_locks() {
    std::string text;
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > (std::size_t{1} << 22)) break;   // enough to look through
    }
    ::close(fd);
    return text;
}

}   // namespace

pid_t flock_holder(std::string_view proc_locks, dev_t dev, ino_t ino) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:247066 0 EOF"; a waiter's line
    // has "->" after the number and is passed over.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(dev), minor(dev),
                  static_cast<unsigned long>(ino));
    while (!proc_locks.empty()) {
        const std::size_t end = proc_locks.find('\n');
        std::string line{proc_locks.substr(0, end)};
        proc_locks.remove_prefix(end == std::string_view::npos ? proc_locks.size() : end + 1);
        char kind[16], mode[16], access[16], where[64];
        long pid = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &pid, where) != 5)
            continue;
        if (std::string_view{kind} == "FLOCK" && std::string_view{where} == file && pid > 0)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

BoardLock::~BoardLock() {
    if (fd_ >= 0) ::close(fd_);   // the lock goes with the descriptor
}

std::optional<pid_t> BoardLock::take(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = fd;
            return std::nullopt;
        }
        if (errno == EINTR) continue;
        break;
    }
    const int err = errno;
    struct stat st {};
    const bool known = err == EWOULDBLOCK && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (err != EWOULDBLOCK) return std::nullopt;   // a file system without flock: nothing to lock with
    return known ? flock_holder(read_proc_locks(), st.st_dev, st.st_ino) : 0;
}

}   // namespace nimbrel
