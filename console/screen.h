#pragma once
/// The 80 x 25 PC text screen as a plain value: cells of a CP437 byte and a
/// text attribute (background*16 + foreground, +128 blinking), a cursor, a
/// print area (the text window that scrolls) and the current attribute.
///
/// Rules of this console:
/// - Every cell starts blank with attribute 07; the print area starts as rows
///   1 to 24; the cursor starts at row 1, column 1, visible.
/// - Drawing a glyph in column 80 moves the cursor at once to column 1 of the
///   next row. Moving to the next row (a wrap or a line feed) from the print
///   area's bottom row, or from any row below it, scrolls the print area up
///   one row (the new bottom row blanks in the current attribute) and puts the
///   cursor on the bottom row.
/// - Positioning is absolute on the screen (rows 1-25, columns 1-80).
/// - Until the first clear or placement of the cursor the screen is in line
///   mode: everything drawn or printed is also kept as line output, which the
///   presenter writes to the terminal (or stdout) as ordinary text.
///
/// Scrolling rotates a table of rows instead of moving them, so a line feed
/// at the bottom costs one row's blanks; the rows are copied out in screen
/// order when a caller reads the whole grid.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimbrel {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Attr {
    std::uint8_t bits = 0x07;
    constexpr int fg() const { return bits & 0x0F; }
    constexpr int bg() const { return (bits >> 4) & 0x07; }
    constexpr bool blink() const { return (bits & 0x80) != 0; }
    bool operator==(const Attr&) const = default;
};

/// The attribute of a text colour: foreground 0-15, plus 16 for blinking;
/// background 0-7. Other bits of either are ignored.
constexpr Attr attr_of(int foreground, int background) {
    return Attr{
        static_cast<std::uint8_t>((background & 7) * 16 + (foreground & 15) + ((foreground & 16) ? 128 : 0))};
}

/// The colours 0-7 in PC order (black blue green cyan red magenta brown grey)
/// and in ANSI order (black red green yellow blue magenta cyan white) differ
/// by one swap of bits 0 and 2, so one table turns either into the other.
inline constexpr std::array<std::uint8_t, 8> kPcAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct Cell {
    std::uint8_t ch = ' ';
    Attr attr{};
    bool operator==(const Cell&) const = default;
};

static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>,
              "a cell is its glyph and attribute bytes");
// The run writers below build cells in wide integers: glyph in the low byte.
static_assert(std::endian::native == std::endian::little, "cells are built little-endian");

/// The two bytes of a cell, glyph first, as one little-endian number.
constexpr std::uint16_t cell_bits(unsigned char glyph, Attr a) {
    return static_cast<std::uint16_t>(glyph | a.bits << 8);
}

/// Sets count cells to c, eight at a time; the last stores may overlap the
/// ones before them, so that no length needs a loop of single cells.
inline void fill_cells(Cell* out, int count, Cell c) {
    const std::uint16_t one = cell_bits(c.ch, c.attr);
    const std::uint64_t four = one * 0x0001000100010001ULL;
    const std::uint64_t eight[2] = {four, four};
    if (count >= 8) {
        int i = 0;
        for (; i < count - 16; i += 16) {   // two stores a turn: a row is at most five turns
            std::memcpy(static_cast<void*>(out + i), eight, sizeof eight);
            std::memcpy(static_cast<void*>(out + i + 8), eight, sizeof eight);
        }
        if (i < count - 8) std::memcpy(static_cast<void*>(out + i), eight, sizeof eight);
        std::memcpy(static_cast<void*>(out + count - 8), eight, sizeof eight);
    } else if (count >= 4) {
        std::memcpy(static_cast<void*>(out), &four, sizeof four);
        std::memcpy(static_cast<void*>(out + count - 4), &four, sizeof four);
    } else if (count >= 2) {
        const auto two = static_cast<std::uint32_t>(four);
        std::memcpy(static_cast<void*>(out), &two, sizeof two);
        std::memcpy(static_cast<void*>(out + count - 2), &two, sizeof two);
    } else if (count == 1) {
        *out = c;
    }
}

/// Cells a row takes in the screen's storage: its 80 and as many again
/// after them, which no reader looks at, so that a row's end is blanked by
/// the same stores from any column.
inline constexpr int kRowStride = 2 * kCols;
static_assert(kRowStride >= kCols - 1 + kCols, "the blanks from column 80 stay in their row's padding");

