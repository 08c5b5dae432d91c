#include "control/program/port_factory.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "connection/port_kind.h"
#include "connection/rfc2217_port.h"
#include "connection/tcp_port.h"
#include "connection/tty_port.h"
#include "console/cp437.h"
#include "console/errors.h"
#include "sim/sim_port.h"

namespace nimbrel {

namespace {

std::string IniOf(const Run& run) { return run.paths.absolute(run.ini_path); }

bool Configured(const std::string& setting) {
    return setting.find_first_not_of(" \t\r") != std::string::npos;
}

/// Where the port's device came from, for the sysop's line: the
/// "comportN device=" key or, without one, the default it fell back to.
std::string origin(const Run& run, int number, bool configured) {
    const std::string key = "comport" + std::to_string(number) + " device=";
    const std::string ini = IniOf(run);
    if (configured) return "named by \"" + key + "\" in " + ini;
    return "the default for \"weather com port=" + std::to_string(number) + "\": set \"" + key + "\" in " +
           ini + " to the modem's device";
}

/// "Bad file name or number" (52) with the sysop's line, which names the
/// setting, its file and the fix.
[[noreturn]] void BadSetting(const std::string& line) {
    throw RunError(ErrorCode::BadFileNameOrNumber, line, RunError::Text::Utf8);
}

/// A "weather com port=" outside 1 to 4, said with its key and file.
[[noreturn]] void NoSuchPort(const Run& run) {
    BadSetting("\"weather com port=" + cp437::to_utf8_text(run.settings.com_port) + "\" in " + IniOf(run) +
               ": no such COM port (set it to 1, 2, 3 or 4)");
}

/// The flow control of COM port number ("comportN flow="); anything but
/// rtscts or none raises "Bad file name or number" (52).
Flow FlowOf(const Run& run, int number) {
    const std::string& text = run.settings.comport_flow[number - 1];
    if (const std::optional<Flow> flow = parse_flow(text)) return *flow;
    BadSetting("\"comport" + std::to_string(number) + " flow=" + cp437::to_utf8_text(text) + "\" in " +
               IniOf(run) + ": no such flow control (write rtscts or none)");
}

/// What COM port number is, a relative device made absolute (it is opened,
/// and reported, as the absolute path it is). A bad setting raises.
PortSpec ResolvePort(const Run& run, int number) {
    std::string devices[4];
    for (int i = 0; i < 4; ++i) devices[i] = cp437::to_utf8_text(run.settings.comport_device[i]);
    PortSpec spec = port_spec_for(number, devices);
    std::error_code ec;
    if (spec.kind == PortKind::Device)
        if (std::filesystem::path device{spec.device}; device.is_relative())
            if (auto whole = std::filesystem::absolute(device, ec); !ec) spec.device = whole.string();
    return spec;
}

/// A port as the sysop's lines name it.
std::string NameOf(const PortSpec& spec) {
    switch (spec.kind) {
    case PortKind::Tcp: return network_port_name("tcp", spec.host, spec.port);
    case PortKind::Rfc2217: return network_port_name("rfc2217", spec.host, spec.port);
    case PortKind::Sim: return "sim:" + spec.sim;
    case PortKind::Device: break;
    }
    return spec.device;
}

/// RTS/CTS asked of a port that has no such lines: one line, once a run.
void SayFlowHasNoEffect(Run& run, int number, const PortSpec& spec) {
    const std::string why = spec.kind == PortKind::Tcp ? "a raw TCP connection carries no RTS/CTS lines"
                                                       : "the simulated modem has no RTS/CTS lines";
    run.con.report("\"comport" + std::to_string(number) +
                   " flow=" + cp437::to_utf8_text(run.settings.comport_flow[number - 1]) + "\" in " +
                   IniOf(run) + " has no effect on " + NameOf(spec) + ": " + why);
}

/// A modem on a serial server that speaks RFC 2217; its flow control is
/// the server's to set on the line.
std::unique_ptr<SerialPort> open_rfc2217_port(Run& run, const PortSpec& spec, long baud) {
    Rfc2217Options options;
    options.rts_cts = spec.flow == Flow::RtsCts;
    return std::make_unique<Rfc2217Port>(run.con, run.con, spec.host, spec.port, baud, options);
}

}   // namespace

PortOpener MakePortOpener(Run& run) {
    // The web API source's fetches live as long as the opener: the run.
    auto fetches = std::make_shared<sim::RunFetches>();
    return [&run, fetches, flow_said = false](long baud) mutable -> std::unique_ptr<SerialPort> {
        const int number = run.settings.port_number;
        if (number < 1 || number > 4) NoSuchPort(run);
        const Flow flow = FlowOf(run, number);
        try {
            PortSpec spec = ResolvePort(run, number);
            spec.flow = flow;
            const bool has_flow_lines = spec.kind == PortKind::Device || spec.kind == PortKind::Rfc2217;
            if (spec.flow != Flow::None && !has_flow_lines && !std::exchange(flow_said, true))
                SayFlowHasNoEffect(run, number, spec);
            switch (spec.kind) {
            case PortKind::Tcp: return std::make_unique<TcpPort>(run.con, spec.host, spec.port);
            case PortKind::Rfc2217: return open_rfc2217_port(run, spec, baud);
            case PortKind::Sim: {
                // A URL source keeps its last good copies beside the
                // configuration, reports through the run's diagnostics and
                // fetches the script's products from the first opening on.
                sim::HostSettings host;
                host.contact = cp437::to_utf8_text(run.settings.nws_contact);
                host.cache_dir = run.paths.resolve(run.ini_dir + "NIMBRL\\CACHE");
                host.reporter = &run.con;
                for (const ScriptEntry& entry : run.script) host.codes.push_back(entry.code);
                host.run = fetches.get();
                return open_sim_port(spec.sim, run.con.clock, baud, nullptr, host);
            }
            case PortKind::Device: break;
            }
            TtyOptions options;
            options.flow = spec.flow;
            return std::make_unique<TtyPort>(spec.device, baud, options);
        } catch (const RunError& e) {
            // The port's line says what failed, as the terminal reads it;
            // add which setting named the port. The error trap reports it.
            const bool configured = Configured(run.settings.comport_device[number - 1]);
            throw RunError(e.code(), std::string{e.what()} + "; " + origin(run, number, configured),
                           RunError::Text::Utf8);
        }
    };
}

std::string PortName(const Run& run) {
    const int number = run.settings.port_number;
    if (number < 1 || number > 4) return {};
    try {
        const PortSpec spec = ResolvePort(run, number);
        return NameOf(spec) + " (COM port " + std::to_string(number) + ", " +
               origin(run, number, Configured(run.settings.comport_device[number - 1])) + ")";
    } catch (const RunError&) {
        return {};   // opening it says what is wrong
    }
}

}   // namespace nimbrel
