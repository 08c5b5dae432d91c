#pragma once
/// The 80 x 25 PC text screen: cells of a CP437 byte and a text attribute
/// (background*16 + foreground, +128 blinking), a cursor, a print area (the
/// text window that scrolls) and the current attribute.
///
/// Rules of this console:
/// - Every cell starts blank with attribute 07; the print area starts as rows
///   1 to 24; the cursor starts at row 1, column 1, visible.
/// - Drawing a glyph in column 80 moves the cursor at once to column 1 of the
///   next row. Moving to the next row (a wrap or a line feed) from the print
///   area's bottom row, or from any row below it, scrolls the print area up
///   one row (the new bottom row blanks in the current attribute) and puts the
///   cursor on the bottom row.
/// - Positioning is absolute on the screen (rows 1-25, columns 1-80), and
///   every position given is clamped to it.
/// - Until the first clear or placement of the cursor the screen is in line
///   mode: everything drawn or printed is also kept as line output, which the
///   presenter writes to the terminal (or stdout) as ordinary text.
///
/// Scrolling rotates a table of rows instead of moving them, so a line feed
/// at the bottom costs one row's blanks; grid() copies the rows out in
/// screen order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "console/scan.h"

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

static_assert(sizeof(Cell) == 2 && offsetof(Cell, attr) == 1 && std::is_trivially_copyable_v<Cell>,
              "a cell is its glyph byte and then its attribute byte");

/// Draws n glyphs from p in attribute a at out.
inline void put_cells(Cell* out, const unsigned char* p, std::size_t n, Attr a) {
    scan::interleave(reinterpret_cast<unsigned char*>(out), p, n, a.bits);
}

struct Cursor {
    int row = 1;
    int col = 1;
    bool visible = true;
    bool operator==(const Cursor&) const = default;
};

/// What a dump shows; compared whole in tests.
struct Grid {
    std::array<Cell, kRows * kCols> cells{};
    Cursor cursor{};
    bool operator==(const Grid&) const = default;
};

class Screen {
public:
    /// A cursor position, for a caller that keeps the cursor in a local
    /// while it draws many pieces in a row (the renderer, within one call):
    /// the drawing operations below take one and give back where they leave
    /// the cursor, and set_cursor(Place) hands it to the screen. Only the
    /// screen makes one, so it is always on the screen.
    class Place {
    public:
        int row() const { return row_; }
        int col() const { return col_; }

    private:
        friend class Screen;
        Place(int row, int col) : row_{row}, col_{col} {}
        int row_, col_;
    };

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
    /// Places the cursor, clamped to the screen; ends line mode.
    void set_cursor(int row, int col) { set_cursor(place(row, col)); }
    /// Shows or hides the cursor.
    void set_cursor_visible(bool visible) { grid_.cursor.visible = visible; }

    /// Draws a run of glyphs (no control handling) at the cursor, which
    /// advances (wrap and scroll).
    void put_run(std::string_view bytes) { set_cursor(draw(place(), bytes)); }
    /// The same for byte b alone.
    void put(std::uint8_t b) { put_run({reinterpret_cast<const char*>(&b), 1}); }
    /// Plain console output: CR to column 1, LF to the next row in the same
    /// column, BEL rings the bell and draws nothing, every other byte a glyph.
    void print(std::string_view bytes);
    /// Cursor to the next row, scrolling as described above; column kept.
    void line_feed();
    /// Cursor to column 1 of the next row (scrolling as above); line mode
    /// keeps it as CR LF.
    void new_line() { set_cursor(new_line(place())); }
    /// Blanks rows first..last with attribute 07; ends line mode.
    void clear_rows(int first, int last);
    /// Blanks count cells of a row from column from_col in the current
    /// attribute (no further than column 80); the cursor stays.
    void fill_blanks(int row, int from_col, int count);
    /// Scrolls the print area up one row.
    void scroll_up();

    // The same at a Place.
    /// The cursor as a Place.
    Place place() const { return {grid_.cursor.row, grid_.cursor.col}; }
    /// The position (row, col) clamped to the screen, the one clamp every
    /// Place and every placement of the cursor goes through. Ends line mode.
    Place place(int row, int col) {
        end_line_mode();
        cursor_home_ = false;
        return {row < 1 ? 1 : row > kRows ? kRows : row, col < 1 ? 1 : col > kCols ? kCols : col};
    }
    /// Makes `at` the cursor.
    void set_cursor(Place at) {
        grid_.cursor.row = at.row_;
        grid_.cursor.col = at.col_;
    }
    /// put_run from `at`; returns where it leaves the cursor.
    Place draw(Place at, std::string_view bytes) {
        const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t count = bytes.size();
        if (count == 0) return at;
        cursor_home_ = false;
        if (line_mode_ && keep_line_output_) keep_line_output(p, count);
        const auto room = static_cast<std::size_t>(kCols + 1 - at.col_);
        if (count > room) return draw_wrapping(at, p, count);
        put_cells(row_cells(at.row_) + (at.col_ - 1), p, count, attr_);
        if (count < room) return {at.row_, at.col_ + static_cast<int>(count)};
        return next_row({at.row_, 1});   // a glyph in column 80 wraps
    }
    /// new_line from `at`.
    Place new_line(Place at) {
        cursor_home_ = false;
        if (line_mode_ && keep_line_output_) line_output_ += "\r\n";
        return next_row({at.row_, 1});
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
        return std::size_t{kCols} * slot_[static_cast<std::size_t>(row - 1)];
    }
    /// The rows into grid_'s cells in screen order.
    void copy_rows_out() const;
    /// The next row, same column, scrolling from the print area's bottom row or below.
    Place next_row(Place at) {
        if (at.row_ < bottom_) return {at.row_ + 1, at.col_};
        scroll_up();
        return {bottom_, at.col_};
    }
    Place draw_wrapping(Place at, const unsigned char* p, std::size_t count);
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
    std::array<Cell, kRows * kCols> rows_{};
    // The cursor, and the copy of the cells grid() makes.
    mutable Grid grid_{};
};

}   // namespace nimbrel
