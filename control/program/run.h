#pragma once
/// The run sequence: from the command tail to the end of the program.
#include "console/errors.h"
#include "control/run_state.h"

namespace nimbrel {

/// Runs the whole program on run (its console and command tail set) and
/// returns how it ended: the exit code and whether the run succeeded. Every
/// way out, the error trap's included, ends here.
ProgramEnd RunProgram(Run& run);

/// The usage text of --help.
std::string UsageText();
/// The text of --version.
std::string VersionText();

}   // namespace nimbrel
