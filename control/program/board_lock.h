#pragma once
/// The lock that keeps two runs out of one board folder, so that a second
/// run cannot delete or empty the first one's work files and bulletins, nor
/// save COLORS.DAT under it. It is flock(LOCK_EX) on a descriptor of the
/// folder itself: nothing is added to the board, and the lock goes with the
/// process however it ends (a crash, SIGKILL).
///
/// The board folder is NIMBRL beside the configuration file when that is a
/// directory; else the folder that would hold it (the configuration's
/// folder, or the current folder when the configuration path has none).
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

class BoardLock {
public:
    BoardLock() = default;
    ~BoardLock();
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

    /// Locks folder (a Linux path) without waiting. Nothing when the lock is
    /// ours, or when the folder cannot be opened or locked at all (nothing
    /// else the run does needs it readable); else the pid of the process
    /// that holds it, 0 when that cannot be known.
    std::optional<pid_t> take(const std::string& folder);
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// The process that holds a flock on the file of device dev and inode ino,
/// as the text of /proc/locks tells it; 0 when it names none.
pid_t flock_holder(std::string_view proc_locks, dev_t dev, ino_t ino);

}   // namespace nimbrel