/// Blanks (attribute a) a row of 80 cells at line from column col (1-80)
/// to its end: ten stores of eight cells from col, the last ones reaching
/// into the row's padding. The same stores whatever the column, where a
/// loop's end would be mispredicted whenever the column changes, as it does
/// from row to row in full-screen drawing.
inline void blank_row_end(Cell* line, int col, Attr a) {
    const std::uint64_t four = cell_bits(' ', a) * 0x0001000100010001ULL;
    const std::uint64_t eight[2] = {four, four};
    Cell* const from = line + (col - 1);
    for (int k = 0; k < kCols / 8; ++k) std::memcpy(static_cast<void*>(from + 8 * k), eight, sizeof eight);
}

/// Draws n glyphs from p in attribute a at out: sixteen, eight, four, two
/// and one at a time, so that a short run costs no loop.
inline void put_cells(Cell* out, const unsigned char* p, std::size_t n, Attr a) {
    const auto store = [&out](const void* cells, std::size_t bytes) {
        std::memcpy(static_cast<void*>(out), cells, bytes);
        out += bytes / sizeof(Cell);
    };
#if defined(__SSE2__)
    const __m128i attr = _mm_set1_epi8(static_cast<char>(a.bits));
    for (; n >= 16; n -= 16, p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, attr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, attr));
        out += 16;
    }
    if (n & 8) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, attr));
        out += 8;
        p += 8;
    }
#else
    for (; n >= 8; n -= 8)
        for (int i = 0; i < 8; ++i) *out++ = Cell{*p++, a};
#endif
    const std::uint64_t high = std::uint64_t{a.bits} * 0x0100010001000100ULL;   // the attribute of 4 cells
    if (n & 4) {
        std::uint32_t four;
        std::memcpy(&four, p, sizeof four);
        // Spread the four bytes a cell apart.
        std::uint64_t x = four;
        x = (x | x << 16) & 0x0000FFFF0000FFFFULL;
        x = (x | x << 8) & 0x00FF00FF00FF00FFULL;
        x |= high;
        store(&x, 8);
        p += 4;
    }
    if (n & 2) {
        const std::uint32_t two = (p[0] | std::uint32_t{p[1]} << 16) | static_cast<std::uint32_t>(high);
        store(&two, 4);
        p += 2;
    }
    if (n & 1) {
        const std::uint16_t cell = cell_bits(*p, a);
        std::memcpy(static_cast<void*>(out), &cell, sizeof cell);
    }
}

struct Cursor {
    int row = 1;
    int col = 1;
    bool visible = true;
    bool operator==(const Cursor&) const = default;
};

/// A cursor position by value, for a caller that keeps it in registers,
/// with its row's cells as the table of rows holds them. A scroll moves
/// them, so each call below that may scroll gives back a new Place.
struct Place {
    int row;
    int col;
    Cell* line;
};

/// What a dump shows; compared whole in tests.
struct Grid {
    std::array<Cell, kRows * kCols> cells{};
    Cursor cursor{};
    bool operator==(const Grid&) const = default;
};

class Screen {
public:
    /// The cells in screen order, with the cursor: a copy of them as they
    /// stand, made anew at each call.
    const Grid& grid() const {
        copy_rows_out();
        return grid_;
    }
    const Cell& cell(int row, int col) const { return row_cells(row)[col - 1]; }
    /// Where the next output goes.
    const Cursor& cursor() const { return grid_.cursor; }
    /// The cursor a person sees: the output position, except right after
    /// show_cursor_home() until the next output or placement.
    Cursor shown_cursor() const { return cursor_home_ ? Cursor{1, 1, grid_.cursor.visible} : grid_.cursor; }
    /// Shows the cursor at row 1, column 1 without moving the output position.
    void show_cursor_home() { cursor_home_ = true; }
    Attr attr() const { return attr_; }
    int top() const { return top_; }
    int bottom() const { return bottom_; }

