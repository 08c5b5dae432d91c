#pragma once
/// Invariants every screen keeps whatever bytes were drawn on it.
#include <cstdio>
#include <cstdlib>

#include "console/ansi_renderer.h"
#include "console/screen.h"

namespace nimbrel::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

/// The cursor is on the screen and the print area is sane.
inline void check_screen(const Screen& s) {
    const Cursor c = s.cursor();
    check(c.row >= 1 && c.row <= kRows, "cursor row on the screen");
    check(c.col >= 1 && c.col <= kCols, "cursor column on the screen");
    check(s.top() >= 1 && s.top() <= s.bottom() && s.bottom() <= kRows, "print area inside the screen");
}

/// The renderer's colours are in range and the console attribute is either
/// the start one or the renderer's colour.
inline void check_renderer(const AnsiRenderer& r, const Screen& s) {
    check(r.foreground() >= 0 && r.foreground() <= 31, "foreground 0-31");
    check(r.background() >= 0 && r.background() <= 7, "background 0-7");
    check(s.attr() == Attr{} || s.attr() == attr_of(r.foreground(), r.background()),
          "console attribute from the renderer's colour");
}

}  // namespace nimbrel::fuzz
