/*
 * Moves bytes through one non-blocking descriptor: drain() fills the receive buffer by way of
 * take(), using the read function passed in, while send_some() writes straight from the caller's
 * bytes. Both retry when a signal interrupts the call.
 */
#include "connection/descriptor_port.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "console/errors.h"

namespace nimbrel {

WaitSource DescriptorPort::source() const {
    WaitSource s;
    // An ended line is always "readable"; a full buffer cannot take more.
    if (fd_ >= 0 && receiving() && !received_.full()) s.fd = fd_;
    return s;
}

WaitSource DescriptorPort::output_source() const {
    WaitSource s;
    s.fd = fd_;
    s.events = POLLOUT;
    return s;
}

DescriptorPort::Drain DescriptorPort::drain(Receive receive) {
    char chunk[4096];
    while (!received_.full()) {
        const std::size_t want = std::min(sizeof chunk, received_.room());
        const ssize_t n = receive(fd_, chunk, want);
        if (n > 0) {
            take({chunk, static_cast<std::size_t>(n)});
            // A short read means the descriptor is empty for now: 100 bytes when 4096 were asked
            // for end the loop without another call.
            if (static_cast<std::size_t>(n) < want) return Drain::Taken;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Drain::Nothing;
        // The loop runs only while there is room, so want is not 0 and a count of 0 means end of
        // file.
        return Drain::Ended;
    }
    return Drain::Taken;
}

std::optional<std::size_t> DescriptorPort::send_some(std::string_view bytes, Send send, bool (*gone)(int err),
                                                     std::string_view what) {
    for (;;) {
        const ssize_t n = send(fd_, bytes.data(), bytes.size());
        // This may be less than bytes.size(); the caller must send the rest later.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (gone(errno)) return std::nullopt;
        throw RunError(ErrorCode::DeviceIoError, std::string{what} + ": " + std::strerror(errno));
    }
}

}   // namespace nimbrel