    /// The current attribute for what is drawn next.
    void set_attr(Attr a) { attr_ = a; }
    /// The print area, rows first..last (clamped to 1..25, first <= last).
    void set_print_area(int first, int last);
    /// Places the cursor (clamped to the screen); ends line mode.
    void set_cursor(int row, int col) {
        end_line_mode();
        cursor_home_ = false;
        grid_.cursor.row = row < 1 ? 1 : row > kRows ? kRows : row;
        grid_.cursor.col = col < 1 ? 1 : col > kCols ? kCols : col;
    }
    /// Places the cursor at a position already on the screen (rows 1-25,
    /// columns 1-80); ends line mode.
    void place_cursor(int row, int col) {
        end_line_mode();
        cursor_home_ = false;
        grid_.cursor.row = row;
        grid_.cursor.col = col;
    }
    /// The same for the row or the column alone.
    void place_cursor_row(int row) {
        end_line_mode();
        cursor_home_ = false;
        grid_.cursor.row = row;
    }
    void place_cursor_col(int col) {
        end_line_mode();
        cursor_home_ = false;
        grid_.cursor.col = col;
    }
    /// Shows or hides the cursor.
    void set_cursor_visible(bool visible) { grid_.cursor.visible = visible; }

    /// Draws byte b as its glyph at the cursor and advances (wrap and scroll).
    void put(std::uint8_t b);
    /// Draws a run of glyphs (no control handling) at the cursor: the same as
    /// put() of each byte, a row's piece at a time.
    void put_run(std::string_view bytes) {
        draw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    /// Plain console output: CR to column 1, LF to the next row in the same
    /// column, BEL rings the bell and draws nothing, every other byte a glyph.
    void print(std::string_view bytes);
    /// Cursor to the next row, scrolling as described above; column kept.
    void line_feed();
    /// Cursor to column 1 of the next row (scrolling as above); line mode
    /// keeps it as CR LF.
    void new_line();
    /// Blanks rows first..last with attribute 07; ends line mode.
    void clear_rows(int first, int last);
    /// Blanks columns from..80 of the cursor row in the current attribute.
    void fill_blanks(int row, int from_col, int count);
    /// Out of line mode and above the print area's bottom row: blanks the
    /// cursor row from the cursor to column 80 in the current attribute and
    /// returns true; the cursor stays. Anywhere else it does nothing and
    /// returns false.
    bool blank_to_row_end() {
        const Cursor& c = grid_.cursor;
        if (line_mode_ || c.row >= bottom_) return false;
        cursor_home_ = false;
        blank_row_end(row_cells(c.row), c.col, attr_);
        return true;
    }
    /// Scrolls the print area up one row.
    void scroll_up();

    // Drawing from a position the caller keeps. These neither read nor
    // write the screen's cursor, and are for use only while placed_output()
    // holds: out of line mode, the cursor not shown home (so nothing drawn
    // or placed needs to end either).
    // The caller also keeps the current attribute, as `a`: the same as
    // attr(), held where a cell written cannot change it.
    bool placed_output() const { return !line_mode_ && !cursor_home_; }
    /// Row and column (on the screen) as a Place.
    Place place_at(int row, int col) { return {row, col, row_cells(row)}; }
    /// Draws count glyphs from `at` in the current attribute with wrap and
    /// scroll, as put_run from there; returns where the cursor ends up.
    Place draw_at(Place at, const unsigned char* p, std::size_t count, Attr a) {
        if (count > static_cast<std::size_t>(kCols - at.col)) return draw_wrapping_at(at, p, count);
        put_cells(at.line + (at.col - 1), p, count, a);
        return {at.row, at.col + static_cast<int>(count), at.line};
    }
    /// Draws the first n (0-15) of the 16 glyphs at p from `at`, in column
    /// 65 or before: no wrap. The 16 cells from `at` are read and written
    /// whole, those past the n keeping what they held, so that no length
    /// takes a branch of its own.
    Place draw_short_at(Place at, const unsigned char* p, unsigned n, Attr a) {
        Cell* const out = at.line + (at.col - 1);
#if defined(__SSE2__)
        static constexpr auto kKeep = [] {
            std::array<std::uint8_t, 64> t{};
            for (std::size_t i = 0; i < 32; ++i) t[i] = 0xFF;
            return t;
        }();
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i attr = _mm_set1_epi8(static_cast<char>(a.bits));
        const std::uint8_t* const mask = kKeep.data() + 32 - 2 * n;   // 2n bytes of 0xFF, then none
        const __m128i mask_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
        const __m128i mask_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16));
        const __m128i old_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        const __m128i old_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 8));
        const auto blend = [](__m128i keep, __m128i fresh, __m128i old) {
            return _mm_or_si128(_mm_and_si128(keep, fresh), _mm_andnot_si128(keep, old));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         blend(mask_low, _mm_unpacklo_epi8(v, attr), old_low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                         blend(mask_high, _mm_unpackhi_epi8(v, attr), old_high));
#else
        put_cells(out, p, n, a);
#endif
        return {at.row, at.col + static_cast<int>(n), at.line};
    }
    /// One glyph, the same as draw_at of one byte.
    Place draw_one_at(Place at, unsigned char b, Attr a) {
        if (at.col == kCols) return draw_wrapping_at(at, &b, 1);
        const std::uint16_t cell = cell_bits(b, a);   // a Cell built by fields went through the stack
        std::memcpy(static_cast<void*>(at.line + (at.col - 1)), &cell, sizeof cell);
        return {at.row, at.col + 1, at.line};
    }
    /// Column 1 of the row after `at`'s, scrolling from the bottom row or below.
    Place next_line(Place at) {
        if (at.row < bottom_) return place_at(at.row + 1, 1);
        scroll_up();
        return place_at(bottom_, 1);
    }
    /// Above the print area's bottom row: blanks `at`'s row from its column
    /// to column 80 in the current attribute and returns true. Anywhere else
    /// it does nothing and returns false.
    bool blank_row_end_at(Place at, Attr a) {
        if (at.row >= bottom_) return false;
        blank_row_end(at.line, at.col, a);
        return true;
    }

    /// Line mode: true until the first clear or cursor placement.
    bool line_mode() const { return line_mode_; }
    /// Whether line mode keeps its output (on at start; a screen that is only
    /// dumped turns it off).
    void set_line_output(bool keep) { keep_line_output_ = keep; }
    /// Output drawn or printed in line mode since the last take.
    std::string take_line_output() { return std::exchange(line_output_, {}); }
    /// Bells rung since the last take.
    int take_bells() { return std::exchange(bells_, 0); }

    /// The dump: 25 rows of 80 glyphs (UTF-8), an empty line, 25 rows of 80
    /// two-digit lower-case hex attributes, "cursor ROW COL visible|hidden".
    /// Each line ends in LF.
    std::string dump() const;

