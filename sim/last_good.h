#pragma once
/// The last good copy of each product fetched from a URL source: one file
/// per code in a folder (NIMBRL/CACHE beside the configuration), named after
/// the code in upper case with ".TXT" (ZFPLOX.TXT), holding the product text
/// only, as it was sent (CP437). A copy is written whole to a temporary file
/// and renamed into place, so a reader never sees half of one.
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel::sim {

/// The copy's path; empty when dir is empty or code is not letters and digits.
std::string last_good_path(const std::string& dir, std::string_view code);

/// The stored copy of code, or nothing.
std::optional<std::string> read_last_good(const std::string& dir, std::string_view code);

/// Stores text as code's copy, making dir when it is missing. Returns an
/// empty text, or what went wrong.
std::string write_last_good(const std::string& dir, std::string_view code, std::string_view text);

}   // namespace nimbrel::sim
