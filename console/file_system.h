#pragma once
/// The operating system's file calls, behind an interface as the clock, the
/// keyboard and the display are. The DOS file services make every call
/// through one (the one their DosPaths carries), so a test can make a chosen
/// call fail (a full disk on the third write, a read error, a create or a
/// rename refused) and follow the program's handling of it in process.
///
/// Each call has the meaning and the result of the POSIX call of its name:
/// -1 with errno set on failure. Paths are Linux paths (UTF-8).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace nimbrel {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual int open(const std::string& path, int flags, mode_t mode) = 0;
    virtual ssize_t read(int fd, void* buf, std::size_t size) = 0;
    virtual ssize_t pread(int fd, void* buf, std::size_t size, off_t offset) = 0;
    virtual ssize_t write(int fd, const void* buf, std::size_t size) = 0;
    virtual int ftruncate(int fd, off_t length) = 0;
    virtual int fsync(int fd) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual int fchown(int fd, uid_t uid, gid_t gid) = 0;
    virtual int close(int fd) = 0;
    virtual int stat(const std::string& path, struct stat* st) = 0;
    virtual int lstat(const std::string& path, struct stat* st) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int unlink(const std::string& path) = 0;
    virtual int mkdir(const std::string& path, mode_t mode) = 0;
    /// The names in directory dir ("" is the current directory), without "."
    /// and ".."; false with errno set when it cannot be read.
    virtual bool list(const std::string& dir, std::vector<std::string>& names) = 0;
    /// The time of day (CLOCK_REALTIME): the clock the file system stamps
    /// its changes with.
    virtual std::timespec now() = 0;
};

/// The real file system of the process.
FileSystem& RealFiles();

}   // namespace nimbrel
