#pragma once
/// The local ANSI renderer (GapPuts): draws a text holding ANSI cursor and
/// colour sequences on the screen model. Keeps its colours and any unfinished
/// sequence between calls, so a sequence may arrive in pieces. Never fails: a
/// malformed sequence shows as text. Writes to the screen only.
#include <array>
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
    static constexpr int kBufferSize = 41;
    static constexpr int kMaxValues = 16;

    /// The cursor and colours as the fast loop keeps them: the renderer's
    /// colour, and the screen's attribute for what is drawn (the same once
    /// a colour is set, but the program may set its own before a call).
    struct Pen {
        Place at;
        std::uint8_t colour;
        Attr attr;
    };

    /// Out of line mode (the screen's placed_output()): [p, end) with the
    /// cursor and colours in locals.
    void feed_placed(const unsigned char* p, const unsigned char* end);
    /// The pen from the screen and the members.
    Pen take_pen() const;
    /// Hands the pen back to the screen and the members.
    void store(const Pen& pen);
    /// A new colour in the pen: the screen's attribute follows it.
    void set_colour(Pen& pen) {
        pen.attr = Attr{pen.colour};
        screen_.set_attr(pen.attr);
    }
    /// The general path: one run of text and the byte that ends it, or one
    /// sequence from its ESC at p; returns where it stopped.
    const unsigned char* step(const unsigned char* p, const unsigned char* end);
    /// A sequence from just behind its ESC, through the buffer's rules.
    const unsigned char* take_sequence(const unsigned char* p, const unsigned char* end);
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
    /// What one whole "ESC [ numbers ; letter" sequence does, decoded from
    /// its bytes alone (what it does depends on nothing else).
    struct CsiAction {
        enum class Kind : std::uint8_t {
            Colour,
            Up,
            Down,
            Forward,
            Back,
            Place,
            EraseToEnd,
            Save,
            Restore,
            Nothing
        };
        Kind kind = Kind::Nothing;
        // Colour: the attribute bits kept and set; a move: its count (at
        // most 255, which reaches every edge); Place: the row and column.
        std::uint8_t a = 0;
        std::uint8_t b = 0;
    };
    /// The common sequence, ESC [ numbers and ";" and a letter, wholly in
    /// [p, tail) behind the ESC, where the byte before tail is not a digit,
    /// "[" or ";": decoded in one pass; returns where it ended, or nullptr
    /// to leave it to the general path.
    const unsigned char* read_csi(const unsigned char* p, const unsigned char* tail, CsiAction& action);
    /// The sequence's action from its numbers (first: values[0], 0 when that
    /// field is empty); false for a letter the general path does.
    static bool decode_csi(unsigned char final_letter, int first, const int* values, int fields,
                           int semicolons, CsiAction& action);
    /// Acts on the pen; false when the general path must do it after all
    /// (an erase on the bottom row, which scrolls).
    bool apply_csi(const CsiAction& action, Pen& pen);
    /// The common sequence at p (behind its ESC) as above, where end is the
    /// input's end: acted on the pen; returns where it ended, or nullptr to
    /// leave it to the general path.
    const unsigned char* take_csi(const unsigned char* p, const unsigned char* tail, const unsigned char* end,
                                  Pen& pen);
    /// A sequence at p (its "[") with more than kMemoWindow bytes of input
    /// after p, whose first `numbers` bytes after p are digits or ";": acted
    /// on from the memo, or read and kept there. Returns where it ended, or
    /// nullptr to leave it to the general path.
    const unsigned char* take_memoised(const unsigned char* p, unsigned numbers, Pen& pen);
    /// A sequence of one number (value, when field) or none, ended by
    /// letter: acted on the pen; false to leave it to the general path.
    bool act_on(unsigned char letter, int value, bool field, Pen& pen);
    /// The same for a sequence without a number.
    bool act_on_bare(unsigned char letter, Pen& pen);
    /// A placement at p (its "["), q at the ";" behind its row: acted on at
    /// once. Returns where it ended, or nullptr to leave it to the general path.
    const unsigned char* take_place(const unsigned char* p, const unsigned char* q, unsigned row, Pen& pen);
    void select_rendition(const char* params, const char* end);
    /// One rendition value applied to a colour in the attribute's bits.
    static void apply_rendition(int value, std::uint8_t& colour);

    // Screens draw the same few sequences over and over, so each one is read
    // once and its action kept by its bytes: the bytes behind the "[" up to
    // and with the final letter, at most kMemoWindow of them, as two
    // little-endian words (unused bytes zero). A slot is found by a hash of
    // the bytes and holds the last sequence that hashed there; an empty slot
    // (all zero) matches nothing, since every sequence looked up has a ";".
    static constexpr int kMemoWindow = 16;
    static constexpr int kMemoSlots = 256;
    struct Memo {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        CsiAction action{};
    };

    Screen& screen_;
    bool in_sequence_ = false;
    char params_[kBufferSize]{};   // what followed the ESC ("[" first); not the final letter
    int length_ = 0;
    std::uint8_t colour_ = 0;   // the foreground and background in the attribute's bits
    // The saved position as row * kSavedRow + column in one number (0: nothing
    // saved): two stores side by side would be merged into one wide store
    // fed by a wide load of the cursor, which stalls on its narrow stores.
    static constexpr unsigned kSavedRow = 128;
    static unsigned saved_place(int row, int col) {
        return static_cast<unsigned>(row) * kSavedRow + static_cast<unsigned>(col);
    }
    int saved_row() const { return static_cast<int>(saved_ / kSavedRow); }
    int saved_col() const { return static_cast<int>(saved_ % kSavedRow); }
    /// Save and restore (ESC [ s, ESC [ u) on the fast loop's cursor;
    /// a restore with nothing saved leaves it where it is.
    void save(const Place& at) { saved_ = saved_place(at.row, at.col); }
    void restore(Place& at) {
        if (saved_ != 0) at = screen_.place_at(saved_row(), saved_col());
    }
    unsigned saved_ = 0;
    std::array<Memo, kMemoSlots> memo_{};
};

}   // namespace nimbrel
