#pragma once
/// The real file system with chosen calls made to fail, for the fault paths:
/// a full disk from the Nth write on (optionally after a short write), a read
/// error, a create refused, a rename that fails, a folder that cannot be
/// listed. A fault names the call, a text the path contains (for calls on a
/// descriptor, the path it was opened with), the errno and which matching
/// call fails first; that call and every later matching one fail, as a full
/// disk stays full. Every call is counted. The clock may be made to stand
/// still (set_now), for the listings' ticks.
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/file_system.h"

namespace nimbrel::testing {

class FailingFiles final : public FileSystem {
public:
    enum class Op { Open, Create, Read, Write, Fsync, Close, Rename, Unlink, Mkdir, List };
    struct Fault {
        Op op;
        std::string path_part;   // "" matches every path
        int err = EIO;
        int nth = 1;             // the first matching call that fails
        std::size_t room = 0;    // a failing write first takes this many bytes (a short write)
    };

    void add(Fault fault) { faults_.push_back({std::move(fault), 0}); }
    /// Matching calls made so far (failed ones included).
    int count(Op op, std::string_view path_part) const;

    int open(const std::string& path, int flags, mode_t mode) override;
    ssize_t read(int fd, void* buf, std::size_t size) override;
    ssize_t pread(int fd, void* buf, std::size_t size, off_t offset) override;
    ssize_t write(int fd, const void* buf, std::size_t size) override;
    int ftruncate(int fd, off_t length) override;
    int fsync(int fd) override;
    int fstat(int fd, struct stat* st) override;
    int fchmod(int fd, mode_t mode) override;
    int fchown(int fd, uid_t uid, gid_t gid) override;
    int close(int fd) override;
    int stat(const std::string& path, struct stat* st) override;
    int lstat(const std::string& path, struct stat* st) override;
    int rename(const std::string& from, const std::string& to) override;
    int unlink(const std::string& path) override;
    int mkdir(const std::string& path, mode_t mode) override;
    bool list(const std::string& dir, std::vector<std::string>& names) override;
    /// The real time of day, or the time a test set.
    std::timespec now() override;

    /// The time now() gives from here on (a clock that stands still).
    void set_now(std::timespec t) { now_ = t; }

private:
    struct Armed {
        Fault fault;
        int seen = 0;
    };
    /// Records the call; the fault that makes it fail, or nullptr.
    Armed* check(Op op, const std::string& path);
    std::string path_of(int fd) const;

    std::vector<Armed> faults_;
    std::vector<std::pair<Op, std::string>> calls_;
    std::map<int, std::string> open_;   // descriptor -> the path it was opened with
    std::optional<std::timespec> now_;
};

}  // namespace nimbrel::testing
