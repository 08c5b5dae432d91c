#pragma once
/// The program-wide error trap and ERROR.LOG.
#include <string>

#include "control/run_state.h"

namespace nimbrel {

/// The ERROR.LOG entry for code (without its final CR LF, its lines ended by
/// LF CR), with the real date and time.
std::string ErrorLogEntry(const Run& run, int code);

/// Logs the failure to ERROR.LOG, shows the error box, reports the sysop's
/// one line (the error, the log, detail) and counts down (a key ends it); the
/// caller then closes the serial port and ends the program. When ERROR.LOG
/// cannot be written the program ends here (a ProgramEnd), after detail and
/// the reason on lines of their own. detail is what failed, in the
/// terminal's encoding (sysop_text).
void ErrorTrap(Run& run, int code, const std::string& detail);

}   // namespace nimbrel
