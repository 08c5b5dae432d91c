#pragma once
/// Which port a ComOpen opens: the configured kind of COM port N ("weather
/// com port="), a tty, a modem over TCP or the built-in simulator.
#include <string>

#include "connection/serial.h"
#include "control/run_state.h"

namespace nimbrel {

/// The opener the serial component uses for this run. It reads the port
/// number and the "comportN device=" settings when the port is opened, so
/// nothing before dialing looks at them.
/// The flow control ("comportN flow=") goes to the port as PortSpec::flow;
/// a port kind without RTS/CTS lines (TCP, the simulator) ignores it, with
/// one line for stderr. A setting that names no port, no flow control or no
/// usable device raises its RunError with one line for the sysop (in the
/// terminal's encoding) naming the setting, its file and the fix; the trap
/// that catches it reports it.
PortOpener MakePortOpener(Run& run);

/// The port of "weather com port=" as the sysop's lines name it: what it is
/// (the absolute device path, tcp:HOST:PORT, sim:...) and the setting that
/// makes it that, e.g. "/dev/ttyUSB0 (COM port 2, named by "comport2
/// device=" in /srv/bbs/QUORVAX.INI)". Empty when the settings name no port.
std::string PortName(const Run& run);

}   // namespace nimbrel