private:
    /// Row `row` (1-25) as it stands in the row table.
    Cell* row_cells(int row) { return rows_.data() + row_offset(row); }
    const Cell* row_cells(int row) const { return rows_.data() + row_offset(row); }
    std::size_t row_offset(int row) const {
        return std::size_t{kRowStride} * slot_[static_cast<std::size_t>(row - 1)];
    }
    /// The rows into grid_'s cells in screen order.
    void copy_rows_out() const;
    void advance_row();
    /// Draws count glyphs at the cursor with wrap and scroll; a piece that
    /// stays inside the cursor row is drawn here, the rest out of line.
    void draw(const unsigned char* p, std::size_t count) {
        if (count == 0) return;
        cursor_home_ = false;
        if (line_mode_ && keep_line_output_) keep_line_output(p, count);
        Cursor& c = grid_.cursor;
        if (count > static_cast<std::size_t>(kCols - c.col)) return draw_wrapping(p, count);
        Cell* const out = row_cells(c.row) + (c.col - 1);
        put_cells(out, p, count, attr_);
        c.col += static_cast<int>(count);
    }
    void draw_wrapping(const unsigned char* p, std::size_t count);
    Place draw_wrapping_at(Place at, const unsigned char* p, std::size_t count);
    void keep_line_output(const unsigned char* p, std::size_t count);
    void end_line_mode() { line_mode_ = false; }

    static constexpr std::array<std::uint8_t, kRows> kInOrder = [] {
        std::array<std::uint8_t, kRows> t{};
        for (int r = 0; r < kRows; ++r) t[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(r);
        return t;
    }();

    // Screen row r is stored at row slot_[r - 1] of rows_.
    std::array<std::uint8_t, kRows> slot_ = kInOrder;
    Attr attr_{};
    int top_ = 1;
    int bottom_ = 24;
    bool line_mode_ = true;
    bool keep_line_output_ = true;
    bool cursor_home_ = false;
    int bells_ = 0;
    std::string line_output_;
    // The cells, each row followed by its padding.
    std::array<Cell, kRows * kRowStride> rows_{};
    // The cursor, and the copy of the cells grid() makes.
    mutable Grid grid_{};
};

}   // namespace nimbrel
