#pragma once
/// The program-wide error trap and ERROR.LOG.
#include <string>

#include "control/run_state.h"

namespace nimbrel {

/// The ERROR.LOG entry for code (without its final CR LF), with the real
/// date and time.
std::string ErrorLogEntry(const Run& run, int code);

/// Logs the failure to ERROR.LOG, shows the error box and counts down (a key
/// ends it); the caller then closes the serial port and ends the program.
/// When ERROR.LOG cannot be written the program ends here (ProgramEnd 0).
/// detail is the sysop's stderr line for a headless run.
void ErrorTrap(Run& run, int code, const std::string& detail);

}   // namespace nimbrel
