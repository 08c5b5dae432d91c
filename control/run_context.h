#pragma once
/// What program control gives each layer below it, made from the run.
#include "bulletin/job.h"
#include "connection/dialer.h"
#include "control/run_state.h"

namespace nimbrel {

/// The dialer's settings: the converted numbers, the chosen port's IRQ and
/// base texts, FOSSIL from the command line, and whether the hang-up leaves
/// the line busy ("Weather leave line busy=" other than "NO").
DialSettings DialSettingsOf(const Run& run);

/// The bulletin job: the script, the board's name and type, formatting
/// unless NOFORMAT, and the NIMBRL folder beside the configuration file.
BulletinJob BulletinJobOf(Run& run);

}   // namespace nimbrel
