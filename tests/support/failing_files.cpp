/*
 * Passes file calls through to RealFiles, but lets the kinds listed in Op fail first. Those calls
 * go through check(), which logs them for count() and returns the fault that is due, if there is
 * one; the method then sets errno and reports failure. Calls on a descriptor are matched by path,
 * so open() records the path that path_of() later looks up, and close() forgets it.
 */
#include "tests/support/failing_files.h"

#include <fcntl.h>

#include <algorithm>

namespace nimbrel::testing {

int FailingFiles::count(Op op, std::string_view path_part) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& call) {
        return call.first == op && call.second.find(path_part) != std::string::npos;
    }));
}

// With nth = 3, two matching calls raise seen to 1 and 2 and pass; the third returns the fault.
// The search stops there, so faults added later do not count that call. The pointer goes into
// faults_, so an add() may invalidate it.
FailingFiles::Armed* FailingFiles::check(Op op, const std::string& path) {
    calls_.emplace_back(op, path);
    for (Armed& armed : faults_) {
        if (armed.fault.op != op || path.find(armed.fault.path_part) == std::string::npos) continue;
        if (++armed.seen >= armed.fault.nth) return &armed;
    }
    return nullptr;
}

// An unknown descriptor gives an empty path, which only a fault with an empty path_part matches.
std::string FailingFiles::path_of(int fd) const {
    auto it = open_.find(fd);
    return it == open_.end() ? std::string{} : it->second;
}

// An open with O_CREAT counts as Create alone, even if the file exists.
int FailingFiles::open(const std::string& path, int flags, mode_t mode) {
    // A create is an open that may make the file; a fault on either kind fails it.
    Armed* fault = check((flags & O_CREAT) != 0 ? Op::Create : Op::Open, path);
    if (fault) {
        errno = fault->fault.err;
        return -1;
    }
    const int fd = RealFiles().open(path, flags, mode);
    if (fd >= 0) open_[fd] = path;
    return fd;
}

ssize_t FailingFiles::read(int fd, void* buf, std::size_t size) {
    if (Armed* fault = check(Op::Read, path_of(fd))) {
        errno = fault->fault.err;
        return -1;
    }
    return RealFiles().read(fd, buf, size);
}

// Shares Op::Read with read(), so both advance the same nth count.
ssize_t FailingFiles::pread(int fd, void* buf, std::size_t size, off_t offset) {
    if (Armed* fault = check(Op::Read, path_of(fd))) {
        errno = fault->fault.err;
        return -1;
    }
    return RealFiles().pread(fd, buf, size, offset);
}

ssize_t FailingFiles::write(int fd, const void* buf, std::size_t size) {
    if (Armed* fault = check(Op::Write, path_of(fd))) {
        if (fault->fault.room > 0) {
            // With room 40, a write of 100 bytes stores 40 and returns 40. Clearing room makes the
            // next matching write fail with err.
            const std::size_t part = std::min(size, fault->fault.room);
            fault->fault.room = 0;
            return RealFiles().write(fd, buf, part);
        }
        errno = fault->fault.err;
        return -1;
    }
    return RealFiles().write(fd, buf, size);
}

int FailingFiles::ftruncate(int fd, off_t length) { return RealFiles().ftruncate(fd, length); }

int FailingFiles::fsync(int fd) {
    if (Armed* fault = check(Op::Fsync, path_of(fd))) {
        errno = fault->fault.err;
        return -1;
    }
    return RealFiles().fsync(fd);
}

int FailingFiles::fstat(int fd, struct stat* st) { return RealFiles().fstat(fd, st); }
int FailingFiles::fchmod(int fd, mode_t mode) { return RealFiles().fchmod(fd, mode); }
int FailingFiles::fchown(int fd, uid_t uid, gid_t gid) { return RealFiles().fchown(fd, uid, gid); }

int FailingFiles::close(int fd) {
    // Looked up before the erase, or the fault could not match by path.
    const std::string path = path_of(fd);
    open_.erase(fd);
    const int result = RealFiles().close(fd);   // the descriptor goes either way
    if (Armed* fault = check(Op::Close, path)) {
        errno = fault->fault.err;
        return -1;
    }
    return result;
}

int FailingFiles::stat(const std::string& path, struct stat* st) { return RealFiles().stat(path, st); }
int FailingFiles::lstat(const std::string& path, struct stat* st) { return RealFiles().lstat(path, st); }

int FailingFiles::rename(const std::string& from, const std::string& to) {
    // Joining both names lets path_part match the source or the target.
    if (Armed* fault = check(Op::Rename, from + " -> " + to)) {
        errno = fault->fault.err;
        return -1;
    }
    return RealFiles().rename(from, to);
}

int FailingFiles::unlink(const std::string& path) {
    if (Armed* fault = check(Op::Unlink, path)) {
        errno = fault->fault.err;
        return -1;
    }
    return RealFiles().unlink(path);
}

int FailingFiles::mkdir(const std::string& path, mode_t mode) {
    if (Armed* fault = check(Op::Mkdir, path)) {
        errno = fault->fault.err;
        return -1;
    }
    return RealFiles().mkdir(path, mode);
}

bool FailingFiles::list(const std::string& dir, std::vector<std::string>& names) {
    if (Armed* fault = check(Op::List, dir)) {
        errno = fault->fault.err;
        return false;
    }
    return RealFiles().list(dir, names);
}

std::timespec FailingFiles::now() { return now_ ? *now_ : RealFiles().now(); }

}  // namespace nimbrel::testing
