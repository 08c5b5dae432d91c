#pragma once
/// A serial device as the modem's port: a tty (/dev/ttyS0, /dev/ttyUSB0,
/// /dev/serial/by-id/...) or the slave of a pseudo-terminal.
///
/// Opening: the UUCP lock file (see uucp_lock.h), then open with O_NOCTTY
/// and O_NONBLOCK (a line without carrier must never hang the open), then
/// flock(LOCK_EX | LOCK_NB), then TIOCEXCL (its failure is ignored). The line
/// is made raw 8N1 at the termios rate nearest the one asked for (rate 0
/// keeps the rate and framing the device has), without software flow
/// control, with RTS/CTS (CRTSCTS) when the options ask for it, CLOCAL on
/// (the carrier is read from DCD through TIOCMGET instead of hanging the line
/// up) and HUPCL on, so that a run that is killed still drops DTR and hangs
/// the modem up. DTR and RTS are raised after the line settings, since some
/// drivers drop them when the settings change.
///
/// Closing: TIOCNXCL (on a pty the exclusive flag outlives the close and
/// would lock us out of our own reopen), output flushed (a close never waits
/// for a drain), the original termios given back with HUPCL cleared and DTR
/// left as it is (after "ATH1" the line stays busy only while DTR is up),
/// then the flock and the lock file are released. The destructor closes too.
///
/// A pty has no modem lines: every modem-line ioctl fails with ENOTTY, DTR
/// changes do nothing and the carrier counts as present while the line is
/// open. End of file or EIO from the line (the other side closed, a USB
/// adapter pulled out) is a carrier loss; from then on output is discarded.
///
/// Received bytes are drained into a ReceiveBuffer by pump(), which the
/// console calls during every wait, and by available() when the buffer is
/// empty.
#include <termios.h>

#include <string>
#include <string_view>

#include "connection/descriptor_port.h"
#include "connection/port_kind.h"
#include "connection/serial.h"
#include "connection/uucp_lock.h"
#include "console/errors.h"

namespace nimbrel {

/// How a tty is opened beyond its device and rate.
struct TtyOptions {
    /// Where the UUCP lock file goes (tests point it elsewhere).
    std::string lock_dir{kDefaultLockDir};
    /// RTS/CTS or none ("comportN flow=").
    Flow flow = Flow::None;
};

/// The termios rate nearest baud (50 to 4000000; between two, the higher).
long nearest_termios_rate(long baud);

/// Why a device cannot be used: the error code (68 "Device unavailable" or
/// 70 "Permission denied") and the one line for the sysop, naming the device
/// and the system's error, with a hint that fits the error: for EACCES and
/// EPERM the device's group (and, when that is dialout, the command that
/// adds the user the program runs as to it), for a missing device where
/// serial devices are listed, for ENXIO and ENODEV that no hardware answers
/// there.
struct PortFailure {
    ErrorCode code;
    std::string line;
};
/// group: the name of the device's group, empty when unknown; user: the
/// name of the user the program runs as.
PortFailure tty_open_failure(std::string_view device, std::string_view what, int err, std::string_view group,
                             std::string_view user);
/// The same, the device's group and the program's user looked up.
PortFailure tty_open_failure(std::string_view device, std::string_view what, int err);

class TtyPort final : public DescriptorPort {
public:
    /// Opens device for the line rate baud (0: the line settings stay as they
    /// are). On failure raises RunError 68 or 70 with one line for the
    /// sysop (tty_open_failure).
    TtyPort(std::string device, long baud, const TtyOptions& options = {});
    ~TtyPort() override;
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    void pump() override;
    std::size_t available() override;
    void flush_input() override;
    std::size_t write_some(std::string_view bytes) override;
    void set_dtr(bool high) override;
    bool carrier() override;
    void close() override;

    const std::string& device() const { return device_; }
    /// False on a pty (no DTR, no DCD).
    bool has_modem_lines() const { return modem_lines_; }
    /// True once the line gave end of file or EIO.
    bool hung_up() const { return hung_up_; }
    const UucpLock& lock() const { return lock_; }

private:
    [[noreturn]] void fail(std::string_view what, int err);
    void configure(long baud, Flow flow);
    bool receiving() const override { return !hung_up_; }

    std::string device_;
    termios saved_{};
    bool modem_lines_ = false;
    bool dtr_high_ = false;
    bool hung_up_ = false;
    UucpLock lock_;
};

}   // namespace nimbrel
