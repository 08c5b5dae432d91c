#include "connection/serial.h"

#include <utility>

#include <algorithm>

#include "console/errors.h"

namespace nimbrel {

namespace {
// How often a stalled ComSendText calls the dialer's fail-safe check.
constexpr double kStallCheckInterval = 0.25;
}   // namespace

std::size_t ReceiveBuffer::append(std::string_view data) {
    const std::size_t n = std::min(data.size(), room());
    if (n == 0) return 0;
    // Drop what was read before growing, so the queue does not creep forward.
    if (head_ > 0 && (head_ == bytes_.size() || head_ >= 64 * 1024)) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

int ReceiveBuffer::take() {
    if (empty()) return -1;
    return bytes_[head_++];
}

Serial::~Serial() { ComClose(); }

int Serial::ComOpen(const ComSettings& settings) {
    ComClose();
    const long baud = settings.baud;
    port_ = opener_(baud);
    if (!port_) return 0;
    con_.add_pump(*port_);
    port_->set_dtr(true);   // the ports raise RTS with DTR when they open
    carrier_watch_ = true;
    if (log)
        log->event(baud == 0 ? std::string{"port opened at its own line settings, DTR and RTS high"}
                             : "port opened at " + std::to_string(baud) + " bit/s, DTR and RTS high");
    return 0;   // Linux has no FOSSIL driver
}

void Serial::ComClose() {
    if (!port_) return;
    con_.remove_pump(*port_);
    std::unique_ptr<SerialPort> port = std::move(port_);
    const bool keep_dtr = std::exchange(keep_dtr_on_close_, false);
    try {
        if (!keep_dtr) port->set_dtr(false);
        port->close();
    } catch (...) {
        // Releasing the line cannot fail in a way the program could act on.
    }
    if (log) log->event(keep_dtr ? "port closed, DTR kept high" : "port closed, DTR low");
}

void Serial::ComFlushInput() {
    if (!port_) return;
    // Thrown away unread, but received all the same: the log gets it.
    if (log && port_->available() > 0) ComTake(port_->waiting().size());
    port_->flush_input();
}

int Serial::ComCharsWaiting() { return ComWaiting().empty() ? 0 : 1; }

int Serial::ComReadByte() {
    if (!port_ || port_->available() == 0) return 0;
    const auto b = static_cast<unsigned char>(port_->waiting().front());
    ComTake(1);
    return b;
}

std::string_view Serial::ComWaiting() {
    if (!port_) return {};
    const std::size_t n = port_->available();
    if (carrier_watch_ && !port_->carrier()) {
        notification_ = true;
        return {};
    }
    return n > 0 ? port_->waiting() : std::string_view{};
}

void Serial::ComTake(std::size_t n) {
    if (!port_) return;
    const std::string_view bytes = port_->waiting().substr(0, n);
    if (log)
        for (const char b : bytes) log->received(static_cast<unsigned char>(b));
    port_->consume(bytes.size());
}

void Serial::ComSendText(std::string_view text) {
    std::size_t sent = 0;
    // What went out is logged on every way out of here, the fail-safe's too.
    struct LogSent {
        ModemLog* log;
        std::string_view text;
        const std::size_t& sent;
        ~LogSent() {
            if (log && sent > 0) log->sent(text.substr(0, sent));
        }
    } log_sent{log, text, sent};
    double stall_start = -1.0;
    for (;;) {
        if (!port_) return;
        if (carrier_watch_ && !port_->carrier()) {
            notification_ = true;
            return;
        }
        if (sent >= text.size()) return;
        const std::size_t n = port_->write_some(text.substr(sent));
        if (n > 0) {
            sent += n;
            stall_start = -1.0;
            continue;
        }
        // The line takes nothing now: sleep until it does, bounded by the
        // fail-safe (or by our own limit when nobody set one).
        const double now = con_.clock.now();
        if (stall_start < 0) stall_start = now;
        double until = now + kStallCheckInterval;
        if (on_stall) {
            on_stall();
            if (!port_) return;
        } else {
            if (now - stall_start >= kSendStallLimit)
                throw RunError(ErrorCode::DeviceTimeout,
                               "serial port: the line took no output for 60 seconds");
            until = stall_start + kSendStallLimit;
        }
        const WaitSource out = port_->output_source();
        con_.wait(until, {&out, 1});
    }
}

void Serial::ComSetDtr(int high) {
    if (!port_) return;
    port_->set_dtr(high != 0);
    if (log) log->event(high != 0 ? "DTR high" : "DTR low");
}

void Serial::ComSetCarrierWatch(bool on) { carrier_watch_ = on; }

}   // namespace nimbrel
