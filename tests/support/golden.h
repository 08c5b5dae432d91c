#pragma once
/// Golden files under tests/golden/. A test compares a whole result (a screen
/// dump, a bulletin) with its file; NIMBREL_UPDATE_GOLDEN=1 rewrites the files
/// instead, so that a change shows up in review as a diff.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nimbrel::testing {

/// The source tree's path of a file (tests/golden/x.dump -> absolute path).
std::string source_path(std::string_view relative);
/// A file's bytes; fails the test when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
/// Compares actual with tests/golden/<name>; returns an assertion result.
::testing::AssertionResult matches_golden(std::string_view name, std::string_view actual);
/// A fresh empty directory below the system's temporary directory.
std::string make_temp_dir(std::string_view tag);

}  // namespace nimbrel::testing
