#pragma once
/// The configuration file (QUORVAX.INI): every line tested against every key,
/// and the numbers made from four of the settings.
///
/// A line whose first three characters are "REM" in any case, and which is
/// longer than that, is a comment. A key (its "=" included) matches anywhere
/// in a line without regard to case; its value is the rest of the line after
/// the first occurrence, trailing blanks removed, leading blanks and case
/// kept. The last matching line wins.
#include <cstdint>
#include <string>
#include <string_view>

#include "control/run_state.h"

namespace nimbrel {

/// Reads the configuration file at ini_path (a DOS path) into run.settings.
/// A file that cannot be opened or read raises RunError.
void ReadIni(Run& run, std::string_view ini_path);

/// The key matcher: unless line is a comment, sets setting to what follows
/// the first occurrence of key in line (case ignored), without trailing
/// blanks; otherwise leaves setting as it is.
void GetIniValue(std::string_view line, std::string_view key, std::string& setting);

/// Fills the port number, line rate, dial attempts and dial delay from their
/// texts (see SettingNumber).
void ConvertSettings(Settings& settings);

/// The number written at the start of text, as ConvertSettings takes it:
/// leading blanks skipped, an optional sign, digits with an optional
/// fraction; rounded to the nearest whole number, halves away from zero
/// (2.5 gives 3, -2.5 gives -3); 0 when text does not start with a number.
/// A number outside low..high gives the limit it passed (saturation).
std::int32_t SettingNumber(std::string_view text, std::int32_t low, std::int32_t high);

}   // namespace nimbrel
