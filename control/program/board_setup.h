#pragma once
/// nimbrel --init [DIR]: a working board folder for today's forecasts, in DIR
/// (made when missing) or the current folder:
/// - QUORVAX.INI: the built-in modem and weather service on the web API of
///   the US National Weather Service, "nws contact=" left empty for the
///   sysop (a comment says so), the command script named by its absolute
///   path (a relative one would resolve against the run's current folder);
/// - WEATHER.CMD: three forecasts;
/// - NIMBRL/KEYWORDS.TXT and NIMBRL/COLORS.DAT: the examples, built in.
/// A file already at one of these names is kept, never overwritten.
#include <cstdio>
#include <string>

namespace nimbrel {

/// Writes the folder; tells on out what it wrote and what it kept, and the
/// two commands to run next (fill in the contact; run). On a failure, one
/// line on err. The exit code: 0, or 1 when something could not be written.
int InitBoard(const std::string& dir, std::FILE* out, std::FILE* err);

}   // namespace nimbrel
