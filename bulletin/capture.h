#pragma once
/// The capture clean-up: TrimCapture reads a work file (base name + ".TMP")
/// as the clean-up leaves it: everything before the service's closing
/// "Session" line; that line, the three before it and everything after it go
/// (without one, the last four lines go). The cut is made while reading, a
/// few lines behind, so the work file is read once and never rewritten: a
/// work file that several entries share is cut the same way for each of them.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/dos_files.h"

namespace nimbrel {

/// A work file as the clean-up leaves it, read line by line: the lines before
/// the first line holding "Session" (exact case, anywhere in the line) but
/// the last three of them; without such a line, all but the last four. Lines
/// are those of TextReader (at most 32 KiB each). Opening raises as
/// TextReader does (a missing work file is "File not found").
class TrimCapture {
public:
    TrimCapture(const DosPaths& paths, std::string_view work_file);
    /// The next line the clean-up keeps; false after the last.
    bool read_line(std::string& line);
    /// The same without a copy: the line's bytes in the reader's buffer,
    /// valid until the next call; false after the last.
    bool next(std::string_view& line);
    /// The next line; past the last raises "Input past end of file" (62).
    std::string line();

private:
    static constexpr std::size_t kHeld = 4;   // lines read but not yet known to be kept
    TextReader in_;
    std::string name_;
    // The held lines, kept in the reader's buffer, and the one coming in: a
    // power of two of slots, so that the places wrap by a mask.
    static constexpr std::size_t kRing = 8;
    static_assert(kRing > kHeld && (kRing & (kRing - 1)) == 0);
    std::array<TextReader::Span, kRing> ring_;
    std::size_t first_ = 0;
    std::size_t held_ = 0;
    bool done_ = false;
};

}   // namespace nimbrel
