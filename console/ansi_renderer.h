#pragma once
/// The local ANSI renderer (GapPuts): draws a text holding ANSI cursor and
/// colour sequences on the screen model. Keeps its colours and any unfinished
/// sequence between calls, so a sequence may arrive in pieces. Never fails: a
/// malformed sequence shows as text. Writes to the screen only.
#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace nimbrel {

class AnsiRenderer {
public:
    explicit AnsiRenderer(Screen& screen) : screen_{screen} {}
    /// Draws bytes (CR skipped, LF to column 1 of the next row, ESC sequences
    /// interpreted, every other byte drawn as its glyph).
    void feed(std::string_view bytes);

    /// The renderer's own colour: foreground 0-31 (bit 4 blinking), background 0-7.
    int foreground() const { return fg_; }
    int background() const { return bg_; }
    bool in_sequence() const { return in_sequence_; }

private:
    void dispatch(char final_letter);
    void abandon();
    void select_rendition();
    void apply_colour();

    Screen& screen_;
    bool in_sequence_ = false;
    char params_[41]{};          // "[" and the parameters; the final letter is not stored
    int length_ = 0;
    int fg_ = 0;
    int bg_ = 0;
    int saved_row_ = 0;          // 0: nothing saved
    int saved_col_ = 0;
};

}  // namespace nimbrel
