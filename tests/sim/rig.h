#pragma once
// A program's view of the simulated port on the virtual clock: send bytes,
// read what arrives, sleep (virtually) until it does.
#include <memory>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "sim/sim_port.h"
#include "sim/trace.h"
#include "tests/support/scripted.h"

namespace nimbrel::testing {

struct SimRig {
    explicit SimRig(std::string_view spec, long baud = 9600)
        : port{open_sim_port(spec, clock, baud, &trace)} {}

    void send(std::string_view bytes) { port->write_some(bytes); }

    /// Reads for the given program seconds.
    std::string read_for(double seconds) {
        const double end = clock.now() + seconds;
        std::string out;
        for (;;) {
            out += take();
            if (clock.now() >= end) return out;
            WaitSource s = port->source();
            clock.wait(end, {&s, 1});
        }
    }

    /// Reads until the text read ends with marker, or limit seconds passed.
    std::string read_until(std::string_view marker, double limit = 300) {
        const double end = clock.now() + limit;
        std::string out;
        for (;;) {
            out += take();
            if (out.size() >= marker.size() && out.ends_with(marker)) return out;
            if (clock.now() >= end) return out;
            WaitSource s = port->source();
            clock.wait(end, {&s, 1});
        }
    }

    /// What is readable now, byte by byte as the program reads it.
    std::string take() {
        std::string out;
        port->pump();
        while (port->available() > 0) out += static_cast<char>(port->read_byte());
        return out;
    }

    sim::Modem& modem() { return static_cast<sim::SimPort&>(*port).modem(); }

    VirtualClock clock;
    sim::Trace trace;
    std::unique_ptr<SerialPort> port;
};

}  // namespace nimbrel::testing
