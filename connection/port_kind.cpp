/*
 * Works out which kind of port a COM port number means and splits its setting into the fields of a
 * PortSpec. port_spec_for checks the number and picks the setting or the default device, and
 * parse_port_spec chooses the kind by prefix. Malformed network addresses and port numbers out of
 * range end in bad_port, which throws. The flow field keeps its default here; parse_flow only
 * translates its text.
 */
#include "connection/port_kind.h"

#include <algorithm>

#include "console/ascii.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

[[noreturn]] void bad_port(const std::string& line) { throw RunError(ErrorCode::BadFileNameOrNumber, line); }

bool valid_port_number(std::string_view text) {
    // Five digits at most keep n at 99999 or below, so the sum can't overflow; 65536 passes here
    // and fails the range test.
    if (text.empty() || text.size() > 5) return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 65535;
}

}   // namespace

std::optional<Flow> parse_flow(std::string_view text) {
    text = trim(text);
    if (text.empty() || ascii::equal_ignoring_case(text, "none")) return Flow::None;
    if (ascii::equal_ignoring_case(text, "rtscts")) return Flow::RtsCts;
    return std::nullopt;
}

std::string default_device(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

PortSpec parse_port_spec(std::string_view text) {
    text = trim(text);
    PortSpec spec;
    if (text.starts_with("sim:")) {
        spec.kind = PortKind::Sim;
        spec.sim = std::string{text.substr(4)};
        return spec;
    }
    // The prefixes are matched in lower case only, so "TCP:host:23" is taken as a device path.
    const bool rfc2217 = text.starts_with("rfc2217:");
    if (!rfc2217 && !text.starts_with("tcp:")) {
        spec.device = std::string{text};
        return spec;
    }
    spec.kind = rfc2217 ? PortKind::Rfc2217 : PortKind::Tcp;
    const std::string_view scheme = rfc2217 ? "rfc2217" : "tcp";
    std::string_view rest = text.substr(scheme.size() + 1);
    // The last colon separates the port, as a v6 address has colons of its own: "[::1]:23" gives
    // "[::1]" and "23". With no colon the host stays empty and is rejected below.
    const std::size_t colon = rest.rfind(':');
    std::string_view host = colon == std::string_view::npos ? std::string_view{} : rest.substr(0, colon);
    std::string_view port = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || !valid_port_number(port)) {
        const std::string kind = rfc2217 ? "an RFC 2217" : "a TCP";
        bad_port(std::string{text} + ": not " + kind + " port (write " + std::string{scheme} +
                 ":HOST:PORT, PORT 1 to 65535)");
    }
    spec.host = std::string{host};
    spec.port = std::string{port};
    return spec;
}

PortSpec port_spec_for(int number, std::span<const std::string> devices) {
    if (number < 1 || number > 4)
        bad_port("weather com port= " + std::to_string(number) + ": no such port (1 to 4)");
    const std::size_t index = static_cast<std::size_t>(number - 1);
    // A list shorter than the port number counts as no setting, as does one of blanks only.
    const std::string_view configured = index < devices.size() ? trim(devices[index]) : std::string_view{};
    if (configured.empty()) {
        PortSpec spec;
        spec.device = default_device(number);
        return spec;
    }
    return parse_port_spec(configured);
}

}   // namespace nimbrel
