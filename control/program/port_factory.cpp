#include "control/program/port_factory.h"

#include <memory>

#include "connection/port_kind.h"
#include "connection/tcp_port.h"
#include "connection/tty_port.h"
#include "console/cp437.h"
#include "sim/sim_port.h"

namespace nimbrel {

PortOpener MakePortOpener(Run& run) {
    return [&run](long baud) -> std::unique_ptr<SerialPort> {
        std::string devices[4];
        for (int i = 0; i < 4; ++i) devices[i] = cp437::to_utf8_text(run.settings.comport_device[i]);
        PortSpec spec = port_spec_for(run.con, run.settings.port_number, devices);
        switch (spec.kind) {
        case PortKind::Tcp: return std::make_unique<TcpPort>(run.con, run.con, spec.host, spec.port);
        case PortKind::Sim: return open_sim_port(spec.sim, run.con.clock, baud);
        case PortKind::Device: break;
        }
        return std::make_unique<TtyPort>(run.con, spec.device, baud);
    };
}

}   // namespace nimbrel
