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
    static constexpr int kBufferSize = 41;
    static constexpr int kMaxValues = 16;

    /// Keeps an unfinished sequence's bytes for the next call.
    void begin_sequence(const unsigned char* from, const unsigned char* to);
    /// Takes bytes inside a kept sequence until it ends; returns where it stopped.
    const unsigned char* continue_sequence(const unsigned char* p, const unsigned char* end);
    /// Ends the kept sequence and shows its buffer as text.
    void abandon();
    /// Acts on a sequence ended by final_letter; buffer is what followed the ESC.
    void dispatch(unsigned char final_letter, std::string_view buffer);
    void move_to(int row, int col) { screen_.set_cursor(row, col); }
    void erase_to_line_end();
    /// The common sequence, ESC [ numbers and ";" and a letter, wholly in
    /// [p, end) behind the ESC: acted on in one pass; returns where it ended,
    /// or nullptr to leave it to the general path.
    const unsigned char* take_csi(const unsigned char* p, const unsigned char* end);
    /// The cursor and colour sequences from their numbers (first: values[0],
    /// 0 when that field is empty); false for another letter.
    bool act_on_csi(unsigned char final_letter, int first, const int* values, int fields, int semicolons);
    void select_rendition(const char* params, const char* end);
    /// One rendition value applied to a foreground and background.
    static void apply_rendition(int value, int& fg, int& bg);
    void apply_colour();

    Screen& screen_;
    bool in_sequence_ = false;
    char params_[kBufferSize]{};   // what followed the ESC ("[" first); not the final letter
    int length_ = 0;
    int fg_ = 0;
    int bg_ = 0;
    // The saved position as row * kSavedRow + column in one number (0: nothing
    // saved): two stores side by side would be merged into one wide store
    // fed by a wide load of the cursor, which stalls on its narrow stores.
    static constexpr int kSavedRow = 128;
    int saved_ = 0;
};

}   // namespace nimbrel
