#pragma once
/// The port "sim:DIR?OPTIONS": the simulated modem and weather service in the
/// program's own process. Bytes become readable at the program times the
/// modem's line gives them (on the Clock the port is handed, a virtual one in
/// tests), so a capture takes seconds of program time but only about ten
/// wake-ups a second.
#include <memory>
#include <string>
#include <string_view>

#include "connection/serial.h"
#include "console/platform.h"
#include "sim/modem.h"
#include "sim/trace.h"

namespace nimbrel::sim {

class SimPort final : public SerialPort {
public:
    SimPort(Clock& clock, Options options, long baud, Trace* trace = nullptr);

    std::size_t available() override;
    std::string_view waiting() const override;
    void consume(std::size_t n) override;
    void flush_input() override;
    std::size_t write_some(std::string_view bytes) override;
    WaitSource output_source() const override;   // the line always takes everything
    void set_dtr(bool high) override;
    bool carrier() override;
    void close() override;
    WaitSource source() const override;   // when the next byte arrives
    void pump() override;

    Modem& modem() { return modem_; }

private:
    bool full() const;

    Clock& clock_;
    Trace* trace_;
    Modem modem_;
    std::string received_;   // arrived, not yet read
    std::size_t head_ = 0;
    bool closed_ = false;
};

}   // namespace nimbrel::sim

namespace nimbrel {

/// Opens "sim:" + spec: spec is a folder of forecasts or the URL of the web
/// API, optionally followed by "?" and options (sim/README.md). baud is the
/// program's line rate (0: 9600). trace, when given, records the traffic (it
/// must outlive the port). host gives what the program knows beyond the
/// setting (the sysop's contact, the folder of last good copies, where
/// diagnostics go, the script's codes and the run's fetches: the first
/// opening of a URL source with host.run starts fetching every code).
/// Raises RunError DeviceUnavailable (68) for a bad option or a missing
/// folder.
std::unique_ptr<SerialPort> open_sim_port(std::string_view spec, Clock& clock, long baud = 0,
                                          sim::Trace* trace = nullptr, const sim::HostSettings& host = {});

}   // namespace nimbrel
