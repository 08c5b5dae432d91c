#pragma once
/// The endings that unwind to program control (console/ending.h) and the
/// screens they end the run with.
#include "connection/dialer.h"
#include "console/ending.h"
#include "control/run_state.h"

namespace nimbrel {

/// Hangs up, says "Program Terminated!" and ends through Leave.
[[noreturn]] void TerminateRun(Run& run, Modem& modem);

/// The loss of carrier in the online session: says so on the session
/// screen, hangs up and ends through Leave.
[[noreturn]] void NoCarrier(Run& run, Modem& modem);

/// Ends the run as the ending asks: the fail-safe and ESC through
/// TerminateRun, the loss of carrier through NoCarrier, the sysop's own
/// exits (F8, Quit/Save, Quit/Don't Save) through Leave with the port closed.
[[noreturn]] void EndRun(Run& run, Modem& modem, EndingKind kind);

}   // namespace nimbrel
