#pragma once
/// The UUCP lock file that Linux serial programs use to keep off a device in
/// use: <dir>/LCK..<the device's last path component> (LCK..ttyS0, LCK..3
/// for /dev/pts/3), holding the owner's pid as ten ASCII digits and a line
/// feed. Other programs add to that ("  1234 minicom root"): the first
/// number is the pid, whatever follows.
///
/// A lock whose owner is alive is honoured. So is an empty lock file made
/// less than kFreshLockSeconds ago: another program is between creating it
/// and writing its pid. A lock whose owner is gone, an older empty one, one
/// that holds no pid, or one that names this very process (a pid reused
/// since the lock was left) is stale and cleared. Something at the lock's
/// name that is not a regular file (a symbolic link, a FIFO, a directory)
/// or that cannot be read is no lock this program may clear: the device is
/// refused. When the folder cannot take a lock file (missing, read-only, no
/// permission) the lock is skipped quietly: flock and TIOCEXCL still guard
/// the device.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::string_view kDefaultLockDir = "/var/lock";
/// How long an empty lock file counts as one being written.
inline constexpr int kFreshLockSeconds = 5;

/// "LCK.." followed by the last path component of device.
std::string uucp_lock_name(std::string_view device);
/// The device a lock is named after: the file that device really is (its
/// path with every symlink resolved), so /dev/serial/by-id/... and any other
/// link to /dev/ttyUSB0 lock LCK..ttyUSB0, as other serial programs do. The
/// path as given when it cannot be resolved.
std::string uucp_lock_device(const std::string& device);

/// The pid a lock file's text names: the first number in it, after blanks
/// and line ends, whatever follows it ("      1234\n", "  1234 minicom
/// root"); or the old binary form of four bytes. 0 when it names none (no
/// number first, a sign, a number beyond any pid).
pid_t uucp_lock_pid(std::string_view text);

/// True when a process of that pid exists (kill(pid, 0) succeeds or is
/// refused for lack of permission).
bool process_alive(pid_t pid);

/// Why a device's lock is not ours.
struct LockRefusal {
    pid_t holder = 0;     // the live process the lock names; 0 when it names none
    std::string reason;   // for the sysop, naming the lock file
};

/// One lock file of ours. Removed by release() and by the destructor, and
/// only while it still holds our pid.
class UucpLock {
public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    /// Locks device in dir. Nothing when the lock is ours or was skipped,
    /// else why the device is refused (nothing is taken).
    std::optional<LockRefusal> take(std::string_view dir, std::string_view device);
    /// Removes our lock file (when it still holds our pid).
    void release() noexcept;
    /// True while we hold a lock file.
    bool held() const { return !path_.empty(); }
    /// The lock file's path while held.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t pid_ = 0;
};

}   // namespace nimbrel
