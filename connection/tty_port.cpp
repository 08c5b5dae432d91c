#include "connection/tty_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "console/errors.h"

namespace nimbrel {

namespace {

struct Rate {
    long value;
    speed_t code;
};

constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

const Rate& nearest_rate(long baud) {
    baud = std::clamp(baud, 0L, 1L << 30);
    const Rate* best = &kRates[0];
    for (const Rate& r : kRates) {
        const long d = r.value > baud ? r.value - baud : baud - r.value;
        const long b = best->value > baud ? best->value - baud : baud - best->value;
        if (d <= b) best = &r;   // on a tie the higher rate, which the later entry is
    }
    return *best;
}

}   // namespace

long nearest_termios_rate(long baud) { return nearest_rate(baud).value; }

PortFailure tty_open_failure(std::string_view device, std::string_view what, int err, std::string_view group,
                             std::string_view user) {
    const bool permission = err == EACCES || err == EPERM;
    std::string line{device};
    line += ": ";
    line += what;
    line += ": ";
    line += std::strerror(err);
    if (permission && group == "dialout") {
        line += " (the device belongs to the dialout group: sudo usermod -aG dialout " + std::string{user} +
                ", then log in again)";
    } else if (permission) {
        line += " (this user may not read and write it";
        if (!group.empty()) line += "; its group is " + std::string{group};
        line += ")";
    } else if (err == ENOENT) {
        line += " (is the modem plugged in? ls /dev/serial/by-id lists USB serial devices)";
    } else if (err == ENXIO || err == ENODEV || err == EIO) {
        line += " (no hardware answers there: name the modem's own device)";
    }
    return {permission ? ErrorCode::PermissionDenied : ErrorCode::DeviceUnavailable, std::move(line)};
}

PortFailure tty_open_failure(std::string_view device, std::string_view what, int err) {
    std::string group_name;
    struct stat st {};
    if (::stat(std::string{device}.c_str(), &st) == 0) {
        if (const struct group* g = ::getgrgid(st.st_gid))
            group_name = g->gr_name;
        else
            group_name = std::to_string(st.st_gid);
    }
    // The user whose rights the open was refused with: the effective one.
    const uid_t uid = ::geteuid();
    std::string user_name;
    if (const struct passwd* pw = ::getpwuid(uid))
        user_name = pw->pw_name;
    else
        user_name = "the user of uid " + std::to_string(uid);
    return tty_open_failure(device, what, err, group_name, user_name);
}

TtyPort::TtyPort(std::string device, long baud, const TtyOptions& options) : device_{std::move(device)} {
    // The lock is named after the device itself, whatever link names it, so
    // two names of one device exclude each other.
    const std::string locked = uucp_lock_device(device_);
    if (const std::optional<LockRefusal> refused = lock_.take(options.lock_dir, locked)) {
        throw RunError(ErrorCode::DeviceUnavailable, device_ + ": " + refused->reason);
    }
    // The device locked is the one opened, even if a link changes meanwhile.
    fd_ = ::open(locked.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open", errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        fail("in use by another program (flock)", errno);
    ::ioctl(fd_, TIOCEXCL);   // refused for some devices; the locks above still hold
    if (::tcgetattr(fd_, &saved_) != 0) fail("not a serial line", errno);
    int lines = 0;
    modem_lines_ = ::ioctl(fd_, TIOCMGET, &lines) == 0;
    configure(baud, options.flow);
    // DTR (and RTS) again after the line settings: some drivers drop them
    // when the settings change.
    if (modem_lines_) {
        int bits = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(fd_, TIOCMBIS, &bits);
    }
    dtr_high_ = true;
}

TtyPort::~TtyPort() { close(); }

void TtyPort::fail(std::string_view what, int err) {
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
    lock_.release();
    PortFailure failure = tty_open_failure(device_, what, err);
    throw RunError(failure.code, failure.line);
}

void TtyPort::configure(long baud, Flow flow) {
    termios t = saved_;
    cfmakeraw(&t);
    if (baud == 0) {
        // Rate 0 keeps the device's rate and framing; the rest is made raw all the same,
        // since echo or line editing would garble the modem's traffic.
        constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB | CMSPAR;
        t.c_cflag = (t.c_cflag & ~kFraming) | (saved_.c_cflag & kFraming);
        if ((saved_.c_cflag & PARENB) != 0) t.c_iflag |= saved_.c_iflag & INPCK;
    } else {
        const speed_t rate = nearest_rate(baud).code;
        cfsetispeed(&t, rate);
        cfsetospeed(&t, rate);
    }
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow == Flow::RtsCts)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;   // with O_NONBLOCK: EAGAIN when nothing waits, 0 only at end of file
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) fail("cannot set the line", errno);
}

namespace {

bool line_gone(int err) { return err == EIO || err == EPIPE || err == ENXIO || err == ENODEV; }

}   // namespace

void TtyPort::pump() {
    if (fd_ < 0 || hung_up_) return;
    switch (drain(&::read)) {
    case Drain::Taken: break;
    case Drain::Nothing: {
        // Nothing to read, but a hang-up would wake every wait from now on.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (p.revents & POLLIN) == 0)
            hung_up_ = true;
        break;
    }
    case Drain::Ended:
        // End of file or EIO: the other side of a pty closed, or the device is gone.
        hung_up_ = true;
        break;
    }
}

std::size_t TtyPort::available() {
    if (received_.empty()) pump();
    return received_.size();
}

void TtyPort::flush_input() {
    pump();   // notices a hang-up, too
    received_.clear();
    if (fd_ >= 0 && !hung_up_) ::tcflush(fd_, TCIFLUSH);
}

std::size_t TtyPort::write_some(std::string_view bytes) {
    if (bytes.empty()) return 0;
    // Nobody at the other end: the bytes go nowhere, as into a modem on-hook.
    if (fd_ < 0 || hung_up_) return bytes.size();
    const std::optional<std::size_t> sent = send_some(bytes, &::write, line_gone, device_ + ": cannot write");
    if (sent) return *sent;
    hung_up_ = true;
    return bytes.size();
}

void TtyPort::set_dtr(bool high) {
    dtr_high_ = high;
    if (fd_ < 0 || !modem_lines_) return;
    int bits = TIOCM_DTR;
    ::ioctl(fd_, high ? TIOCMBIS : TIOCMBIC, &bits);
}

bool TtyPort::carrier() {
    if (fd_ < 0 || hung_up_) return false;
    if (!modem_lines_) return true;
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
        if (errno == EIO || errno == ENODEV || errno == ENXIO) {
            hung_up_ = true;
            return false;
        }
        return true;
    }
    return (lines & TIOCM_CAR) != 0;
}

void TtyPort::close() {
    if (fd_ < 0) return;
    // On a pty the exclusive flag outlives the close and would refuse our reopen.
    ::ioctl(fd_, TIOCNXCL);
    ::tcflush(fd_, TCOFLUSH);   // the close must not wait for a drain
    // The settings as they were, but HUPCL off: the close keeps DTR as it is,
    // so a modem told "ATH1" stays off-hook.
    termios back = saved_;
    back.c_cflag &= ~HUPCL;
    ::tcsetattr(fd_, TCSANOW, &back);
    if (modem_lines_ && dtr_high_) {
        int bits = TIOCM_DTR;   // again: some drivers drop it when the settings change
        ::ioctl(fd_, TIOCMBIS, &bits);
    }
    ::close(fd_);
    fd_ = -1;
    received_.clear();
    lock_.release();
}

}   // namespace nimbrel
