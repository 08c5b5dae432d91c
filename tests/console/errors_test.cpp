/*
 * Checks how failures become the codes and texts that are reported. A code maps to a fixed text,
 * empty when it has no row; a RunError gives its own code, other exceptions one chosen by their
 * type; and an exception's message comes out as UTF-8.
 */
#include "console/errors.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace nimbrel {
namespace {

TEST(ErrorTable, TextsOfTheCodes) {
    struct Case {
        int code;
        std::string_view text;
    };
    const Case cases[] = {
        {2, "Syntax error"},          {5, "Illegal function call"}, {24, "Device timeout"},
        {53, "File not found"},       {57, "Device I/O error"},     {62, "Input past end of file"},
        {68, "Device unavailable"},   {75, "Path/File access error"}, {76, "Path not found"},
        {0, ""}, {1, ""}, {8, ""}, {60, ""}, {77, ""}, {-5, ""},   // no row
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.code), c.text) << c.code;
    EXPECT_EQ(std::size(kErrorTable), 43u);
    EXPECT_EQ(error_text(ErrorCode::DeviceTimeout), "Device timeout");
    EXPECT_EQ(RunError(ErrorCode::DiskFull, "x").code(), 61);
}

TEST(ErrorTable, CodesOfOtherFailures) {
    EXPECT_EQ(error_code_of(std::bad_alloc{}), 7);
    EXPECT_EQ(error_code_of(std::out_of_range{"x"}), 9);
    // std::overflow_error derives from std::runtime_error, so its type has to be tested before the
    // general case, or it would give 51.
    EXPECT_EQ(error_code_of(std::overflow_error{"x"}), 6);
    EXPECT_EQ(error_code_of(std::runtime_error{"x"}), 51);
    EXPECT_EQ(error_code_of(RunError{ErrorCode::PathNotFound, "x"}), 76);
}

// The sysop's words for a failure in the terminal's encoding: the program's
// CP437 texts converted, a line made as terminal text kept as it is.
TEST(ErrorTable, SysopTextIsUtf8) {
    EXPECT_EQ(sysop_text(RunError{ErrorCode::FileNotFound, "cannot open CAF\x90.TMP"}), "cannot open CAF\u00c9.TMP");
    // Converting this text as CP437 would spoil it: the two bytes of its last letter, C3 A9, would
    // become two separate characters.
    EXPECT_EQ(sysop_text(RunError{ErrorCode::DeviceUnavailable, "/dev/caf\u00e9: cannot open", RunError::Text::Utf8}),
              "/dev/caf\u00e9: cannot open");
    EXPECT_EQ(sysop_text(std::runtime_error{"\x82"}), "\u00e9");
}

}  // namespace
}  // namespace nimbrel
