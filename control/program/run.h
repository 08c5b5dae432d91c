#pragma once
/// The run sequence: from the command tail to the end of the program.
#include "control/run_state.h"

namespace nimbrel {

/// Runs the whole program on run (its console and command tail set) and
/// returns the exit code. Every way out, the error trap's included, ends here.
int RunProgram(Run& run);

/// The usage text of --help.
std::string UsageText();
/// The text of --version.
std::string VersionText();

}   // namespace nimbrel
