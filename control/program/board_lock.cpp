/*
 * Takes an exclusive flock on a board folder and, when another holder has it, finds that process.
 * BoardLock::take tries the lock without waiting; on a refusal it passes the folder's device and
 * inode, with the text of /proc/locks, to flock_holder, which looks for the matching line. The
 * descriptor kept in fd_ is the lock itself, so it stays open as long as the object holds the
 * folder.
 */
#include "control/program/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

namespace nimbrel {

namespace {

// When the file cannot be opened the text is empty, and flock_holder then answers 0.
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
    // Spelled as the kernel spells it, so that plain text comparison works: major 254, minor 0 and
    // inode 247066 give "fe:00:247066".
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(dev), minor(dev),
                  static_cast<unsigned long>(ino));
    while (!proc_locks.empty()) {
        const std::size_t end = proc_locks.find('\n');
        std::string_view line = proc_locks.substr(0, end);
        proc_locks.remove_prefix(end == std::string_view::npos ? proc_locks.size() : end + 1);
        std::vector<std::string_view> words;
        while (!line.empty() && words.size() < 6) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            // The last word of a line has no blank after it; min turns npos into the rest of the
            // line.
            const std::size_t stop = std::min(line.find(' '), line.size());
            words.push_back(line.substr(0, stop));
            line.remove_prefix(stop);
        }
        // number, kind, mode, access, pid, file
        if (words.size() < 6 || words[1] != "FLOCK" || words[5] != file) continue;
        pid_t pid = 0;
        const auto [at, err] = std::from_chars(words[4].data(), words[4].data() + words[4].size(), pid);
        // The number has to fill its whole word and be positive, else the search goes on with the
        // next line.
        if (err == std::errc{} && at == words[4].data() + words[4].size() && pid > 0) return pid;
    }
    return 0;
}

BoardLock::~BoardLock() {
    if (fd_ >= 0) ::close(fd_);   // the lock goes with the descriptor
}

std::optional<pid_t> BoardLock::take(const std::string& folder) {
    // O_CLOEXEC keeps a program started from this one from inheriting the descriptor and holding
    // the lock on after the run ends.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // An earlier folder's lock is given up only now that the new one is held, so a refused
            // take leaves it in place.
            if (fd_ >= 0) ::close(fd_);
            fd_ = fd;
            return std::nullopt;
        }
        if (errno == EINTR) continue;
        break;
    }
    // Saved first, since fstat and close may overwrite errno.
    const int err = errno;
    struct stat st {};
    const bool known = err == EWOULDBLOCK && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (err != EWOULDBLOCK) return std::nullopt;   // a file system without flock: nothing to lock with
    // The holder may have ended since the refusal; its line is then gone and the answer is 0.
    return known ? flock_holder(read_proc_locks(), st.st_dev, st.st_ino) : 0;
}

}   // namespace nimbrel
