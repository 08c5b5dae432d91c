#pragma once
/// The local ANSI renderer (GapPuts): draws a text holding ANSI cursor and
/// colour sequences on the screen model. Keeps its colours and any unfinished
/// sequence between calls, so a sequence may arrive in pieces. Never fails: a
/// malformed sequence shows as text. Writes to the screen only.
///
/// A sequence is the bytes after an ESC up to its final letter; what came
/// between (the "[" and the parameters) is its buffer. A sequence that lies
/// whole in one call's input is read where it lies; one split across calls,
/// or with a CR inside, is gathered in the renderer's own buffer. Either way
/// one dispatch on the final letter acts on it.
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
    int foreground() const;
    int background() const;
    bool in_sequence() const { return in_sequence_; }

private:
    /// The bytes a sequence's buffer holds at most.
    static constexpr int kBufferSize = 41;

    /// A sequence's parameters (its buffer but the first byte) as fields
    /// parted by ";": the number at the start of each (0 when there is
    /// none). A last field counts only when it holds a byte.
    struct Parameters {
        int values[kBufferSize];
        int count;
        /// Field i's number, 0 past the last field.
        int operator[](int i) const { return i < count ? values[i] : 0; }
    };
    /// Reads parameters from p up to the first control, blank or letter, or
    /// to end; returns where it stopped.
    static const unsigned char* read_parameters(const unsigned char* p, const unsigned char* end,
                                                Parameters& out);

    /// Where gathering stopped, and the byte that ended the sequence: its
    /// final letter, or the control, blank or 42nd byte that abandons it
    /// (the byte is lost); -1 when the bytes ran out first.
    struct Gathered {
        const unsigned char* p;
        int ending;
    };
    /// Takes the bytes from p on into the buffer until the sequence ends.
    Gathered gather(const unsigned char* p, const unsigned char* end);
    /// The one dispatch: acts on a sequence ended by final_letter, whose
    /// buffer is [buffer, end) with the parameters read from it, at the
    /// cursor `at` with the renderer's colour (feed's locals, which it is
    /// inlined into).
    void dispatch(unsigned char final_letter, const Parameters& parameters, const unsigned char* buffer,
                  const unsigned char* end, Screen::Place& at, std::uint8_t& colour);

    Screen& screen_;
    bool in_sequence_ = false;
    unsigned char buffer_[kBufferSize]{};   // what followed the ESC ("[" first); not the final letter
    int length_ = 0;
    std::uint8_t colour_ = 0;   // the foreground and background as the attribute's bits
    int saved_row_ = 0;         // the saved position; row 0: nothing saved
    int saved_col_ = 0;
};

}   // namespace nimbrel
