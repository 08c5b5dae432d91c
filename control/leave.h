#pragma once
/// The program's exit routine and closing screen.
#include <string>
#include <string_view>

#include "console/errors.h"
#include "control/run_state.h"

namespace nimbrel {

/// The closing screen as a colour-code text, rows joined by CR LF.
std::string ClosingScreenText();

/// Shows the closing screen, waits two seconds, leaves the console plain
/// (print area rows 1-25, cursor visible, last two rows blank) and ends the
/// program (exit code 0) with outcome. Never returns. The caller has closed
/// the port.
[[noreturn]] void Leave(Run& run, Outcome outcome);

}   // namespace nimbrel
