// The port setting ("comportN device=") and the simulator's options. A
// setting parses to a device, a TCP or RFC 2217 address or a simulator text,
// or is refused as error 52 with one line for the sysop; what it parses to, written
// out again, parses to the same. A simulator text gives options with at least
// one dial attempt, or is refused naming the option at fault.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "connection/port_kind.h"
#include "console/errors.h"
#include "fuzz/fuzz_checks.h"
#include "sim/options.h"

namespace {

std::string written(const nimbrel::PortSpec& spec) {
    using nimbrel::PortKind;
    switch (spec.kind) {
    case PortKind::Sim: return "sim:" + spec.sim;
    case PortKind::Tcp: return "tcp:[" + spec.host + "]:" + spec.port;
    case PortKind::Rfc2217: return "rfc2217:[" + spec.host + "]:" + spec.port;
    case PortKind::Device: break;
    }
    return spec.device;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    using fuzz::check;
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    PortSpec spec;
    try {
        spec = parse_port_spec(text);
    } catch (const RunError& e) {
        check(e.code() == 52 && *e.what() != '\0', "a bad setting is error 52 with its line");
        return 0;
    }
    if (spec.kind == PortKind::Tcp || spec.kind == PortKind::Rfc2217) {
        check(!spec.host.empty() && !spec.port.empty() && spec.port.size() <= 5, "a TCP address has both parts");
        const long port = std::stol(spec.port);
        check(port >= 1 && port <= 65535, "a TCP port 1 to 65535");
    }
    check(parse_port_spec(written(spec)) == spec, "written out again, the same setting");

    if (spec.kind == PortKind::Sim) {
        try {
            const sim::Options options = sim::parse_spec(spec.sim);
            check(!options.attempts.empty(), "at least one dial attempt");
            for (int n = 1; n <= 4; ++n) {
                const sim::Attempt& a = sim::attempt_for(options, n);
                check(&a >= options.attempts.data() && &a < options.attempts.data() + options.attempts.size(),
                      "an attempt of the list");
            }
        } catch (const std::invalid_argument&) {
            // refused, naming the option: nothing else to check
        }
    }
    return 0;
}
