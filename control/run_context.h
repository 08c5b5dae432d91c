#pragma once
/// What program control gives each layer below it, made from the run.
#include <optional>
#include <string_view>

#include "bulletin/job.h"
#include "bulletin/post/post.h"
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

/// The posting of the bulletins: nothing while "post area=" is empty. Without
/// "post address=", "post uplink=" or "post inbound=", with an address that
/// is none or a packet password over 8 characters, one line for the sysop
/// (naming the key, never the password) and nothing. program names this
/// program and its version (the TID and the tear line).
std::optional<PostJob> PostJobOf(Run& run, std::string_view program);

}   // namespace nimbrel
