#pragma once
/// What nimbrel-view sends to a terminal for a bulletin: the bytes as a
/// caller's 80-column ANSI terminal shows them, and nothing else a terminal
/// would act on.
///
/// Passed: CSI sequences whose parameters are digits and ';' and whose final
/// byte is one of A B C D H f J K m s u (the ones a caller's terminal and the
/// renderer act on), and the line controls BS, TAB, LF, CR. The board's clear
/// codes (@CLS, @CLS@, ESC[2J, form feed) become the terminal's clear. Every
/// other escape sequence is dropped whole; an OSC, DCS, APC, PM or SOS string
/// is swallowed up to its terminator (BEL or ST), at most kMaxStringBytes.
/// Every other byte becomes its CP437 glyph in UTF-8, so no control byte and
/// no C1 control reaches the terminal. A glyph in column 80 wraps at once, as
/// on the PC console. The file ends at a Ctrl-Z (26), as board software ends
/// a display file (a SAUCE record may follow it).
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbrel {

/// The longest CSI sequence passed, introducer and final byte included;
/// a longer one is dropped.
inline constexpr std::size_t kMaxSequenceBytes = 64;
/// How far a control string is swallowed looking for its terminator; the
/// bytes after that show as text.
inline constexpr std::size_t kMaxStringBytes = 4096;

std::string ForTerminal(std::string_view file);

}   // namespace nimbrel
