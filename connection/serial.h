#pragma once
/// The serial component: the operations the program uses on its one modem
/// port (ComOpen ... ComSetCarrierWatch), over ports of several kinds behind
/// SerialPort: a tty device, a modem reached over raw TCP, and the built-in
/// simulator. Which kind a port number is comes from the configuration; the
/// component asks the opener it is given.
///
/// The log of the conversation (modem_log.h), when the run keeps one, is
/// fed here: what ComSendText sent, every byte ComReadByte or ComTake gave
/// and every byte ComFlushInput threw away unread, the opens, closes and DTR
/// changes.
///
/// Carrier loss: while the carrier watch is on, ComCharsWaiting, ComWaiting
/// and ComSendText look at the carrier; when it is gone they record the
/// notification (ComCharsWaiting then gives 0, ComWaiting nothing,
/// ComSendText stops). Nothing is
/// done about it here: the online session acts on it at its next polling
/// point (Line::poll_events) while the watch is on.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection/modem_log.h"
#include "console/console.h"
#include "console/platform.h"

namespace nimbrel {

/// What a port has received and the program has not read yet: a queue of
/// bytes that grows as needed up to a cap (1 MiB), far more than a session
/// ever leaves unread. A port stops reading its line while the queue is full,
/// so the bytes wait in the kernel instead of being lost.
class ReceiveBuffer {
public:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;

    std::size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0; }
    bool full() const { return size() >= kCapacity; }
    /// How many more bytes fit.
    std::size_t room() const { return full() ? 0 : kCapacity - size(); }
    /// Appends up to room() bytes of data; returns the count taken. (It may
    /// move what view() gave.)
    std::size_t append(std::string_view data);
    /// The bytes not read yet, oldest first; valid until the next append.
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()) + head_, size()}; }
    /// The first n bytes of view() are read.
    void drop(std::size_t n) { head_ += std::min(n, size()); }
    /// The oldest byte (0-255), removed; -1 when empty.
    int take();
    void clear() {
        bytes_.clear();
        head_ = 0;
    }

private:
    std::vector<unsigned char> bytes_;
    std::size_t head_ = 0;
};

/// One kind of port. The receive side keeps its own buffer (at least 2048
/// bytes) and fills it in pump(), which the console calls during every wait.
class SerialPort : public Pump {
public:
    ~SerialPort() override = default;
    /// Bytes received and not yet read (the line is read for more when the
    /// port's buffer is empty or, for some ports, every time).
    virtual std::size_t available() = 0;
    /// The bytes received and not yet read, oldest first, without reading the
    /// line; valid until the port next receives (available(), pump(),
    /// flush_input(), carrier() may do that).
    virtual std::string_view waiting() const = 0;
    /// The first n bytes of waiting() are read (n at most its size).
    virtual void consume(std::size_t n) = 0;
    /// The next received byte (0-255), -1 when none; only after available()
    /// gave non-zero.
    int read_byte() {
        const std::string_view w = waiting();
        if (w.empty()) return -1;
        const auto b = static_cast<unsigned char>(w.front());
        consume(1);
        return b;
    }
    /// Discards what was received and not read.
    virtual void flush_input() = 0;
    /// Sends as much as the line takes now, without blocking; returns the
    /// count sent. A line with nobody at the other end (hung up, DTR low on
    /// a TCP port) takes everything and discards it, so that no send waits
    /// on it. Raises on a failure of the line.
    virtual std::size_t write_some(std::string_view bytes) = 0;
    /// What to wait on until the line takes more output.
    virtual WaitSource output_source() const = 0;
    virtual void set_dtr(bool high) = 0;
    /// False once the carrier is gone (the peer hung up).
    virtual bool carrier() = 0;
    /// Puts the line back as it was before the open and releases it.
    virtual void close() = 0;
};

/// Opens the port for a ComOpen (the configured port number, the line rate).
using PortOpener = std::function<std::unique_ptr<SerialPort>(long baud)>;

/// How ComOpen opens the port. The port is always 8N1, its flow control the
/// opener's ("comportN flow="); the UART's base address and IRQ mean nothing
/// on Linux.
struct ComSettings {
    long baud = 0;         // bits per second; 0 leaves the line's settings alone
    bool fossil = false;   // through a FOSSIL driver (Linux has none)
    bool operator==(const ComSettings&) const = default;
};

/// A FOSSIL driver's answer when one took the port.
inline constexpr int kFossilPresent = 0x1954;

class Serial {
public:
    Serial(Console& con, PortOpener opener) : con_{con}, opener_{std::move(opener)} {}
    ~Serial();
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    /// Opens the port: DTR and RTS up, carrier watch on. Gives the FOSSIL
    /// driver's answer (kFossilPresent when a driver took the port), which on
    /// Linux is always "no driver": 0.
    int ComOpen(const ComSettings& settings);
    /// Releases the port; does nothing when none is open.
    void ComClose();
    /// The next ComClose keeps DTR up, so that a modem told "ATH1" stays
    /// off-hook and callers hear busy. Every other close drops DTR, which
    /// hangs the modem up: the program never leaves a call connected.
    void keep_dtr_on_close() { keep_dtr_on_close_ = true; }
    void ComFlushInput();
    /// 1 when a received byte waits, else 0.
    int ComCharsWaiting();
    /// The next received byte, 0-255.
    int ComReadByte();
    /// Everything that waits, for a reader that takes many bytes at a time:
    /// what ComCharsWaiting finds (nothing when none waits, or when the
    /// carrier watch finds the carrier lost, which records the notification),
    /// with one look at the line and the carrier for all of it. The bytes
    /// stay waiting until ComTake reads them; the view is valid until the
    /// next call on the component or the next wait.
    std::string_view ComWaiting();
    /// Reads the first n bytes of what ComWaiting gave, as n ComReadByte
    /// calls would (the log gets them).
    void ComTake(std::size_t n);
    /// Sends every byte in order; nothing happens when no port is open.
    void ComSendText(std::string_view text);
    void ComSetDtr(int high);
    /// Off: carrier loss is ignored; on: it raises the notification.
    void ComSetCarrierWatch(bool on);

    /// Called while ComSendText waits for a line that takes no output (the
    /// dialer's fail-safe check, which ends the run when its limit is past).
    /// Without it, a line that takes nothing for kSendStallLimit seconds of
    /// program time raises "Device timeout" (24).
    std::function<void()> on_stall;
    static constexpr double kSendStallLimit = 60.0;
    /// The log of the conversation, or nullptr (it must outlive the port).
    ModemLog* log = nullptr;

    bool is_open() const { return port_ != nullptr; }
    bool carrier_watch() const { return carrier_watch_; }
    /// The open port, or nullptr.
    SerialPort* port() const { return port_.get(); }
    /// The carrier-loss notification: recorded, not acted on.
    bool notification() const { return notification_; }
    void clear_notification() { notification_ = false; }

private:
    Console& con_;
    PortOpener opener_;
    std::unique_ptr<SerialPort> port_;
    bool carrier_watch_ = false;
    bool notification_ = false;
    bool keep_dtr_on_close_ = false;
};

}   // namespace nimbrel
