#pragma once
/// What the tty and the TCP port share: the open descriptor, the buffer its
/// received bytes are drained into, and the non-blocking read and write
/// loops over it. Each port says how its own descriptor is read and written
/// and what its end of the line means.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "connection/serial.h"

namespace nimbrel {

class DescriptorPort : public SerialPort {
public:
    /// The descriptor while the port receives and the buffer has room.
    WaitSource source() const override;
    std::string_view waiting() const override { return received_.view(); }
    void consume(std::size_t n) override { received_.drop(n); }
    /// The descriptor, for when it will take more output.
    WaitSource output_source() const override;

protected:
    using Receive = ssize_t (*)(int fd, void* buffer, std::size_t count);
    using Send = ssize_t (*)(int fd, const void* bytes, std::size_t count);

    /// How a drain ended.
    enum class Drain {
        Taken,     // what waited is in the buffer (or the buffer is full)
        Nothing,   // nothing waited
        Ended,     // end of file or a failure: the other side is gone
    };
    /// Reads what waits, up to the buffer's room, with receive, and hands
    /// each piece to take().
    Drain drain(Receive receive);
    /// Puts a piece that drain() read into the buffer (a port that reads a
    /// protocol takes its data out first; never more than bytes).
    virtual void take(std::string_view bytes) { received_.append(bytes); }
    /// Sends what the descriptor takes now: the count (0: nothing now), or
    /// nothing when gone(errno) says the other side is gone. Other failures
    /// raise "Device I/O error" (57) as "what: the system's error".
    std::optional<std::size_t> send_some(std::string_view bytes, Send send, bool (*gone)(int err),
                                         std::string_view what);
    /// False once the line has ended and must not wake waits any more.
    virtual bool receiving() const { return true; }

    int fd_ = -1;
    ReceiveBuffer received_;
};

}   // namespace nimbrel
