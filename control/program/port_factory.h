#pragma once
/// Which port a ComOpen opens: the configured kind of COM port N ("weather
/// com port="), a tty, a modem over TCP or the built-in simulator.
#include "connection/serial.h"
#include "control/run_state.h"

namespace nimbrel {

/// The opener the serial component uses for this run. It reads the port
/// number and the "comportN device=" settings when the port is opened, so
/// nothing before dialing looks at them.
PortOpener MakePortOpener(Run& run);

}   // namespace nimbrel
