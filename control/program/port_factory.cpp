#include "control/program/port_factory.h"

#include <filesystem>
#include <memory>

#include "connection/port_kind.h"
#include "connection/tcp_port.h"
#include "connection/tty_port.h"
#include "console/cp437.h"
#include "console/errors.h"
#include "sim/sim_port.h"

namespace nimbrel {

namespace {

/// Where the port's device came from, for the sysop's line: the
/// "comportN device=" key or, without one, the default it fell back to.
std::string origin(const Run& run, int number, bool configured) {
    const std::string key = "comport" + std::to_string(number) + " device=";
    const std::string ini = run.paths.absolute(run.ini_path);
    if (configured) return "named by \"" + key + "\" in " + ini;
    return "the default for \"weather com port=" + std::to_string(number) + "\": set \"" + key + "\" in " +
           ini + " to the modem's device";
}

}   // namespace

PortOpener MakePortOpener(Run& run) {
    // The web API source's fetches live as long as the opener: the run.
    auto fetches = std::make_shared<sim::RunFetches>();
    return [&run, fetches](long baud) -> std::unique_ptr<SerialPort> {
        std::string devices[4];
        for (int i = 0; i < 4; ++i) devices[i] = cp437::to_utf8_text(run.settings.comport_device[i]);
        const int number = run.settings.port_number;
        const std::size_t diagnostics = run.con.diagnostics.size();
        try {
            PortSpec spec = port_spec_for(run.con, number, devices);
            switch (spec.kind) {
            case PortKind::Tcp: return std::make_unique<TcpPort>(run.con, run.con, spec.host, spec.port);
            case PortKind::Sim: {
                // A URL source keeps its last good copies beside the
                // configuration, reports through the run's diagnostics and
                // fetches the script's products from the first opening on.
                sim::HostSettings host;
                host.contact = cp437::to_utf8_text(run.settings.nws_contact);
                host.cache_dir = run.paths.resolve(run.ini_dir + "NIMBRL\\CACHE");
                host.reporter = &run.con;
                host.codes.assign(run.script.code.begin() + 1, run.script.code.end());
                host.run = fetches.get();
                return open_sim_port(spec.sim, run.con.clock, baud, nullptr, host);
            }
            case PortKind::Device: break;
            }
            // A relative device name is opened (and reported) as the absolute path it is.
            std::error_code ec;
            if (std::filesystem::path device{spec.device}; device.is_relative())
                if (auto whole = std::filesystem::absolute(device, ec); !ec) spec.device = whole.string();
            return std::make_unique<TtyPort>(run.con, spec.device, baud);
        } catch (const RunError& e) {
            if (number < 1 || number > 4) throw;   // no such port: said as it is
            // The port said what failed; add which setting named it.
            const bool configured = devices[number - 1].find_first_not_of(" \t\r") != std::string::npos;
            std::string line = std::string{e.what()} + "; " + origin(run, number, configured);
            if (run.con.diagnostics.size() > diagnostics) run.con.diagnostics.resize(diagnostics);
            run.con.report(line);
            throw RunError(e.code(), line);
        }
    };
}

}   // namespace nimbrel
