#pragma once
/// The run sequence: from the command tail to the end of the program.
#include "console/errors.h"
#include "control/run_state.h"

namespace nimbrel {

/// Runs the whole program on run (its console and command tail set) and
/// returns how it ended: whether the run succeeded. Every way out ends here:
/// every ProgramEnd is caught here, and the error trap's countdown returns
/// here, which then closes the port and ends the run as a failure.
ProgramEnd RunProgram(Run& run);

/// The usage text of --help.
std::string UsageText();
/// The text of --version.
std::string VersionText();

}   // namespace nimbrel
