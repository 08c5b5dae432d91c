#pragma once
/// The serial component: the operations the program uses on its one modem
/// port (ComOpen ... ComSetCarrierWatch), over ports of several kinds behind
/// SerialPort: a tty device, a modem reached over raw TCP, and the built-in
/// simulator. Which kind a port number is comes from the configuration; the
/// component asks the opener it is given.
///
/// Carrier loss: while the carrier watch is 2, ComCharsWaiting and
/// ComSendText look at the carrier; when it is gone they record the
/// notification (ComCharsWaiting then gives 0, ComSendText stops). Nothing is
/// done about it here: the run acts on it at its next polling point.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/platform.h"

namespace nimbrel {

/// One kind of port. The receive side keeps its own buffer (at least 2048
/// bytes) and fills it in pump(), which the console calls during every wait.
class SerialPort : public Pump {
public:
    ~SerialPort() override = default;
    /// Bytes received and not yet read.
    virtual std::size_t available() = 0;
    /// The next received byte; only after available() gave non-zero.
    virtual int read_byte() = 0;
    /// Discards what was received and not read.
    virtual void flush_input() = 0;
    /// Sends as much as the line takes now, without blocking; returns the
    /// count sent. Raises on a failure of the line.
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

class Serial {
public:
    Serial(Console& con, PortOpener opener) : con_{con}, opener_{std::move(opener)} {}
    ~Serial();
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    /// Opens the port: DTR and RTS up, carrier watch 2. port and irq are the
    /// UART base address and interrupt (ignored on Linux); with fossil 1 irq
    /// receives the driver's answer, which on Linux is "no driver" (0).
    void ComOpen(int port, int& irq, int data_bits, int parity, int stop_bits, long baud,
                 int handshake, int fossil);
    /// Releases the port; does nothing when none is open.
    void ComClose();
    void ComFlushInput();
    /// 1 when a received byte waits, else 0.
    int ComCharsWaiting();
    /// The next received byte, 0-255.
    int ComReadByte();
    /// Sends every byte in order; nothing happens when no port is open.
    void ComSendText(std::string_view text);
    void ComSetDtr(int high);
    /// 0: carrier loss ignored; 2: carrier loss raises the notification.
    void ComSetCarrierWatch(int mode);

    bool is_open() const { return port_ != nullptr; }
    /// The carrier-loss notification: recorded, not acted on.
    bool notification() const { return notification_; }
    void clear_notification() { notification_ = false; }

private:
    Console& con_;
    PortOpener opener_;
    std::unique_ptr<SerialPort> port_;
    int carrier_watch_ = 0;
    bool notification_ = false;
};

}  // namespace nimbrel
