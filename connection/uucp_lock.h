#pragma once
/// The UUCP lock file that Linux serial programs use to keep off a device in
/// use: <dir>/LCK..<the device's last path component> (LCK..ttyS0, LCK..3
/// for /dev/pts/3), holding the owner's pid as ten ASCII digits and a line
/// feed. A lock whose owner is alive is honoured; one whose owner is gone,
/// that holds no readable pid, or that names this very process (a pid reused
/// since the lock was left) is stale and cleared. When the folder cannot
/// take a lock file (missing, read-only, no permission) the lock is skipped
/// quietly: flock and TIOCEXCL still guard the device.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::string_view kDefaultLockDir = "/var/lock";

/// "LCK.." followed by the last path component of device.
std::string uucp_lock_name(std::string_view device);
/// The device a lock is named after: the file that device really is (its
/// path with every symlink resolved), so /dev/serial/by-id/... and any other
/// link to /dev/ttyUSB0 lock LCK..ttyUSB0, as other serial programs do. The
/// path as given when it cannot be resolved.
std::string uucp_lock_device(const std::string& device);

/// The pid a lock file's text names (ten ASCII digits with blanks, or the old
/// binary form of four bytes), or 0 when it names none.
pid_t uucp_lock_pid(std::string_view text);

/// True when a process of that pid exists (kill(pid, 0) succeeds or is
/// refused for lack of permission).
bool process_alive(pid_t pid);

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

    /// Locks device in dir. Returns 0 when the lock is ours or was skipped,
    /// else the pid of the live process that holds it (nothing is taken).
    pid_t take(std::string_view dir, std::string_view device);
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
