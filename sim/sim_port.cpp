/*
 * Joins the serial port interface to a modem object held in the same process. Written bytes go
 * straight into the modem, while pump() gathers what it gives out in received_, where head_ marks
 * how far the program has read. waiting() does not pump, so it shows only what an earlier pump()
 * or available() brought in. open_sim_port() turns a spec into checked options and builds the port
 * from them.
 */
#include "sim/sim_port.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "console/errors.h"
#include "sim/fetcher.h"

namespace nimbrel::sim {

SimPort::SimPort(Clock& clock, Options options, long baud, Trace* trace)
    : clock_{clock}, trace_{trace}, modem_{std::move(options), baud, trace} {
    if (trace_) trace_->add("open");
}

bool SimPort::full() const { return received_.size() - head_ >= ReceiveBuffer::kCapacity; }

void SimPort::pump() {
    if (closed_) return;
    // Read bytes are erased only once they make up half the string, so small reads do not each
    // move the rest: with 1000 received, a head_ of 400 stays and one of 500 is cut. The erase
    // ends views from waiting().
    if (head_ > 0 && head_ * 2 >= received_.size()) {
        received_.erase(0, head_);
        head_ = 0;
    }
    // Like a port whose buffer is full, the line is not read until the
    // program has read some: what arrives meanwhile waits on the line.
    if (full()) return;
    received_ += modem_.take(clock_.now());
}

std::size_t SimPort::available() {
    pump();
    return received_.size() - head_;
}

std::string_view SimPort::waiting() const { return std::string_view{received_}.substr(head_); }

// Clamping keeps head_ within received_, so the subtractions cannot wrap and substr() cannot
// throw: with 10 received and head_ at 8, consuming 5 moves it by 2.
void SimPort::consume(std::size_t n) { head_ += std::min(n, received_.size() - head_); }

void SimPort::flush_input() {
    pump();
    received_.clear();
    head_ = 0;
}

std::size_t SimPort::write_some(std::string_view bytes) {
    if (closed_) return bytes.size();
    modem_.receive(clock_.now(), bytes);
    return bytes.size();
}

WaitSource SimPort::output_source() const {
    WaitSource s;
    s.ready_at = 0;
    return s;
}

void SimPort::set_dtr(bool high) {
    if (!closed_) modem_.set_dtr(clock_.now(), high);
}

bool SimPort::carrier() { return !closed_ && modem_.carrier(clock_.now()); }

void SimPort::close() {
    if (closed_) return;
    // Closing the port drops DTR, as HUPCL does on a tty.
    modem_.set_dtr(clock_.now(), false);
    closed_ = true;
    received_.clear();
    head_ = 0;
    if (trace_) trace_->add("close");
}

WaitSource SimPort::source() const {
    WaitSource s;
    // A full port would take nothing on waking, so waiting on the modem then could spin.
    if (!closed_ && !full()) {
        s.ready_at = modem_.next_event();
        s.fd = modem_.wait_fd();
    }
    return s;
}

}   // namespace nimbrel::sim

namespace nimbrel {

std::unique_ptr<SerialPort> open_sim_port(std::string_view spec, Clock& clock, long baud, sim::Trace* trace,
                                          const sim::HostSettings& host) {
    sim::Options options;
    try {
        options = sim::parse_spec(spec);
    } catch (const std::invalid_argument& e) {
        throw RunError(ErrorCode::DeviceUnavailable, "sim:" + std::string{spec} + ": " + e.what());
    }
    sim::apply_host(host, options);
    if (!options.url.empty() && host.run != nullptr) {
        sim::RunFetches& run = *host.run;
        // Later openings reuse the fetcher and the first opening's time: opened at 10 and again at
        // 70, both get 10.
        if (!run.fetcher) {
            run.fetcher = std::make_shared<sim::Fetcher>(sim::url_source(options), options.cache);
            run.opened_at = clock.now();
            for (const std::string& code : host.codes)
                if (!code.empty()) run.fetcher->add(code);
        }
        options.fetcher = run.fetcher;
        options.fetch_from = run.opened_at;
    }
    std::error_code ec;
    if (options.url.empty() && (options.dir.empty() || !std::filesystem::is_directory(options.dir, ec)))
        throw RunError(ErrorCode::DeviceUnavailable,
                       "sim:" + std::string{spec} + ": no folder of forecasts \"" + options.dir + "\"");
    return std::make_unique<sim::SimPort>(clock, std::move(options), baud, trace);
}

}   // namespace nimbrel
